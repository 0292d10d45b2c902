// Pictures of the view: what each pixel shows, highlights, overlays on top, and the picture file.
#include "sandbox/scene/GlbWriter.h"
#include "sandbox/scene/Render.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Eigen::Vector2d;
using Eigen::Vector3d;

// Renders a small scene into an image and compares single pixels with the expected colours. The
// fixture places one cube as an instance in the middle and two as committed objects at x = 6 and x
// = -6, with the right one highlighted, seen from the south and from above. Tests fill the shared
// image through RenderView and then read it with At, which projects a scene point to its pixel. So
// a render has to come before any At call.
struct Rgb {
    int r, g, b;
};

class SceneRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string cube = (folder / "cube.glb").string();
        // The front face lies at y = -1 and spans z from 0 to 2, so (0, -1, 1) is its middle. The
        // tests probe that point, shifted by 6 for the house and the shed.
        ASSERT_TRUE(Sandbox::WriteGlbFile(cube, Sandbox::MakeBoxMesh({-1, -1, 0}, {1, 1, 2})));
        std::string name;
        ASSERT_TRUE(scene.CreateInstance(cube, Eigen::Matrix4d::Identity(), name));
        ASSERT_TRUE(scene.AddCommittedObject(5, "house", cube,
                                             Eigen::Affine3d(Eigen::Translation3d(6, 0, 0)).matrix()));
        ASSERT_TRUE(scene.AddCommittedObject(6, "shed", cube,
                                             Eigen::Affine3d(Eigen::Translation3d(-6, 0, 0)).matrix()));
        ASSERT_TRUE(scene.Highlight(5));
        Sandbox::Camera camera;
        camera.eye = {0, -20, 8};
        camera.target = {0, 0, 1};
        ASSERT_TRUE(scene.SetCamera(camera));
        ASSERT_TRUE(scene.SetViewSize(160, 90));
    }

    // Projection uses the scene's view size of 160 by 90, so this overload fits only an image
    // rendered at that size.
    Rgb At(const Vector3d& point) const {
        Vector2d pixel;
        EXPECT_TRUE(scene.ProjectToScreen(point, pixel));
        return At(static_cast<int>(pixel.x()), static_cast<int>(pixel.y()));
    }
    Rgb At(int x, int y) const {
        // Four bytes per pixel, rows stored from the top; the fourth byte is not read. The pixel
        // must lie inside the image.
        const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
        return {p[0], p[1], p[2]};
    }

    // Has to stay above folder, which is initialised from it.
    TestSupport::TempFolder temp{"sbscene-render"};
    fs::path folder = temp.Path();
    Sandbox::Scene scene;
    Platform::Image image;
};

TEST_F(SceneRenderTest, EachPixelShowsWhatAPickThereHits) {
    ASSERT_TRUE(Sandbox::RenderView(scene, image));
    ASSERT_EQ(image.width, 160);
    ASSERT_EQ(image.height, 90);
    const Sandbox::RenderColours colours;

    const Rgb sky = At(80, 1);
    EXPECT_EQ(sky.r, colours.sky[0]);
    EXPECT_EQ(sky.b, colours.sky[2]);
    // Shaded surfaces keep their hue: each channel is the same fraction (at least a half) of the base.
    auto hasHue = [](Rgb seen, const std::uint8_t* base) {
        // Red gives the shade and the other channels must follow it. A base of 200, 100, 50 seen
        // as 120, 60, 30 gives 0.6 and passes; the margin of 2 absorbs rounding. The base needs a
        // red value above zero.
        const double shade = seen.r / static_cast<double>(base[0]);
        return shade >= 0.45 && shade <= 1.0 && std::abs(seen.g - base[1] * shade) <= 2.0 &&
               std::abs(seen.b - base[2] * shade) <= 2.0;
    };
    EXPECT_TRUE(hasHue(At(Vector3d(0, -1, 1)), colours.instance));
    EXPECT_TRUE(hasHue(At(Vector3d(6, -1, 1)), colours.highlighted));
    EXPECT_TRUE(hasHue(At(Vector3d(-6, -1, 1)), colours.committed));
    // A free spot between the cube, which ends at x = 1, and the house, which starts at x = 5. The
    // pixel may fall on a grid line, so both colours count.
    const Rgb ground = At(Vector3d(3, -5, 0));
    EXPECT_TRUE(hasHue(ground, colours.ground) || hasHue(ground, colours.groundLine));

    // Rendering at another size keeps the view: the cube is still in the middle.
    Sandbox::RenderOptions large;
    large.width = 320;
    large.height = 180;
    ASSERT_TRUE(Sandbox::RenderView(scene, image, large));
    ASSERT_EQ(image.width, 320);
    Vector2d pixel;
    ASSERT_TRUE(scene.ProjectToScreen({0, -1, 1}, pixel));
    // ProjectToScreen still answers for the 160 by 90 view, so its pixels are doubled for the 320
    // by 180 image.
    EXPECT_TRUE(
        hasHue(At(static_cast<int>(pixel.x() * 2), static_cast<int>(pixel.y() * 2)), colours.instance));
}

TEST_F(SceneRenderTest, ShownOverlaysAreDrawnOnTopAndClippedAtTheNearPlane) {
    Sandbox::OverlayStore& overlays = scene.Overlays();
    const Platform::GUID redStyle = Platform::CreateGuid(), blueStyle = Platform::CreateGuid();
    Sandbox::LineStyle red;
    // Red itself keeps its default, which the test expects to be 255.
    red.green = red.blue = 0;
    red.width = 3;
    Sandbox::LineStyle blue;
    blue.red = blue.green = 0;
    blue.blue = 255;
    overlays.DefineLineStyle(redStyle, red);
    overlays.DefineLineStyle(blueStyle, blue);

    // A red line right through the cube, drawn over it.
    const Platform::GUID band = Platform::CreateGuid();
    ASSERT_TRUE(overlays.SetCurrentLineStyle(redStyle));
    // Showing an overlay also makes it the current one, which is where AddOverlayLines puts its
    // lines.
    overlays.ShowOverlay(band);
    ASSERT_TRUE(overlays.AddOverlayLines({{-3, -1, 1}, {3, -1, 1}}));
    // A blue line that starts behind the eye and ends in front of the shed.
    const Platform::GUID ray = Platform::CreateGuid();
    ASSERT_TRUE(overlays.SetCurrentLineStyle(blueStyle));
    overlays.ShowOverlay(ray);
    // The eye is at y = -20, so the start at y = -40 has no valid projection and the line must be
    // cut before it is projected. It ends half a unit before the shed's front face.
    ASSERT_TRUE(overlays.AddOverlayLines({{-6, -40, 1}, {-6, -1.5, 1}}));
    // A hidden overlay over the house is not drawn.
    const Platform::GUID hidden = Platform::CreateGuid();
    // AddLinesTo names its overlay directly and does not show it.
    ASSERT_TRUE(overlays.AddLinesTo(hidden, {{4, -1, 1}, {8, -1, 1}}));

    ASSERT_TRUE(Sandbox::RenderView(scene, image));
    const Rgb onCube = At(Vector3d(0, -1, 1));
    EXPECT_EQ(onCube.r, 255);
    EXPECT_EQ(onCube.g, 0);
    const Rgb onShed = At(Vector3d(-6, -1.5, 1));
    EXPECT_EQ(onShed.b, 255);
    EXPECT_EQ(onShed.r, 0);
    const Rgb onHouse = At(Vector3d(6, -1, 1));
    // Both styles have no green, so any green here means the house itself is seen.
    EXPECT_NE(onHouse.g, 0);

    Sandbox::RenderOptions plain;
    plain.overlays = false;
    ASSERT_TRUE(Sandbox::RenderView(scene, image, plain));
    EXPECT_NE(At(Vector3d(0, -1, 1)).g, 0);
}

TEST_F(SceneRenderTest, WritesThePictureFile) {
    const std::string path = (folder / "view.png").string();
    std::string error;
    // Default options take the scene's view size, which the file read back confirms.
    ASSERT_TRUE(Sandbox::RenderViewToFile(scene, path, {}, &error)) << error;
    Platform::Image read;
    ASSERT_TRUE(Platform::LoadPicture(path, read, &error)) << error;
    EXPECT_EQ(read.width, 160);
    EXPECT_EQ(read.height, 90);

    Sandbox::RenderOptions huge;
    huge.width = 100000;
    EXPECT_FALSE(Sandbox::RenderViewToFile(scene, (folder / "huge.png").string(), huge, &error));
    // A refused size must not leave an empty or partial file behind.
    EXPECT_FALSE(fs::exists(folder / "huge.png"));
}

} // namespace
