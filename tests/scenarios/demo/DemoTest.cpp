// "modelmanager demo" run once on a new workspace: its exit code and account, the library, placed
// and committed counts of its summary, and what its pictures show where the houses stand.
#include "sandbox/scene/Scene.h"
#include "sandbox/store/Workspace.h"

#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "tests/support/PictureProbe.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace {

using TestSupport::At;
using TestSupport::Rgb;

class DemoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new TestSupport::TempFolder("kv-demo-test");
        workspace = folder->Path() + "/day";
        const std::string command = std::string(KV_MODELMANAGER) + " demo --workspace '" + workspace +
                                    "' > '" + folder->Path() + "/account.txt' 2> '" + folder->Path() +
                                    "/errors.txt'";
        exitCode = std::system(command.c_str());
        Platform::ReadWholeFile(folder->Path() + "/account.txt", account);
    }
    static void TearDownTestSuite() { delete folder; }

    static Platform::Image Picture(const std::string& name) {
        Platform::Image image;
        std::string error;
        EXPECT_TRUE(Platform::LoadPicture(workspace + "/pictures/" + name, image, &error)) << error;
        return image;
    }

    // The pixel where a scene point lies in the pictures, whose camera the demo's script sets.
    static Eigen::Vector2d Pixel(const Eigen::Vector3d& point) {
        Sandbox::Scene scene;
        Sandbox::Camera camera;
        camera.eye = {-38, -82, 52};
        camera.target = {0, 2, 3};
        camera.fovYDegrees = 45;
        EXPECT_TRUE(scene.SetCamera(camera));
        Eigen::Vector2d pixel;
        EXPECT_TRUE(scene.ProjectToScreen(point, pixel));
        return pixel;
    }

    static TestSupport::TempFolder* folder;
    static std::string workspace, account;
    static int exitCode;
};

TestSupport::TempFolder* DemoTest::folder = nullptr;
std::string DemoTest::workspace, DemoTest::account;
int DemoTest::exitCode = -1;

TEST_F(DemoTest, TheDayPassesAndItsSummaryCountsWhatWasDone) {
    ASSERT_EQ(exitCode, 0) << account;
    struct Case {
        const char* line;
    } cases[] = {
        {"library items: 3"},
        {"models placed in the view: 19"},
        {"objects committed: 15, deleted: 1, in the scene library now: 14"},
        {"every step gave what it should"},
        {"3 object(s) committed on \"模型配景/住宅区\""},
        {"library item 1 \"砖房\" added in \"建筑/住宅\""},
    };
    for (const Case& c : cases)
        EXPECT_NE(account.find(c.line), std::string::npos) << c.line << "\n" << account;
    // Every step of the script is told.
    const std::regex step("\n[0-9]+\\. ");
    EXPECT_EQ(
        std::distance(std::sregex_iterator(account.begin(), account.end(), step), std::sregex_iterator()),
        14);
    EXPECT_TRUE(Platform::IsRegularFile(workspace + "/scenario.log"));
}

TEST_F(DemoTest, PicturesShowTheHousesWhereTheyStandAndGroundElsewhere) {
    ASSERT_EQ(exitCode, 0) << account;
    const Platform::Image empty = Picture("0-empty.png"), placed = Picture("1-placed.png"),
                          committed = Picture("3-committed.png");
    ASSERT_EQ(empty.width, 1280);
    ASSERT_EQ(placed.width, 1280);
    // The three houses' walls, half way up their south sides.
    for (double x : {-30.0, -14.0, 2.0}) {
        SCOPED_TRACE(x);
        const Eigen::Vector2d p = Pixel({x, -23.0, 1.5});
        const int px = static_cast<int>(p.x()), py = static_cast<int>(p.y());
        EXPECT_GT(At(placed, px, py).Distance(At(empty, px, py)), 60);
        EXPECT_GT(At(committed, px, py).Distance(At(empty, px, py)), 60);
    }
    // A far corner shows the same ground in every picture.
    EXPECT_LT(At(placed, 1270, 700).Distance(At(empty, 1270, 700)), 6);
    EXPECT_LT(At(committed, 1270, 700).Distance(At(empty, 1270, 700)), 6);
    const Rgb ground = At(empty, 1270, 700);
    EXPECT_GT(ground.g, ground.r) << "the ground is green";
}

TEST_F(DemoTest, TheLibrarysItemsHaveThePicturesTheHostDrew) {
    ASSERT_EQ(exitCode, 0) << account;
    Sandbox::Workspace opened;
    std::string error;
    ASSERT_TRUE(opened.Open(workspace, &error)) << error;
    const auto items = opened.Items().AllItems();
    ASSERT_EQ(items.size(), 3u);
    // The default picture is a PNG; the pictures "自动生成预览图" draws are JPEG.
    for (const Sandbox::ItemRecord& item : items) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(Platform::PictureFormatFromPath(item.picture), Platform::PictureFormat::Jpeg);
        Platform::Image picture;
        EXPECT_TRUE(Platform::LoadPicture(opened.Items().StoredPicturePath(item.id), picture, &error))
            << error;
        EXPECT_EQ(picture.width, 256);
    }
}

TEST_F(DemoTest, TheContactSheetShowsTheHousesTextureColours) {
    ASSERT_EQ(exitCode, 0) << account;
    const Platform::Image sheet = Picture("library-models.png");
    ASSERT_GE(sheet.width, 3 * 256);
    // The first cell is the house. Its walls' material is white under the brick texture, so brick red
    // on the walls comes from the texture alone; the roof's red (green a quarter of red or less) and
    // the door's brown do not count.
    int brick = 0;
    for (int y = 8; y < 8 + 256; ++y)
        for (int x = 8; x < 8 + 256; ++x) {
            const Rgb c = At(sheet, x, y);
            brick += c.r > c.g + 40 && c.g * 3 > c.r && c.b < c.g;
        }
    EXPECT_GT(brick, 1000);
}

} // namespace
