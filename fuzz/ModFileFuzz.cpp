// ReadModelFile on any bytes (both formats): every input is a file in a folder of its own (the
// texture search looks at the model's folder), read with a fresh registry; a failure says why.
#include "fuzz/FuzzSupport.h"
#include "modfile/ModelFileManager.h"
#include "modfile/ModelFileReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = FuzzSupport::WriteInput("input.mod", FuzzSupport::Bytes(data, size));
    CModelFileManager::Shared().Reset();
    SceneNode root;
    std::string error;
    const bool ok = ModelFileRead::CModelFileReader_Main().ReadModelFile(path, root, &error);
    FuzzSupport::Require(ok || !error.empty(), "a failed read says why");
    return 0;
}
