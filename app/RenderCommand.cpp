// modelmanager render: a picture of one glb model from a three-quarter view, fitted to the picture.
#include "app/Commands.h"

#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/PathPieces.h"
#include "platform/Text.h"
#include "sandbox/render/ViewPicture.h"

#include <cstdio>
#include <memory>
#include <regex>

namespace ModelManagerApp {
namespace {

// Checks the arguments of one render request and then has the sandbox draw the model into the
// picture file. The size is parsed and range-checked first, then the two paths, so a bad request
// ends before any drawing starts. A malformed size or an unsuitable file type exits with 2; a
// picture path that clashes with the model, or a failed drawing, exits with 1.
struct RenderArguments {
    std::string model;
    std::string picture;
    std::string size = "800x600";
};

// The model must be a glb and the picture one of the formats written, and neither may be the other:
// 0, or the exit code after a line that says what to do instead.
int CheckModelAndPicture(const std::string& model, const std::string& picture) {
    const std::string extension = KVTessaModelManager::GetExtension(model);
    if (Platform::EqualsNoCase(extension, "mod")) {
        // The suggested output swaps only the extension and keeps the dot: "house.mod" becomes
        // "house.glb".
        std::fprintf(
            stderr, "modelmanager render: %s is a model file; convert it first: modelmanager convert %s %s\n",
            model.c_str(), model.c_str(), (model.substr(0, model.size() - extension.size()) + "glb").c_str());
        return 2;
    }
    const Platform::PictureFormat format = Platform::PictureFormatFromPath(picture);
    // GIF is a format the path lookup can name, but it is refused here just like an unknown one.
    if (format == Platform::PictureFormat::Unknown || format == Platform::PictureFormat::Gif) {
        std::fprintf(
            stderr,
            "modelmanager render: cannot write %s: render writes PNG pictures (.png), or JPEG (.jpg), "
            "BMP (.bmp) or TIFF (.tif)\n",
            picture.c_str());
        return 2;
    }
    std::string error;
    // This runs before drawing, so a picture path that names the model is refused before anything
    // is written.
    if (!Platform::CheckOutputNotInput(model, picture, &error)) {
        std::fprintf(stderr, "modelmanager render: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

CommandRegistration renderCommand{Command{
    "render", "Render one .glb model from a three-quarter view into a picture (PNG, JPEG, BMP or TIFF)",
    [](CLI::App& sub) -> std::function<int()> {
        // Shared with the returned action, since parsing fills these fields after this function
        // has returned.
        auto args = std::make_shared<RenderArguments>();
        sub.add_option("MODEL", args->model, "the .glb model")->required();
        sub.add_option("OUT", args->picture, "the picture to write: .png, .jpg, .bmp or .tif")->required();
        sub.add_option("--size", args->size, "picture size as WIDTHxHEIGHT")->capture_default_str();
        return [args] {
            std::smatch match;
            // The whole text must match, so "800x" is refused. Five digits at most keep std::stoi
            // within range: the largest value is 99999.
            const std::regex pattern("([0-9]{1,5})[xX]([0-9]{1,5})");
            if (!std::regex_match(args->size, match, pattern)) {
                std::fprintf(stderr, "modelmanager render: --size %s is not WIDTHxHEIGHT (e.g. 800x600)\n",
                             args->size.c_str());
                return 2;
            }
            const int width = std::stoi(match[1]), height = std::stoi(match[2]);
            // The pattern lets zero through, as in "0x600", so the lower bound is tested here as
            // well as the upper.
            if (width < 1 || height < 1 || width > Sandbox::kMaxViewSide || height > Sandbox::kMaxViewSide) {
                std::fprintf(stderr, "modelmanager render: --size %s: each side is 1 to %d pixels\n",
                             args->size.c_str(), Sandbox::kMaxViewSide);
                return 2;
            }
            if (const int code = CheckModelAndPicture(args->model, args->picture); code != 0)
                return code;
            std::string error;
            if (!Sandbox::DrawModelPictureToFile(args->model, width, height, args->picture, &error)) {
                std::fprintf(stderr, "modelmanager render: %s\n", error.c_str());
                return 1;
            }
            return 0;
        };
    }}};

} // namespace
} // namespace ModelManagerApp
