// "modelmanager demo" run once on a new workspace: its exit code and account, the library, placed
// and committed counts of its summary, and what its pictures show where the houses stand.
#include "sandbox/render/ViewPicture.h"
#include "sandbox/scene/Scene.h"
#include "sandbox/store/Workspace.h"

#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "tests/support/PictureProbe.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <algorithm>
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

// The committed objects look as the placed models did: the picture of the commit shows the commit
// dialog over the view as the commit ends, its bar filled to the end.
TEST_F(DemoTest, ThePictureOfTheCommitShowsWhatTheCommitChanged) {
    ASSERT_EQ(exitCode, 0) << account;
    const Platform::Image edited = Picture("2-edited.png"), committed = Picture("3-committed.png");
    ASSERT_EQ(committed.width, edited.width);
    ASSERT_EQ(committed.height, edited.height);
    int changed = 0;
    for (int y = 0; y < edited.height; ++y)
        for (int x = 0; x < edited.width; ++x)
            changed += At(committed, x, y).Distance(At(edited, x, y)) > 60;
    EXPECT_GT(changed, edited.width * edited.height / 20) << "the picture of the commit is that of the edits";

    // The bar's row is the one with the most pixels of its filled or its empty colour; at its end it
    // holds none of the empty colour.
    const Rgb filled{128, 128, 255}, empty{235, 235, 235};
    int barRow = -1, most = 0, filledPixels = 0, emptyPixels = 0;
    for (int y = 0; y < committed.height; ++y) {
        int onBar = 0, off = 0;
        for (int x = 0; x < committed.width; ++x) {
            onBar += At(committed, x, y).Distance(filled) == 0;
            off += At(committed, x, y).Distance(empty) == 0;
        }
        if (onBar + off > most)
            most = onBar + off, barRow = y, filledPixels = onBar, emptyPixels = off;
    }
    ASSERT_GT(most, 200) << "no progress bar in the picture";
    EXPECT_EQ(emptyPixels, 0) << "the bar stands short of its end in row " << barRow << ", " << filledPixels
                              << " pixels filled";
}

// Each picture shows what its step is about: the house marked for deletion is clear of the tip, and
// every imported lamp stands in sight, its dark pole drawn where it projects.
TEST_F(DemoTest, NeitherTheTipNorAHouseHidesWhatAPictureShows) {
    ASSERT_EQ(exitCode, 0) << account;
    auto projectedBox = [](const Eigen::Vector3d& low, const Eigen::Vector3d& high) {
        Eigen::AlignedBox2d box;
        for (int corner = 0; corner < 8; ++corner)
            box.extend(Pixel({corner & 1 ? high.x() : low.x(), corner & 2 ? high.y() : low.y(),
                              corner & 4 ? high.z() : low.z()}));
        return box;
    };
    // The middle house, turned by 30 degrees and scaled by 1.3 about its place (-14, -20).
    const Platform::Image marked = Picture("3-marked-for-deletion.png");
    const Eigen::AlignedBox2d house = projectedBox({-23.2, -28.7, 0}, {-4.8, -11.3, 6.5});
    const Rgb tip{255, 255, 175};
    int tipPixels = 0;
    for (int y = static_cast<int>(house.min().y()); y <= static_cast<int>(house.max().y()); ++y)
        for (int x = static_cast<int>(house.min().x()); x <= static_cast<int>(house.max().x()); ++x)
            tipPixels += At(marked, x, y).Distance(tip) == 0;
    EXPECT_EQ(tipPixels, 0) << "the tip lies over the marked house";

    // The lamps as the import placed them, from the whole log: each pole is at its model's origin.
    std::string log;
    ASSERT_TRUE(Platform::ReadWholeFile(workspace + "/scenario.log", log));
    const std::size_t import = log.find("导入模型布置信息绘制到图面");
    ASSERT_NE(import, std::string::npos);
    const std::regex placed("model placed [^ ]+ at \\(([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\\)");
    const Platform::Image lamps = Picture("4-lamps-imported.png");
    int seen = 0;
    for (auto it = std::sregex_iterator(log.begin() + static_cast<std::ptrdiff_t>(import), log.end(), placed);
         it != std::sregex_iterator(); ++it, ++seen) {
        const Eigen::Vector3d foot(std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]));
        SCOPED_TRACE(seen);
        // The foot of the pole, which a house in front hides first.
        const Eigen::Vector2d bottom = Pixel(foot), top = Pixel(foot + Eigen::Vector3d(0, 0, 1.5));
        int dark = 0;
        for (int y = static_cast<int>(top.y()); y <= static_cast<int>(bottom.y()); ++y)
            for (int x = static_cast<int>(bottom.x()) - 3; x <= static_cast<int>(bottom.x()) + 3; ++x) {
                const Rgb c = At(lamps, x, y);
                // The pole's dark blue grey; the roof's and the door's dark shades are red or brown.
                dark += std::max({c.r, c.g, c.b}) < 80 && c.b > c.r;
            }
        EXPECT_GT(dark, 8) << "the pole at " << foot.transpose() << " is out of sight";
    }
    EXPECT_EQ(seen, 4);
}

// In a large picture of the house the walls' top edges would show through a roof that lies below
// them as light lines across it: a light pixel with roof above and below it.
TEST_F(DemoTest, NoWallShowsThroughTheHousesRoofInALargePicture) {
    ASSERT_EQ(exitCode, 0) << account;
    Sandbox::Workspace opened;
    std::string error;
    ASSERT_TRUE(opened.Open(workspace, &error)) << error;
    std::string house;
    for (const Sandbox::ItemRecord& item : opened.Items().AllItems())
        if (item.name == "砖房")
            house = opened.Items().StoredModelPath(item.id);
    ASSERT_FALSE(house.empty());
    Platform::Image image;
    ASSERT_TRUE(Sandbox::DrawModelPicture(house, 2400, 1800, image, &error)) << error;
    auto roof = [](const Rgb& c) { return c.r > 100 && c.r > 3 * c.g && c.r > 3 * c.b; };
    int roofPixels = 0, lines = 0;
    for (int y = 3; y < image.height - 3; ++y)
        for (int x = 0; x < image.width; ++x) {
            const Rgb c = At(image, x, y);
            roofPixels += roof(c);
            lines +=
                std::min({c.r, c.g, c.b}) > 140 && roof(At(image, x, y - 3)) && roof(At(image, x, y + 3));
        }
    EXPECT_GT(roofPixels, 100000) << "the picture shows the roof";
    EXPECT_EQ(lines, 0);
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
