// The view and model pictures: the scene drawn by the offscreen context's drawer, read back, with the
// overlay lines and the windows over the view drawn on top.
#include "sandbox/render/ViewPicture.h"

#include "sandbox/render/DrawModel.h"
#include "sandbox/render/GlContext.h"
#include "sandbox/render/SceneDrawer.h"
#include "sandbox/render/TextRaster.h"
#include "sandbox/scene/Render.h"

#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace Sandbox {
namespace {

bool Fail(std::string* error, const std::string& what) {
    if (error)
        *error = what;
    return false;
}

// The pictures' drawer in the offscreen context and the model files it reads. DrawModelPicture reads a
// model's bounds through the same cache, so a model is parsed once for both.
struct Pictures {
    std::mutex mutex;
    DrawModelCache models;
    CSceneDrawer drawer{models};
};

Pictures& Shared() {
    static Pictures pictures;
    return pictures;
}

bool CheckSize(int width, int height, std::string* error) {
    if (width < 1 || height < 1 || width > kMaxViewSide || height > kMaxViewSide)
        return Fail(error, Platform::FormatText("picture size %d x %d is not between 1 and %d", width, height,
                                                kMaxViewSide));
    return true;
}

bool Save(const Platform::Image& image, const std::string& path, std::string* error) {
    Platform::PictureFormat format = Platform::PictureFormatFromPath(path);
    if (format == Platform::PictureFormat::Unknown || format == Platform::PictureFormat::Gif)
        format = Platform::PictureFormat::Png;
    return Platform::SavePicture(image, format, path, error);
}

} // namespace

bool DrawViewPicture(const Scene& scene, Platform::Image& image, const ViewPictureOptions& options,
                     std::string* error) {
    const Camera camera = scene.GetCamera();
    const int width = options.width > 0 ? options.width : scene.ViewWidth();
    const int height = options.height > 0 ? options.height : scene.ViewHeight();
    if (options.width < 0 || options.height < 0)
        return CheckSize(options.width, options.height, error);
    if (!CheckSize(width, height, error))
        return false;
    {
        Pictures& pictures = Shared();
        std::lock_guard<std::mutex> lock(pictures.mutex);
        COffscreenGl& gl = COffscreenGl::Instance();
        COffscreenGl::Use use(gl);
        if (!use.Ok(error) || !gl.BindTarget(width, height, error) ||
            !pictures.drawer.Draw(scene, width, height, error))
            return false;
        // A picture leaves nothing out: a model that cannot be read fails it.
        if (pictures.drawer.LastStats().unreadable > 0)
            return Fail(error, pictures.drawer.LastStats().problem);
        image.width = width;
        image.height = height;
        image.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
        gl.ReadPixels(width, height, image.pixels.data());
    }
    if (options.overlays)
        DrawOverlayLines(scene, camera, ViewFrame(camera, width, height), image);
    for (const ViewPictureWindow& window : options.windows)
        CTextRaster::Instance().DrawCanvas(image, window.canvas, window.left, window.top);
    return true;
}

bool DrawViewPictureToFile(const Scene& scene, const std::string& path, const ViewPictureOptions& options,
                           std::string* error) {
    Platform::Image image;
    return DrawViewPicture(scene, image, options, error) && Save(image, path, error);
}

bool DrawModelPicture(const std::string& glbPath, int width, int height, Platform::Image& image,
                      std::string* error) {
    if (!CheckSize(width, height, error))
        return false;
    std::shared_ptr<const DrawModel> model;
    {
        Pictures& pictures = Shared();
        std::lock_guard<std::mutex> lock(pictures.mutex);
        if (!pictures.models.Load(glbPath, model, error))
            return false;
    }
    // A scene of its own: the model at the origin, the ground at its foot, the camera fitted to the
    // model's bounding sphere from the south-west, 30 degrees above the horizon.
    Scene scene;
    std::string name;
    if (!scene.SetViewSize(width, height, error) ||
        !scene.CreateInstance(glbPath, Eigen::Matrix4d::Identity(), name, error))
        return false;
    Eigen::AlignedBox3d bounds = model->bounds;
    if (bounds.isEmpty())
        bounds = Eigen::AlignedBox3d(Eigen::Vector3d(-1, -1, 0), Eigen::Vector3d(1, 1, 1));
    scene.SetFlatGround(bounds.min().z());
    const double radius = std::max(0.5 * bounds.diagonal().norm(), 1e-3);
    Camera camera;
    const double fov = 30.0;
    const double halfAngle = std::min(fov, fov * width / height) * std::numbers::pi / 360.0;
    const Eigen::Vector3d direction = Eigen::Vector3d(-1.0, -1.25, 0.95).normalized();
    camera.target = bounds.center();
    camera.eye = camera.target + direction * (radius / std::sin(halfAngle) * 1.08);
    camera.fovYDegrees = fov;
    camera.nearClip = std::max(radius * 0.01, 1e-3);
    camera.farClip = radius * 400.0;
    if (!scene.SetCamera(camera, error))
        return false;
    ViewPictureOptions options;
    options.overlays = false;
    return DrawViewPicture(scene, image, options, error);
}

bool DrawModelPictureToFile(const std::string& glbPath, int width, int height, const std::string& path,
                            std::string* error) {
    Platform::Image image;
    return DrawModelPicture(glbPath, width, height, image, error) && Save(image, path, error);
}

bool DrawContactSheet(const std::vector<ContactSheetEntry>& entries, int cellSize, Platform::Image& image,
                      std::string* error) {
    if (entries.empty() || entries.size() > static_cast<std::size_t>(kMaxContactSheetEntries))
        return Fail(error,
                    Platform::FormatText("a contact sheet holds 1 to %d models", kMaxContactSheetEntries));
    if (cellSize < 32 || cellSize > 1024)
        return Fail(error, "contact sheet cells are 32 to 1024 pixels");
    const int columns = std::min<int>(4, static_cast<int>(entries.size()));
    const int rows = (static_cast<int>(entries.size()) + columns - 1) / columns;
    const int caption = 28, margin = 8;
    const int cellWidth = cellSize + 2 * margin, cellHeight = cellSize + caption + 2 * margin;
    image.width = columns * cellWidth;
    image.height = rows * cellHeight;
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 4, 255);
    const CTextRaster& text = CTextRaster::Instance();
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const int left = static_cast<int>(n % columns) * cellWidth + margin;
        const int top = static_cast<int>(n / columns) * cellHeight + margin;
        Platform::Image picture;
        if (!DrawModelPicture(entries[n].glbPath, cellSize, cellSize, picture, error))
            return false;
        for (int y = 0; y < cellSize; ++y)
            std::copy_n(&picture.pixels[static_cast<std::size_t>(y) * cellSize * 4], cellSize * 4,
                        &image.pixels[(static_cast<std::size_t>(top + y) * image.width + left) * 4]);
        Platform::CCanvas canvas(cellSize, caption);
        Platform::FontSpec font;
        font.height = -18;
        canvas.SelectFont(font);
        canvas.SetBkMode(Platform::TRANSPARENT);
        Platform::Rect box{0, 4, cellSize, caption};
        canvas.DrawText(entries[n].caption, box, Platform::DT_CENTER | Platform::DT_SINGLELINE);
        text.DrawCanvas(image, canvas, left, top + cellSize);
    }
    return true;
}

} // namespace Sandbox
