// Pictures drawn through OpenGL on the offscreen context: the view of a scene (ground shaded by
// height, glb instances and committed objects in their materials under one directional light,
// highlights, overlay lines, windows over the view such as the tip), and single models fitted into a
// three-quarter view.
#pragma once

#include "sandbox/scene/Scene.h"

#include "platform/Canvas.h"
#include "platform/Image.h"
#include "platform/Window.h"

#include <string>
#include <vector>

namespace Sandbox {

// A window shown over the view: its painted canvas and its top-left corner in view pixels.
struct ViewPictureWindow {
    Platform::CCanvas canvas{0, 0};
    int left = 0, top = 0;
};

// A window as the user sees it, for a picture over the view: a dialog in its frame under a caption
// bar with its title, then the window's own paint and its visible children, each standard control
// (static text, group box, edit, button, check box, combo box, date picker, slider) drawn as the
// platform draws it and any other window (a progress bar, the tip) by its own paint.
Platform::CCanvas PaintWindowForPicture(Platform::CWnd& window);

struct ViewPictureOptions {
    int width = 0; // 0: the view's size
    int height = 0;
    bool overlays = true;
    std::vector<ViewPictureWindow> windows;
};

bool DrawViewPicture(const Scene& scene, Platform::Image& image, const ViewPictureOptions& options = {},
                     std::string* error = nullptr);
// Draws, then writes a PNG (or the format the extension names) atomically.
bool DrawViewPictureToFile(const Scene& scene, const std::string& path,
                           const ViewPictureOptions& options = {}, std::string* error = nullptr);

// One glb model seen from the south-west and above, fitted to the picture, on a ground at its foot.
bool DrawModelPicture(const std::string& glbPath, int width, int height, Platform::Image& image,
                      std::string* error = nullptr);
bool DrawModelPictureToFile(const std::string& glbPath, int width, int height, const std::string& path,
                            std::string* error = nullptr);

struct ContactSheetEntry {
    std::string caption;
    std::string glbPath;
};
// The models side by side in cells of cellSize, four to a row, each with its caption below it.
bool DrawContactSheet(const std::vector<ContactSheetEntry>& entries, int cellSize, Platform::Image& image,
                      std::string* error = nullptr);

constexpr int kMaxContactSheetEntries = 256;

} // namespace Sandbox
