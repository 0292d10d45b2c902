// Item packages on any bytes: a package is refused and extracts nothing, or it extracts its files,
// which together are no larger than the package.
#include "fuzz/FuzzSupport.h"
#include "sandbox/store/ItemStorePackage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string package = FuzzSupport::WriteInput("input.pkg", FuzzSupport::Bytes(data, size));
    const std::string folder = FuzzSupport::Folder() + "/extracted";
    for (const Platform::FolderEntry& entry : Platform::ListFolder(folder))
        Platform::RemoveFile(folder + "/" + entry.name);
    std::vector<Sandbox::PackageItem> items;
    std::string error;
    if (!Sandbox::ReadItemPackage(package, folder, items, &error)) {
        FuzzSupport::Require(!error.empty(), "a refused package says why");
        FuzzSupport::Require(Platform::ListFolder(folder).empty(), "a refused package extracts nothing");
        return 0;
    }
    std::uint64_t extracted = 0;
    for (const Platform::FolderEntry& entry : Platform::ListFolder(folder))
        extracted += Platform::FileSize(folder + "/" + entry.name);
    FuzzSupport::Require(extracted <= size, "the files are no larger than the package");
    return 0;
}
