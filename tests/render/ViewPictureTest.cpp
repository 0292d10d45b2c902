// Pictures through OpenGL: what lies where in the view, materials and textures of converted models,
// highlights, overlays and the tip's text, levels of detail, and the refusals of bad input.
#include "sandbox/render/ViewPicture.h"
#include "sandbox/render/DrawModel.h"
#include "sandbox/render/TextRaster.h"
#include "sandbox/scene/GlbWriter.h"

#include "import/ConvertModToGlb.h"
#include "platform/Controls.h"
#include "platform/Dialog.h"
#include "platform/Guid.h"
#include "platform/Resources.h"
#include "tests/support/ModFileWriter.h"
#include "tests/support/PictureProbe.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>

namespace {

using Eigen::Vector2d;
using Eigen::Vector3d;

using TestSupport::At;
using TestSupport::Rgb;

// The colour of the pixel that a point of the world falls on, seen through the scene's own camera
// and view size. The picture must therefore have been drawn from this scene with the same camera
// and size, and the point must lie in view. Pixel coordinates are cut, not rounded: 160.9 reads
// column 160.
Rgb AtPoint(const Sandbox::Scene& scene, const Platform::Image& image, const Vector3d& point) {
    Vector2d pixel;
    EXPECT_TRUE(scene.ProjectToScreen(point, pixel));
    return At(image, static_cast<int>(pixel.x()), static_cast<int>(pixel.y()));
}

// Each test gets its own folder, scene and cube. The camera stands 24 m south of the cube and 12 m
// up, so it sees the cube's south face at y = -1. That is why the tests probe points such as {0,
// -1, 1}, the middle of that face, rather than the cube's centre.
class ViewPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        cube = temp / "cube.glb";
        ASSERT_TRUE(Sandbox::WriteGlbFile(cube, Sandbox::MakeBoxMesh({-1, -1, 0}, {1, 1, 2})));
        Sandbox::Camera camera;
        camera.eye = {0, -24, 12};
        camera.target = {0, 0, 1};
        ASSERT_TRUE(scene.SetCamera(camera));
        ASSERT_TRUE(scene.SetViewSize(320, 180));
    }

    // A flat textured square of 4 x 4 m converted from a .mod whose picture is half red, half blue.
    std::string TexturedSquare() {
        Platform::Image picture;
        picture.width = picture.height = 32;
        picture.pixels.resize(32 * 32 * 4);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // Four bytes a pixel, row after row: the pixel at x = 16, y = 1 starts at byte (32
                // + 16) * 4 = 192 and is the first blue one of its row.
                std::uint8_t* p = &picture.pixels[static_cast<std::size_t>(y * 32 + x) * 4];
                p[0] = x < 16 ? 230 : 20;
                p[1] = 20;
                p[2] = x < 16 ? 20 : 230;
                p[3] = 255;
            }
        // Saved into the folder that the .mod goes to, under the very name that textureNames gives
        // below. The two names must stay the same for the model to refer to this picture.
        EXPECT_TRUE(Platform::SavePicture(picture, Platform::PictureFormat::Png, temp / "halves.png"));
        ModFixture::GridOptions grid;
        // Two triangles with a cell size of 4 make the one square; its texture coordinates come
        // from the fixture.
        grid.triangles = 2;
        grid.cellSize = 4.0;
        grid.textured = true;
        grid.textureNames = {"halves.png"};
        const std::string mod = temp / "square.mod";
        EXPECT_TRUE(ModFixture::SaveFile(mod, ModFixture::WriteFormatB(ModFixture::MakeGridFormatB(grid))));
        const std::string glb = temp / "square.glb";
        std::string error;
        EXPECT_TRUE(ConvertModToGlb(mod, glb, &error)) << error;
        return glb;
    }

    TestSupport::TempFolder temp{"kv-render"};
    std::string cube;
    Sandbox::Scene scene;
    Platform::Image image;
    std::string error;
};

TEST_F(ViewPictureTest, PlacedModelsDrawWhereTheyProjectAndTheGroundAndSkyElsewhere) {
    std::string name;
    ASSERT_TRUE(scene.CreateInstance(cube, Eigen::Matrix4d::Identity(), name));
    ASSERT_TRUE(Sandbox::DrawViewPicture(scene, image, {}, &error)) << error;
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 180);

    const Rgb model = AtPoint(scene, image, {0, -1, 1});
    const Rgb ground = AtPoint(scene, image, {-8, -6, 0});
    const Rgb corner = At(image, 2, 2); // far ground, towards the horizon
    // Distances above 60 count as another colour and those below 6 as the same one, which leaves
    // room for rounding between two drawings. Values in between would fail either check.
    EXPECT_GT(model.Distance(ground), 60);
    EXPECT_GT(model.Distance(corner), 60);
    // Without the model the ground looks the same, and the model's place shows ground.
    ASSERT_TRUE(scene.DeleteInstance(name));
    // A second image, so that the colours of the first drawing can be compared with the same
    // places in this one.
    Platform::Image empty;
    ASSERT_TRUE(Sandbox::DrawViewPicture(scene, empty, {}, &error)) << error;
    EXPECT_LT(AtPoint(scene, empty, {-8, -6, 0}).Distance(ground), 6);
    EXPECT_LT(At(empty, 2, 2).Distance(corner), 6);
    EXPECT_GT(AtPoint(scene, empty, {0, -1, 1}).Distance(model), 60);
}

TEST_F(ViewPictureTest, HighlightedCommittedObjectsStandOutFromTheOthers) {
    ASSERT_TRUE(
        scene.AddCommittedObject(1, "plain", cube, Eigen::Affine3d(Eigen::Translation3d(-4, 0, 0)).matrix()));
    ASSERT_TRUE(
        scene.AddCommittedObject(2, "lit", cube, Eigen::Affine3d(Eigen::Translation3d(4, 0, 0)).matrix()));
    ASSERT_TRUE(scene.Highlight(2));
    ASSERT_TRUE(Sandbox::DrawViewPicture(scene, image, {}, &error)) << error;
    // Both probes are the middle of a south face, at equal distances left and right of the
    // camera's axis, so the highlight is what sets them apart. Red minus blue measures the tint
    // and not the brightness: if the plain face were an even grey, with a difference of 0, the lit
    // one would need more than 60.
    const Rgb plain = AtPoint(scene, image, {-4, -1, 1}), lit = AtPoint(scene, image, {4, -1, 1});
    EXPECT_GT(lit.r - lit.b, plain.r - plain.b + 60) << "the highlight is orange";
}

TEST_F(ViewPictureTest, ATexturedModelShowsItsTexturesColoursWhereItsCoordinatesPutThem) {
    const std::string glb = TexturedSquare();
    // This picture is drawn from the file alone, without the scene and its camera, so the test
    // counts colours here and leaves the question of where they lie to the view below.
    ASSERT_TRUE(Sandbox::DrawModelPicture(glb, 200, 200, image, &error)) << error;
    int red = 0, blue = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const Rgb c = At(image, x, y);
            // Each comparison adds 0 or 1. The limits are looser than the texture's 230 and 20, so
            // shading may darken a pixel to about half and it still counts, while the ground, the
            // sky and blends of the two halves should not.
            red += c.r > 120 && c.g < 60 && c.b < 60;
            blue += c.b > 120 && c.g < 60 && c.r < 60;
        }
    // More than 1000 of the picture's 40,000 pixels, so a few stray ones at an edge cannot pass
    // for a half.
    EXPECT_GT(red, 1000);
    EXPECT_GT(blue, 1000);

    // In the view, the square's two halves lie on the two sides of its middle along x.
    std::string name;
    ASSERT_TRUE(scene.CreateInstance(glb, Eigen::Matrix4d::Identity(), name));
    Vector3d low, high;
    // The extent is asked for rather than assumed, since the converted square need not be centred
    // on the origin. On a side of 4 m each half is 2 m wide, so probes 0.8 m in from the outer
    // edges stay clear of both the edge and the seam.
    ASSERT_TRUE(scene.InstanceExtent(name, low, high));
    ASSERT_TRUE(Sandbox::DrawViewPicture(scene, image, {}, &error)) << error;
    const Vector3d middle = 0.5 * (low + high);
    const Rgb left = AtPoint(scene, image, {low.x() + 0.8, middle.y(), high.z()});
    const Rgb right = AtPoint(scene, image, {high.x() - 0.8, middle.y(), high.z()});
    EXPECT_GT(left.r, left.b + 60);
    EXPECT_GT(right.b, right.r + 60);
}

TEST_F(ViewPictureTest, OverlaysAndTheTipAreDrawnOverTheView) {
    Sandbox::LineStyle style;
    style.red = 255;
    style.green = 0;
    style.blue = 255;
    style.width = 3;
    const Platform::GUID style0 = Platform::CreateGuid(), overlay = Platform::CreateGuid();
    scene.Overlays().DefineLineStyle(style0, style);
    // AddOverlayLines names neither a style nor an overlay, so both are chosen before it is
    // called.
    ASSERT_TRUE(scene.Overlays().SetCurrentLineStyle(style0));
    scene.Overlays().ShowOverlay(overlay);
    ASSERT_TRUE(scene.Overlays().AddOverlayLines({{-6, 0, 0}, {6, 0, 0}}));

    Sandbox::ViewPictureOptions options;
    Platform::CCanvas tip(120, 24);
    tip.FillRect({0, 0, 120, 24}, Platform::RGB(255, 255, 225));
    tip.SetBkMode(Platform::TRANSPARENT);
    Platform::Rect box{4, 4, 120, 24};
    tip.DrawText("依次点击插入位置", box, Platform::DT_LEFT | Platform::DT_SINGLELINE);
    options.windows.push_back({tip, 10, 20});
    ASSERT_TRUE(Sandbox::DrawViewPicture(scene, image, options, &error)) << error;

    // The origin is the middle of the line. A width of 3 pixels keeps the probed pixel inside the
    // line although its coordinates are cut to whole numbers, and the distance of 0 demands the
    // style's exact colour, with no light or blending on it.
    EXPECT_EQ(AtPoint(scene, image, {0, 0, 0}).Distance({255, 0, 255}), 0);
    // The tip's own pixel (118, 1), shifted by its place (10, 20) in the view: near its right end
    // and above the text, which starts at y = 4.
    EXPECT_EQ(At(image, 10 + 118, 20 + 1).Distance({255, 255, 225}), 0) << "the tip's background";
    // Checked before the glyphs are counted, so that a missing font is reported as such and not as
    // too little ink.
    ASSERT_TRUE(Sandbox::CTextRaster::Instance().Ready()) << Sandbox::CTextRaster::Instance().Problem();
    // The glyphs: dark pixels inside the text's cells, and shapes rather than the solid blocks of the
    // UI model (a cell holds both ink and paper).
    int ink = 0, paper = 0;
    for (int y = 24; y < 24 + 12; ++y)
        for (int x = 14; x < 14 + 12; ++x) {
            const Rgb c = At(image, x, y);
            // The window is the first character's cell: the text starts at (4, 4) in the tip,
            // hence at (14, 24) in the view, and 12 x 12 gives 144 pixels. Softened edge pixels
            // between 100 and 200 count as neither, and a solid block would leave no paper.
            ink += c.r < 100;
            paper += c.r > 200;
        }
    EXPECT_GT(ink, 8);
    EXPECT_GT(paper, 8);
}

// A dialog for a picture over the view: its caption bar with the title, its controls where they
// stand, an edit's lines from its first visible one on, a group box's caption, and nothing of a
// hidden control.
TEST_F(ViewPictureTest, ADialogIsPaintedInItsFrameWithItsVisibleControls) {
    using namespace Platform;
    constexpr int kTemplate = 4711, kLog = 10, kClose = 11, kHidden = 12;
    AddDialogTemplate(
        MainProgramHandle(),
        DialogTemplate{kTemplate,
                       "模型入库",
                       200,
                       120,
                       "MS Shell Dlg",
                       8,
                       {
                           {-1, ControlKind::GroupBox, "日志", {4, 4, 196, 80}},
                           {kLog, ControlKind::Edit, "", {10, 14, 190, 76}, true, true, ES_MULTILINE},
                           {kClose, ControlKind::Button, "关闭", {150, 90, 196, 104}},
                           {kHidden, ControlKind::Edit, "", {10, 90, 60, 104}, false},
                       }});
    SetResourceHandle(nullptr);
    CDialog dialog(kTemplate);
    ASSERT_TRUE(dialog.Create());
    dialog.ShowWindow(SW_SHOW);
    // The line ends are mixed on purpose: both "\r\n" and "\n" must split the text. Scrolling to
    // position 1 then makes the second line the first visible one.
    dialog.SetDlgItemText(kLog, "第一行\r\n第二行\n第三行");
    dialog.GetControl<CEdit>(kLog)->SetScrollPos(SB_VERT, 1);
    // The hidden control gets a text of its own, so that painting it by mistake would show up
    // among the texts below.
    dialog.SetDlgItemText(kHidden, "看不见");

    const CCanvas canvas = Sandbox::PaintWindowForPicture(dialog);
    const Rect client = dialog.GetClientRect();
    EXPECT_GT(canvas.Width(), client.Width());
    EXPECT_GT(canvas.Height(), client.Height() + 16) << "a caption bar above the client area";
    std::map<std::string, Rect> texts;
    // A text operation whose clip misses its rectangle puts nothing on the canvas, so it does not
    // count as shown.
    for (const CanvasOp& op : canvas.Operations())
        if (op.kind == CanvasOpKind::Text && !op.clip.Intersect(op.rect).IsEmpty())
            texts[op.text] = op.rect;
    for (const char* shown : {"模型入库", "日志", "第二行", "第三行", "关闭"})
        EXPECT_TRUE(texts.count(shown)) << shown;
    for (const char* hidden : {"第一行", "看不见"})
        EXPECT_FALSE(texts.count(hidden)) << hidden << " is scrolled away or hidden";
    // The border is as wide on the left, the right and the bottom; what remains of the height is
    // the caption bar with the border above it. A client area of 300 x 200 in a canvas of 306 x
    // 222 gives frame = 3 and top = 19.
    const int frame = (canvas.Width() - client.Width()) / 2, top = canvas.Height() - client.Height() - frame;
    const Rect outer = dialog.GetWindowRect();
    // Moves a control's window rectangle into the canvas by laying the dialog's top left corner on
    // (frame, top), where the client area starts. A control 10 pixels right of that corner lands
    // at x = frame + 10.
    auto inCanvas = [&](int id) {
        return dialog.GetDlgItem(id)->GetWindowRect().Offset(frame - outer.left, top - outer.top);
    };
    EXPECT_LT(texts["模型入库"].bottom, top) << "the title stands in the caption bar";
    // The + 1 lets the lines touch: the upper one's bottom may equal the lower one's top, but they
    // may not overlap.
    EXPECT_LT(texts["第二行"].bottom, texts["第三行"].top + 1) << "one line under the other";
    EXPECT_FALSE(inCanvas(kClose).Intersect(texts["关闭"]).IsEmpty()) << "the caption lies on its button";

    const RgbaImage pixels = canvas.Rasterise();
    EXPECT_NE(pixels.PixelAt(canvas.Width() / 2, top / 2), kColor3DFace) << "the caption bar's colour";
    const Rect log = inCanvas(kLog);
    EXPECT_EQ(pixels.PixelAt(log.left + 6, log.bottom - 6), RGB(255, 255, 255)) << "the edit's white field";
    dialog.DestroyWindow();
}

TEST_F(ViewPictureTest, LevelsOfDetailHaveFewerTrianglesAndGrowingDeviations) {
    Sandbox::GlbMesh sphere;
    const int rings = 50, sides = 100;
    // 51 rows of 100 vertices make 5,100, and 50 bands of 200 triangles make 10,000. At the two
    // poles a whole row falls on one point, so 200 of the triangles have practically no area; the
    // reader has to cope with them.
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s < sides; ++s) {
            const double polar = M_PI * r / rings, a = 2 * M_PI * s / sides;
            sphere.vertices.emplace_back(std::sin(polar) * std::cos(a), std::sin(polar) * std::sin(a),
                                         std::cos(polar));
        }
    for (std::uint32_t r = 0; r < rings; ++r)
        for (std::uint32_t s = 0; s < sides; ++s) {
            // The last side wraps to the first (99 is followed by 0), so the seam shares its
            // vertices and the surface is closed.
            const std::uint32_t n = (s + 1) % sides;
            sphere.triangles.push_back({r * sides + s, (r + 1) * sides + s, r * sides + n});
            sphere.triangles.push_back({r * sides + n, (r + 1) * sides + s, (r + 1) * sides + n});
        }
    const std::string path = temp / "sphere.glb";
    ASSERT_TRUE(Sandbox::WriteGlbFile(path, sphere));
    Sandbox::DrawModel model;
    ASSERT_TRUE(Sandbox::ReadDrawModelFile(path, model, &error)) << error;
    // Without this the loop below would pass on a model that has no levels at all.
    ASSERT_FALSE(model.levels.empty());
    // Despite its name this holds a number of indices, three per triangle. It starts at the full
    // model's and then follows each level, so every level must be strictly smaller than the one
    // before, whereas the deviation may stay equal.
    std::size_t triangles = model.parts[0].indexCount;
    double deviation = 0.0;
    for (const Sandbox::DrawLevel& level : model.levels) {
        EXPECT_LT(level.ranges[0].indexCount, triangles);
        EXPECT_GE(level.error, deviation);
        EXPECT_LT(level.error, 0.5) << "never coarser than half the sphere's size";
        // The levels are ranges of the model's one index list and share its vertices, so an index
        // past the vertex array would read beyond it. ASSERT stops at the first bad index instead
        // of reporting thousands.
        for (std::size_t i = 0; i < level.ranges[0].indexCount; ++i)
            ASSERT_LT(model.indices[level.ranges[0].firstIndex + i], model.vertices.size());
        triangles = level.ranges[0].indexCount;
        deviation = level.error;
    }

    // Seen from afar a coarse level draws, and the picture still shows the sphere where it is.
    std::string name;
    // Raised by its radius of 1, the sphere stands on the ground with its centre at the camera's
    // target, about 26 m from the eye.
    ASSERT_TRUE(scene.CreateInstance(path, Eigen::Affine3d(Eigen::Translation3d(0, 0, 1)).matrix(), name));
    ASSERT_TRUE(Sandbox::DrawViewPicture(scene, image, {}, &error)) << error;
    EXPECT_GT(AtPoint(scene, image, {0, 0, 1}).Distance(AtPoint(scene, image, {-8, -6, 0})), 60);
}

TEST_F(ViewPictureTest, BadInputFailsWithAReason) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    };
    std::string cubeBytes;
    ASSERT_TRUE(Sandbox::BuildGlb(Sandbox::MakeBoxMesh({0, 0, 0}, {1, 1, 1}), cubeBytes));
    std::string hostile = cubeBytes;
    // The position accessor's count raised far past its view: refused before anything is sized from it.
    const std::size_t at = hostile.find("\"count\":8");
    ASSERT_NE(at, std::string::npos);
    // The replacement is as long as what it replaces, so the lengths stored in the file stay right
    // and the count is the only thing wrong: nine positions of 12 bytes need 108 bytes where the
    // box's eight take 96.
    hostile.replace(at, 9, "\"count\":9");
    const std::vector<Case> cases = {
        {"empty", "", "too short"},
        {"text", "hello, this is not a model at all", "glTF"},
        {"truncated", cubeBytes.substr(0, cubeBytes.size() / 2), "truncated"},
        {"count past the view", hostile, "past"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new model for each case, so the check for empty vertices shows what this refusal left
        // behind.
        Sandbox::DrawModel model;
        std::string reason;
        EXPECT_FALSE(Sandbox::ReadDrawModel(c.bytes, model, &reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_TRUE(model.vertices.empty());
    }

    EXPECT_FALSE(Sandbox::DrawModelPicture(temp / "missing.glb", 100, 100, image, &error));
    EXPECT_NE(error.find("missing.glb"), std::string::npos) << error;
    EXPECT_FALSE(Sandbox::DrawModelPicture(cube, 0, 100, image, &error));
    // One past the largest side allowed, with the other side valid. The message checked next is
    // the one from this call.
    EXPECT_FALSE(Sandbox::DrawModelPicture(cube, 100, Sandbox::kMaxViewSide + 1, image, &error));
    EXPECT_NE(error.find("picture size"), std::string::npos) << error;
    // A picture that cannot be written leaves nothing behind.
    EXPECT_FALSE(Sandbox::DrawModelPictureToFile(cube, 50, 50, temp / "no/such/folder/x.png", &error));
}

} // namespace
