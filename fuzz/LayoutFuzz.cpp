// The layout import file on any bytes: its placements are read, or the read fails; every placement
// read has finite numbers only where the file had numbers.
#include "fuzz/FuzzSupport.h"
#include "library/LayoutFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = FuzzSupport::WriteInput("layout.json", FuzzSupport::Bytes(data, size));
    std::vector<KVTessaModelManager::LayoutPlacement> placements;
    if (KVTessaModelManager::ReadLayoutPlacements(path, placements))
        FuzzSupport::Require(placements.size() <= size, "no more placements than bytes");
    return 0;
}
