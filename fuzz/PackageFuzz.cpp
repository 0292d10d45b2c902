// Item packages on any bytes: a package is refused and extracts nothing, or it extracts its files,
// which together are no larger than the package. An item it gives is refused without files, or has
// its model and at most a picture besides, none of them empty.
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
    std::size_t files = 0;
    for (const Platform::FolderEntry& entry : Platform::ListFolder(folder)) {
        extracted += Platform::FileSize(folder + "/" + entry.name);
        ++files;
    }
    FuzzSupport::Require(extracted <= size, "the files are no larger than the package");
    std::size_t given = 0;
    for (const Sandbox::PackageItem& item : items) {
        given += item.files.size();
        if (!item.refusal.empty()) {
            FuzzSupport::Require(item.files.empty(), "a refused item has no files");
            continue;
        }
        FuzzSupport::Require(item.files.size() <= 2, "an item has a model and at most a picture");
        bool hasModel = false;
        for (const auto& [key, path] : item.files) {
            hasModel = hasModel || key == Sandbox::kModelFileKey;
            FuzzSupport::Require(Platform::FileSize(path) > 0, "no file of an item is empty");
        }
        FuzzSupport::Require(hasModel, "an item that is made has its model");
    }
    FuzzSupport::Require(files == given, "every extracted file belongs to an item");
    return 0;
}
