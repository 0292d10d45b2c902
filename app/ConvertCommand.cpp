// modelmanager convert IN.mod OUT.glb: one model file to one binary glTF file.
#include "app/Commands.h"
#include "app/ProgressBar.h"
#include "import/ConvertModToGlb.h"
#include "platform/DebugOutput.h"

#include <cstdio>

namespace ModelManagerApp {
namespace {

int RunConvert(const std::string& modPath, const std::string& glbPath) {
    ConversionProgress progress;
    std::string error;
    bool ok;
    // The reader's debug texts are held back: a failure is reported in exactly one line, and a
    // conversion that succeeds passes them on afterwards.
    Platform::DebugOutputHold debugTexts;
    {
        TerminalProgressBar bar(progress);
        ok = ConvertModToGlb(modPath, glbPath, &error, &progress);
    }
    if (ok)
        debugTexts.Release();
    if (!ok) {
        std::fprintf(stderr, "modelmanager: cannot convert %s: %s\n", modPath.c_str(),
                     error.empty() ? "conversion failed" : error.c_str());
        return 1;
    }
    return 0;
}

CommandRegistration registration{
    {"convert", "Convert a .mod model file to a binary glTF 1.0 file (.glb)", [](CLI::App& sub) {
         auto in = std::make_shared<std::string>();
         auto out = std::make_shared<std::string>();
         sub.add_option("IN.mod", *in, "model file to read")->required();
         sub.add_option("OUT.glb", *out, "glb file to write")->required();
         return [in, out] { return RunConvert(*in, *out); };
     }}};

} // namespace
} // namespace ModelManagerApp
