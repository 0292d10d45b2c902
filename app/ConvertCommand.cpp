// modelmanager convert IN.mod OUT.glb: one model file to one binary glTF file; with --out-dir, many.
#include "app/BatchConvert.h"
#include "app/Commands.h"
#include "app/ProgressBar.h"
#include "gltf/ParallelFor.h"
#include "import/ConvertModToGlb.h"
#include "modfile/ModelFileManager.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/PathPieces.h"
#include "platform/Text.h"

#include <cstdio>

namespace ModelManagerApp {
namespace {

// Runs the convert command for one file in this process, or hands many to the batch. A static
// registration object adds the options to the registry, and the function that setup returns
// chooses the path once the arguments are parsed. With an output folder the options go straight to
// RunBatchConvert; without one, CheckSingleConversion first turns away misread arguments with exit
// code 2, and RunConvert then returns 0 or 1. Both paths share one BatchOptions, so a single
// conversion finds its input and output as the first two entries of inputs.
int RunConvert(const std::string& modPath, const std::string& glbPath, bool quiet, GlbFormat format) {
    ConversionProgress progress;
    std::string error;
    bool ok;
    // The reader's debug texts are held back: a failure is reported in exactly one line, and a
    // conversion that succeeds passes them on afterwards.
    Platform::DebugOutputHold debugTexts;
    {
        // The inner scope ends the bar before any message below is printed, so no line lands in
        // the middle of it.
        TerminalProgressBar bar(progress);
        ok = ConvertModToGlb(modPath, glbPath, &error, &progress, nullptr, format);
    }
    if (ok)
        debugTexts.Release();
    if (!ok) {
        std::fprintf(stderr, "modelmanager: cannot convert %s: %s\n", modPath.c_str(),
                     error.empty() ? "conversion failed" : error.c_str());
        return 1;
    }
    // A missing texture is a warning: the exit code stays 0, and --quiet drops these lines but not
    // the error above.
    if (!quiet)
        for (const std::string& texture : CModelFileManager::Shared().MissingTextures())
            std::fprintf(stderr,
                         "modelmanager: warning: %s: texture %s not found; its faces keep their colour\n",
                         modPath.c_str(), texture.c_str());
    return 0;
}

bool IsModelFile(const std::string& path) {
    return Platform::EqualsNoCase(KVTessaModelManager::GetExtension(path), "mod");
}

// The arguments of one conversion, read as the user most likely meant them: 0, or the exit code
// after a line that says what to write instead.
int CheckSingleConversion(const BatchOptions& options) {
    // Code 2 marks a command line to correct, 1 a conversion that failed.
    const auto usage = [](const std::string& text) {
        std::fprintf(stderr, "modelmanager: %s\n", text.c_str());
        return 2;
    };
    if (!options.reportPath.empty())
        return usage("--report needs --out-dir: it lists the files of a batch (convert IN... --out-dir DIR "
                     "--report FILE)");
    // The option accepts 1 to 256, so 0 means that --jobs was not given.
    if (options.jobs != 0)
        return usage(
            "--jobs needs --out-dir: one file is one conversion (convert IN... --out-dir DIR --jobs N)");
    // The count is checked before entries 0 and 1 are read below.
    if (options.inputs.size() != 2)
        return usage("convert takes IN.mod OUT.glb, or IN... --out-dir DIR [--jobs N] [--report FILE]");
    const std::string &in = options.inputs[0], &out = options.inputs[1];
    // Only a clear swap is caught: "a.glb a.mod" gets the advice "a.mod a.glb", while two .mod
    // names, or none, go on to the conversion.
    if (!IsModelFile(in) && IsModelFile(out))
        return usage("convert takes IN.mod OUT.glb: the model file comes first (modelmanager convert " + out +
                     " " + in + ")");
    // The trailing slash also catches a folder that does not exist yet; back() must not be called
    // on an empty name.
    if (Platform::IsFolder(out) || (!out.empty() && out.back() == '/'))
        return usage(out + " is a folder; use --out-dir for a folder (modelmanager convert " + in +
                     " --out-dir " + out + ")");
    return 0;
}

CommandRegistration registration{
    {"convert",
     "Convert a .mod model file to a binary glTF file (.glb): glTF 1.0, or glTF 2.0 with --gltf2; or many "
     "into a folder",
     [](CLI::App& sub) {
         // CLI11 keeps references to these variables and fills them after setup has returned, so
         // they live on the heap and the returned function shares their ownership.
         auto options = std::make_shared<BatchOptions>();
         auto quiet = std::make_shared<bool>(false);
         sub.add_option("FILES", options->inputs,
                        "IN.mod OUT.glb; with --out-dir, the model files to convert")
             ->required();
         sub.add_option("--out-dir", options->outDir, "folder for the glb files of many model files");
         sub.add_option("--jobs", options->jobs, "model files converted at once (with --out-dir)")
             ->check(CLI::Range(1, 256));
         sub.add_option("--report", options->reportPath, "JSON report of every file (with --out-dir)");
         sub.add_option("--threads", options->threads,
                        "threads of one conversion (default: the cores, at most 16)")
             ->check(CLI::Range(1, 16));
         sub.add_flag("-q,--quiet", *quiet, "no warnings (missing textures)");
         auto gltf2 = std::make_shared<bool>(false);
         sub.add_flag("--gltf2", *gltf2, "write glTF 2.0 (metallic-roughness materials, PNG or JPEG images)");
         return [options, quiet, gltf2] {
             // The flag is read here, not in setup, because parsing has not happened yet when
             // setup runs.
             options->format = *gltf2 ? GlbFormat::Gltf2 : GlbFormat::Gltf1;
             if (!options->outDir.empty())
                 return RunBatchConvert(*options);
             if (const int code = CheckSingleConversion(*options); code != 0)
                 return code;
             if (options->threads > 0)
                 SetConversionThreadCount(options->threads);
             return RunConvert(options->inputs[0], options->inputs[1], *quiet, options->format);
         };
     }}};

} // namespace
} // namespace ModelManagerApp
