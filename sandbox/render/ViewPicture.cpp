// The view and model pictures: the scene drawn by the offscreen context's drawer, read back, with the
// overlay lines and the windows over the view drawn on top; windows and their controls painted for
// those pictures.
#include "sandbox/render/ViewPicture.h"

#include "sandbox/render/DrawModel.h"
#include "sandbox/render/GlContext.h"
#include "sandbox/render/SceneDrawer.h"
#include "sandbox/render/TextRaster.h"
#include "sandbox/scene/Render.h"

#include "platform/Controls.h"
#include "platform/Dialog.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace Sandbox {
namespace {

// Yields false so that a failing check can report and return in one statement. The message is
// dropped when the caller passed no string for it.
bool Fail(std::string* error, const std::string& what) {
    if (error)
        *error = what;
    return false;
}

// The pictures' drawer in the offscreen context and the model files it reads. DrawModelPicture reads a
// model's bounds through the same cache, so a model is parsed once for both.
struct Pictures {
    // Guards the cache and the drawer together. DrawViewPicture holds it from the draw to the
    // read-back, DrawModelPicture while it loads a model.
    std::mutex mutex;
    DrawModelCache models;
    // Declared after the cache because members are built in order and the drawer is constructed
    // from it.
    CSceneDrawer drawer{models};
};

// Built on the first call; the language makes that initialisation run once even when threads race
// for it.
Pictures& Shared() {
    static Pictures pictures;
    return pictures;
}

// Both limits are inclusive: 1 and kMaxViewSide pass, 0 and negative sides fail.
bool CheckSize(int width, int height, std::string* error) {
    if (width < 1 || height < 1 || width > kMaxViewSide || height > kMaxViewSide)
        return Fail(error, Platform::FormatText("picture size %d x %d is not between 1 and %d", width, height,
                                                kMaxViewSide));
    return true;
}

bool Save(const Platform::Image& image, const std::string& path, std::string* error) {
    Platform::PictureFormat format = Platform::PictureFormatFromPath(path);
    // A path whose extension names no known format, or GIF, gets PNG data under the unchanged
    // path.
    if (format == Platform::PictureFormat::Unknown || format == Platform::PictureFormat::Gif)
        format = Platform::PictureFormat::Png;
    return Platform::SavePicture(image, format, path, error);
}

// The frame of a dialog around its client area and the caption bar above it, in pixels.
constexpr int kFrame = 3, kCaptionBar = 22;
constexpr Platform::COLORREF kCaptionColour = Platform::RGB(38, 79, 140);
constexpr Platform::COLORREF kWindowColour = Platform::RGB(255, 255, 255);
constexpr Platform::COLORREF kGreyText = Platform::RGB(128, 128, 128);

// Right and bottom are exclusive, so the last column is right - 1 and the last row bottom - 1; the
// frame stays inside the rectangle.
void Outline(Platform::CCanvas& canvas, const Platform::Rect& r, Platform::COLORREF colour) {
    canvas.FillRect({r.left, r.top, r.right, r.top + 1}, colour);
    canvas.FillRect({r.left, r.bottom - 1, r.right, r.bottom}, colour);
    canvas.FillRect({r.left, r.top, r.left + 1, r.bottom}, colour);
    canvas.FillRect({r.right - 1, r.top, r.right, r.bottom}, colour);
}

// The lines of a control's text, which keeps the platform's "\r\n" or a bare "\n" between them.
std::vector<std::string> TextLines(const std::string& text) {
    // Starting with one empty line means empty text still gives a line. "a\r\nb\n" gives "a", "b"
    // and an empty last line.
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else if (c != '\r')
            lines.back() += c;
    }
    return lines;
}

// A white field with the sunken edge, as edits, combo boxes and date pickers have; its inside.
Platform::Rect Field(Platform::CCanvas& canvas, const Platform::Rect& box, Platform::COLORREF colour) {
    // The fill comes first, as it would otherwise cover the edge. The returned rectangle lies two
    // pixels in on each side, where callers place text and buttons.
    canvas.FillRect(box, colour);
    canvas.DrawSunkenEdge(box);
    return box.Deflate(2);
}

// The drop-down button at the right end of a combo box or date picker.
void DropButton(Platform::CCanvas& canvas, const Platform::Rect& inner) {
    // As wide as the field is high, but at most 16 pixels; PaintControl keeps its text 18 pixels
    // off the right end to clear it.
    const int side = std::min(inner.Height(), 16);
    const Platform::Rect button{inner.right - side, inner.top, inner.right, inner.bottom};
    canvas.FillRect(button, Platform::kColor3DFace);
    const int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
    // A downward arrow of three one-pixel rows, 7, 5 and 3 pixels wide, centred on cx.
    for (int row = 0; row < 3; ++row)
        canvas.FillRect({cx - 3 + row, cy - 1 + row, cx + 4 - row, cy + row}, Platform::kColor3DDarkShadow);
}

// Expects PaintChildren to have set the clip and the font for this control. The casts are tried in
// turn and each match returns, so what matches none of them reaches the control's own paint at the
// end.
void PaintControl(Platform::CCanvas& canvas, Platform::CWnd& control, const Platform::Rect& box) {
    using namespace Platform;
    const std::string& kind = control.GetClassName();
    const std::string text = control.GetWindowText();
    const int lineHeight = FontMetric::LineHeight(canvas.CurrentFont());
    canvas.SetBkMode(TRANSPARENT);
    canvas.SetTextColor(control.IsWindowEnabled() ? RGB(0, 0, 0) : kGreyText);
    if (const auto* label = dynamic_cast<const CStatic*>(&control)) {
        if (!label->IsGroupBox()) {
            Rect area = box;
            canvas.DrawText(text, area, DT_LEFT);
            return;
        }
        // An etched frame, its caption standing in a gap of the top line.
        const Rect frame{box.left, box.top + lineHeight / 2, box.right, box.bottom};
        // The light frame, shifted by one pixel, goes down first so that the dark one stays whole
        // where they cross.
        Outline(canvas, frame.Offset(1, 1), kColor3DHighlight);
        Outline(canvas, frame, kColor3DShadow);
        if (!text.empty()) {
            const Size extent = canvas.GetTextExtent(text);
            // Erases the top line behind the caption, so it must follow the outlines. The text
            // starts at 8 and the gap runs from 6 to 10 plus its width, two pixels clear on both
            // sides.
            canvas.FillRect({box.left + 6, box.top, box.left + 10 + extent.cx, box.top + lineHeight},
                            kColor3DFace);
            canvas.TextOut(box.left + 8, box.top, text);
        }
        return;
    }
    if (const auto* edit = dynamic_cast<const CEdit*>(&control)) {
        const Rect inner = Field(canvas, box, edit->IsReadOnly() ? kColor3DFace : kWindowColour);
        // A single-line edit keeps its text as one entry, line breaks included.
        const std::vector<std::string> lines = edit->IsMultiLine() ? TextLines(text) : std::vector{text};
        // Keeps long lines and a half-visible last line off the sunken edge. PaintChildren sets
        // the clip anew afterwards, so it is not restored here.
        canvas.SetClip(inner.Deflate(1));
        int y = inner.top + 1;
        // The scroll position serves as the index of the first line shown: 3 skips three lines. A
        // negative one counts as 0, and one past the end paints no text.
        for (std::size_t line = static_cast<std::size_t>(std::max(0, edit->GetScrollPos(SB_VERT)));
             line < lines.size() && y < inner.bottom; ++line, y += lineHeight)
            canvas.TextOut(inner.left + 2, y, lines[line]);
        return;
    }
    if (const auto* button = dynamic_cast<const CButton*>(&control)) {
        if (button->IsCheckBox()) {
            const int side = std::min(13, box.Height());
            // Centred vertically; both divisions round alike, so the height stays equal to side. A
            // box 20 high gives offsets 3 and 16, thus 13 rows.
            const Rect mark{box.left, box.top + (box.Height() - side) / 2, box.left + side,
                            box.top + (box.Height() + side) / 2};
            Field(canvas, mark, kWindowColour);
            if (button->GetCheck() == BST_CHECKED)
                canvas.FillRect(mark.Deflate(4), RGB(0, 0, 0));
            Rect caption{mark.right + 4, box.top, box.right, box.bottom};
            canvas.DrawText(text, caption, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            return;
        }
        canvas.FillRect(box, kColor3DFace);
        Outline(canvas, box, button->IsDefaultButton() ? RGB(0, 0, 0) : kColor3DDarkShadow);
        // A light line under the top border and a dark one above the bottom make the face look
        // raised.
        canvas.FillRect({box.left + 1, box.top + 1, box.right - 1, box.top + 2}, kColor3DHighlight);
        canvas.FillRect({box.left + 1, box.bottom - 2, box.right - 1, box.bottom - 1}, kColor3DShadow);
        Rect caption = box;
        canvas.DrawText(text, caption, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        return;
    }
    // Recognised by class name; the cast below serves only the alignment and is null for a control
    // that is no date picker, which then aligns left.
    if (kind == "ComboBox" || kind == "SysDateTimePick32") {
        const Rect inner = Field(canvas, box, kWindowColour);
        DropButton(canvas, inner);
        const auto* date = dynamic_cast<const CDateTimeCtrl*>(&control);
        Rect area{inner.left + 2, inner.top, inner.right - 18, inner.bottom};
        canvas.DrawText(text, area,
                        (date && date->IsRightAligned() ? DT_RIGHT : DT_LEFT) | DT_VCENTER | DT_SINGLELINE);
        return;
    }
    if (dynamic_cast<const CSliderCtrl*>(&control)) {
        const int cy = (box.top + box.bottom) / 2;
        canvas.DrawSunkenEdge({box.left + 4, cy - 2, box.right - 4, cy + 2});
        return;
    }
    // A window that paints itself: a progress bar, the tip, a module's own window.
    canvas.Draw(control.Render(), box.left, box.top);
}

// The window's visible children at their places, each clipped to itself, and theirs after them.
// `origin` is where the window's client area starts in the canvas.
void PaintChildren(Platform::CCanvas& canvas, Platform::CWnd& window, Platform::Point origin,
                   const Platform::Rect& clip) {
    // Subtracting the window's corner from a child's gives its place within the window, and origin
    // moves that into the canvas. With the window at (100, 50), a child at (110, 80) and origin
    // (3, 25), the child lands at (13, 55).
    const Platform::Rect outer = window.GetWindowRect();
    for (Platform::CWnd* child : window.GetChildren()) {
        // Skipping a child skips its descendants too, as the recursion below is not reached.
        if (!child->IsWindowCreated() || !child->HasVisibleStyle())
            continue;
        const Platform::Rect place = child->GetWindowRect();
        const Platform::Rect box = place.Offset(origin.x - outer.left, origin.y - outer.top);
        // The cut rectangle serves only as clip, and is handed down so that a nested child cannot
        // paint outside its ancestors. Layout keeps the uncut box, or a half-covered control would
        // shrink instead of being cut.
        const Platform::Rect inside = box.Intersect(clip);
        if (inside.IsEmpty())
            continue;
        canvas.SetClip(inside);
        // Must precede PaintControl, which takes its line height from the canvas's current font.
        canvas.SelectFont(child->GetFont());
        PaintControl(canvas, *child, box);
        PaintChildren(canvas, *child, {box.left, box.top}, inside);
    }
    // The children left their own clips behind; the caller gets back the one it passed.
    canvas.SetClip(clip);
}

} // namespace

Platform::CCanvas PaintWindowForPicture(Platform::CWnd& window) {
    using namespace Platform;
    const Rect client = window.GetClientRect();
    const bool framed = dynamic_cast<const CDialog*>(&window) != nullptr;
    const int left = framed ? kFrame : 0, top = framed ? kFrame + kCaptionBar : 0;
    // Here top already includes the upper frame and left equals the lower one. A 200 x 100 dialog
    // gives 206 x 128; an unframed window keeps its client size.
    CCanvas canvas(client.Width() + 2 * left, client.Height() + top + left);
    if (framed) {
        const Rect all{0, 0, canvas.Width(), canvas.Height()};
        canvas.FillRect(all, kColor3DFace);
        Outline(canvas, all, kColor3DDarkShadow);
        // The bar ends two pixels above the client area, which leaves a strip of the face colour
        // between them.
        canvas.FillRect({kFrame, kFrame, canvas.Width() - kFrame, kFrame + kCaptionBar - 2}, kCaptionColour);
        FontSpec font = window.GetFont();
        font.weight = 700;
        canvas.SelectFont(font);
        canvas.SetBkMode(TRANSPARENT);
        canvas.SetTextColor(kColor3DHighlight);
        Rect title{kFrame + 6, kFrame, canvas.Width() - kFrame, kFrame + kCaptionBar - 2};
        canvas.DrawText(window.GetWindowText(), title, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        canvas.SetTextColor(RGB(0, 0, 0));
    }
    const Rect area = client.Offset(left, top);
    // Set before the window paints, so that neither its own drawing nor its children can cover the
    // frame and caption.
    canvas.SetClip(area);
    canvas.Draw(window.Render(), left, top);
    PaintChildren(canvas, window, {left, top}, area);
    canvas.ClearClip();
    return canvas;
}

// Every failure returns before the image is touched, so the caller's picture stays as it was.
bool DrawViewPicture(const Scene& scene, Platform::Image& image, const ViewPictureOptions& options,
                     std::string* error) {
    const Camera camera = scene.GetCamera();
    // Each side falls back by itself: width 800 and height 0 over a 1280 x 720 view give 800 x
    // 720.
    const int width = options.width > 0 ? options.width : scene.ViewWidth();
    const int height = options.height > 0 ? options.height : scene.ViewHeight();
    // The fallback above hides negative sides, so the caller's own numbers go to the check, which
    // then fails and reports them.
    if (options.width < 0 || options.height < 0)
        return CheckSize(options.width, options.height, error);
    if (!CheckSize(width, height, error))
        return false;
    {
        Pictures& pictures = Shared();
        // Covers the read-back too, because another picture would draw into the same offscreen
        // context. Overlays and windows need only the image and are drawn after its release.
        std::lock_guard<std::mutex> lock(pictures.mutex);
        COffscreenGl& gl = COffscreenGl::Instance();
        // Declared after the lock, so it is destroyed first and the context is given up while the
        // mutex is still held.
        COffscreenGl::Use use(gl);
        if (!use.Ok(error) || !gl.BindTarget(width, height, error) ||
            !pictures.drawer.Draw(scene, width, height, error))
            return false;
        // A picture leaves nothing out: a model that cannot be read fails it.
        if (pictures.drawer.LastStats().unreadable > 0)
            return Fail(error, pictures.drawer.LastStats().problem);
        image.width = width;
        image.height = height;
        // Four bytes a pixel; the buffer must have its full size before ReadPixels writes into it.
        image.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
        gl.ReadPixels(width, height, image.pixels.data());
    }
    // The frame is built for the picture's size, not the view's, so the lines meet the scene when
    // the two differ.
    if (options.overlays)
        DrawOverlayLines(scene, camera, ViewFrame(camera, width, height), image);
    // Windows lie over the overlay lines, and a later window covers an earlier one.
    for (const ViewPictureWindow& window : options.windows)
        CTextRaster::Instance().DrawCanvas(image, window.canvas, window.left, window.top);
    return true;
}

// The file is written only after the drawing succeeded; a failed one leaves the path alone.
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
        // Must be released before DrawViewPicture below, which locks the same non-recursive mutex
        // and would otherwise deadlock. The shared pointer keeps the model alive after that.
        std::lock_guard<std::mutex> lock(pictures.mutex);
        if (!pictures.models.Load(glbPath, model, error))
            return false;
    }
    // A scene of its own: the model at the origin, the ground at its foot, the camera fitted to the
    // model's bounding sphere from the south-west, 30 degrees above the horizon.
    Scene scene;
    std::string name;
    // The view size matters because the options below leave width and height at 0, which makes
    // DrawViewPicture take the scene's.
    if (!scene.SetViewSize(width, height, error) ||
        !scene.CreateDrawnInstance(glbPath, Eigen::Matrix4d::Identity(), model->bounds, name, error))
        return false;
    Eigen::AlignedBox3d bounds = model->bounds;
    // A model without extent gets a 2 x 2 x 1 box standing on z = 0, so that centre and radius are
    // defined; its diagonal is 3, the radius 1.5.
    if (bounds.isEmpty())
        bounds = Eigen::AlignedBox3d(Eigen::Vector3d(-1, -1, 0), Eigen::Vector3d(1, 1, 1));
    scene.SetFlatGround(bounds.min().z());
    // The lower bound keeps the eye apart from the target and the clip range open when the box is
    // a single point.
    const double radius = std::max(0.5 * bounds.diagonal().norm(), 1e-3);
    Camera camera;
    const double fov = 30.0;
    // Half the narrower angle, in radians. A square or wide picture gives 15 degrees; one of 256 x
    // 512 scales 30 to 15 and gives 7.5, so the model fits across as well.
    const double halfAngle = std::min(fov, fov * width / height) * std::numbers::pi / 360.0;
    const Eigen::Vector3d direction = Eigen::Vector3d(-1.0, -1.25, 0.95).normalized();
    camera.target = bounds.center();
    // A sight line touching the sphere makes a right angle with its radius, hence the sine and not
    // the tangent. Radius 1.5 at 15 degrees gives about 5.80, and the 8 percent margin makes it
    // 6.26.
    camera.eye = camera.target + direction * (radius / std::sin(halfAngle) * 1.08);
    camera.fovYDegrees = fov;
    // Both clip distances follow the model's size: radius 1.5 gives 0.015 and 600. The floor
    // applies to radii below 0.1.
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

// The first model that cannot be drawn ends the sheet with false; the image then holds the cells
// finished so far.
bool DrawContactSheet(const std::vector<ContactSheetEntry>& entries, int cellSize, Platform::Image& image,
                      std::string* error) {
    if (entries.empty() || entries.size() > static_cast<std::size_t>(kMaxContactSheetEntries))
        return Fail(error,
                    Platform::FormatText("a contact sheet holds 1 to %d models", kMaxContactSheetEntries));
    if (cellSize < 32 || cellSize > 1024)
        return Fail(error, "contact sheet cells are 32 to 1024 pixels");
    // Fewer than four models make a narrower sheet without blank columns. The row count rounds up:
    // 5 models give (5 + 3) / 4 = 2.
    const int columns = std::min<int>(4, static_cast<int>(entries.size()));
    const int rows = (static_cast<int>(entries.size()) + columns - 1) / columns;
    const int caption = 28, margin = 8;
    const int cellWidth = cellSize + 2 * margin, cellHeight = cellSize + caption + 2 * margin;
    image.width = columns * cellWidth;
    image.height = rows * cellHeight;
    // White and fully opaque, which stays visible in the margins, behind the captions and in
    // unused cells of the last row.
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 4, 255);
    const CTextRaster& text = CTextRaster::Instance();
    for (std::size_t n = 0; n < entries.size(); ++n) {
        // The picture's corner inside its cell, past the margin. With cells of 256 pixels and four
        // columns, entry 5 is in column 1 of row 1, at (272 + 8, 300 + 8).
        const int left = static_cast<int>(n % columns) * cellWidth + margin;
        const int top = static_cast<int>(n / columns) * cellHeight + margin;
        Platform::Image picture;
        if (!DrawModelPicture(entries[n].glbPath, cellSize, cellSize, picture, error))
            return false;
        // Copied row by row, because a row of the sheet is longer than one of the picture.
        for (int y = 0; y < cellSize; ++y)
            std::copy_n(&picture.pixels[static_cast<std::size_t>(y) * cellSize * 4], cellSize * 4,
                        &image.pixels[(static_cast<std::size_t>(top + y) * image.width + left) * 4]);
        // Each caption has a canvas as wide as its picture, placed directly below it.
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
