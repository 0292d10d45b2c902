// modelmanager convert IN.mod OUT.glb: one model file to one binary glTF file.
#include "app/Commands.h"
#include "app/ProgressBar.h"
#include "import/ConvertModToGlb.h"
#include "modfile/ModelFileManager.h"

#include <cstdio>

namespace ModelManagerApp {
namespace {

int RunConvert(const std::string& modPath, const std::string& glbPath, bool quiet) {
    ConversionProgress progress;
    std::string error;
    bool ok;
    {
        TerminalProgressBar bar(progress);
        ok = ConvertModToGlb(modPath, glbPath, &error, &progress);
    }
    if (!ok) {
        std::fprintf(stderr, "modelmanager: cannot convert %s: %s\n", modPath.c_str(),
                     error.empty() ? "conversion failed" : error.c_str());
        return 1;
    }
    if (!quiet)
        for (const std::string& texture : CModelFileManager::Shared().MissingTextures())
            std::fprintf(stderr,
                         "modelmanager: warning: %s: texture %s not found; its faces keep their colour\n",
                         modPath.c_str(), texture.c_str());
    return 0;
}

CommandRegistration registration{
    {"convert", "Convert a .mod model file to a binary glTF 1.0 file (.glb)", [](CLI::App& sub) {
         auto in = std::make_shared<std::string>();
         auto out = std::make_shared<std::string>();
         auto quiet = std::make_shared<bool>(false);
         sub.add_option("IN.mod", *in, "model file to read")->required();
         sub.add_option("OUT.glb", *out, "glb file to write")->required();
         sub.add_flag("-q,--quiet", *quiet, "no warnings (missing textures)");
         return [in, out, quiet] { return RunConvert(*in, *out, *quiet); };
     }}};

} // namespace
} // namespace ModelManagerApp
