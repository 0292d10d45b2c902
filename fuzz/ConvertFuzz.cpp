// The whole conversion, .mod to .glb, on small inputs: a success leaves a glb that the host's reader
// accepts, a failure leaves no file and says why.
#include "fuzz/FuzzSupport.h"
#include "import/ConvertModToGlb.h"
#include "sandbox/scene/GlbModel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Large inputs only make the conversion slow, not different.
    if (size > 64 * 1024)
        return 0;
    const std::string input = FuzzSupport::WriteInput("input.mod", FuzzSupport::Bytes(data, size));
    const std::string output = FuzzSupport::Folder() + "/output.glb";
    Platform::RemoveFile(output);
    std::string error;
    if (!ConvertModToGlb(input, output, &error)) {
        FuzzSupport::Require(!error.empty(), "a failed conversion says why");
        FuzzSupport::Require(!Platform::PathExists(output), "a failed conversion leaves no output");
        return 0;
    }
    std::string reason;
    Sandbox::GlbModel model;
    FuzzSupport::Require(Sandbox::ReadGlbFile(output, model, &reason), "the host reads what was written");
    return 0;
}
