// The glb parse cache: one parse per unchanged file, a new parse for a changed one, failures not kept.
#include "sandbox/scene/GlbCache.h"
#include "sandbox/scene/GlbWriter.h"
#include "sandbox/scene/Scene.h"

#include "platform/FileSystem.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class GlbCacheTest : public ::testing::Test {
protected:
    void SetUp() override { path = (folder / "model.glb").string(); }

    // Writes a box of the given height and moves the file's time on, so that the change is seen
    // whatever the file system's time resolution.
    void WriteBox(float height) {
        const bool existed = fs::exists(path);
        const auto before = existed ? fs::last_write_time(path) : fs::file_time_type();
        std::string error;
        ASSERT_TRUE(Sandbox::WriteGlbFile(path, Sandbox::MakeBoxMesh({0, 0, 0}, {1, 1, height}), &error))
            << error;
        if (existed)
            fs::last_write_time(path, before + std::chrono::seconds(2));
    }

    TestSupport::TempFolder temp{"sbscene-cache"};
    fs::path folder = temp.Path();
    std::string path;
};

TEST_F(GlbCacheTest, ParsesAnUnchangedFileOnce) {
    WriteBox(2);
    Sandbox::GlbCache cache;
    std::shared_ptr<const Sandbox::GlbModel> first, second;
    ASSERT_TRUE(cache.Load(path, first));
    // The same file under another spelling of its path is the same entry.
    ASSERT_TRUE(cache.Load((folder / "." / "model.glb").string(), second));
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(cache.Size(), 1u);
}

TEST_F(GlbCacheTest, ParsesAChangedFileAgainAndOldInstancesKeepTheirModel) {
    WriteBox(2);
    Sandbox::Scene scene;
    std::string before, after, error;
    ASSERT_TRUE(scene.CreateInstance(path, Eigen::Matrix4d::Identity(), before, &error)) << error;
    WriteBox(5);
    ASSERT_TRUE(scene.CreateInstance(path, Eigen::Matrix4d::Identity(), after, &error)) << error;

    Eigen::Vector3d min, max;
    ASSERT_TRUE(scene.InstanceExtent(before, min, max));
    EXPECT_DOUBLE_EQ(max.z(), 2);
    ASSERT_TRUE(scene.InstanceExtent(after, min, max));
    EXPECT_DOUBLE_EQ(max.z(), 5);
}

// A file rewritten within one tick of the file system's clock keeps its time; a change of size still
// shows that it is another file.
TEST_F(GlbCacheTest, AFileRewrittenWithAnotherSizeInTheSameTimeTickIsParsedAgain) {
    WriteBox(2);
    Sandbox::GlbCache cache;
    std::shared_ptr<const Sandbox::GlbModel> before, after;
    ASSERT_TRUE(cache.Load(path, before));
    const fs::file_time_type time = fs::last_write_time(path);
    const std::uintmax_t size = fs::file_size(path);

    // A taller box with a second one on top: more vertices, so more bytes.
    Sandbox::GlbMesh mesh = Sandbox::MakeBoxMesh({0, 0, 0}, {1, 1, 4});
    const Sandbox::GlbMesh top = Sandbox::MakeBoxMesh({0.25f, 0.25f, 4}, {0.75f, 0.75f, 5});
    for (const auto& t : top.triangles)
        mesh.triangles.push_back({t[0] + 8, t[1] + 8, t[2] + 8});
    mesh.vertices.insert(mesh.vertices.end(), top.vertices.begin(), top.vertices.end());
    std::string error;
    ASSERT_TRUE(Sandbox::WriteGlbFile(path, mesh, &error)) << error;
    fs::last_write_time(path, time);
    ASSERT_EQ(fs::last_write_time(path), time);
    ASSERT_NE(fs::file_size(path), size);

    ASSERT_TRUE(cache.Load(path, after, &error)) << error;
    EXPECT_NE(after.get(), before.get());
    EXPECT_DOUBLE_EQ(after->bounds.max().z(), 5);
    EXPECT_DOUBLE_EQ(before->bounds.max().z(), 2) << "the model handed out before stays as it was";
}

TEST_F(GlbCacheTest, KeepsNoFailureAndReadsTheFileOnceItIsMended) {
    Sandbox::GlbCache cache;
    std::shared_ptr<const Sandbox::GlbModel> model;
    std::string error;
    EXPECT_FALSE(cache.Load(path, model, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;

    ASSERT_TRUE(Platform::WriteFileAtomically(path, "glTF but not really"));
    EXPECT_FALSE(cache.Load(path, model, &error));
    EXPECT_NE(error.find("model.glb"), std::string::npos) << error; // the reason names the file
    EXPECT_EQ(cache.Size(), 0u);

    WriteBox(3);
    ASSERT_TRUE(cache.Load(path, model, &error)) << error;
    EXPECT_DOUBLE_EQ(model->bounds.max().z(), 3);
}

TEST_F(GlbCacheTest, DropsEntriesNoInstanceHoldsOnceItGrows) {
    WriteBox(1);
    Sandbox::GlbCache cache;
    std::shared_ptr<const Sandbox::GlbModel> held;
    ASSERT_TRUE(cache.Load(path, held));
    // Every download is a fresh copy under a new name; without trimming each would stay for good.
    for (std::size_t i = 0; i < Sandbox::GlbCache::kSoftLimit + 10; ++i) {
        const std::string copy = (folder / ("copy" + std::to_string(i) + ".glb")).string();
        fs::copy_file(path, copy);
        std::shared_ptr<const Sandbox::GlbModel> model;
        ASSERT_TRUE(cache.Load(copy, model));
    }
    EXPECT_LE(cache.Size(), Sandbox::GlbCache::kSoftLimit + 1);
    std::shared_ptr<const Sandbox::GlbModel> again;
    ASSERT_TRUE(cache.Load(path, again));
    EXPECT_EQ(again.get(), held.get()); // the held entry survived the trimming
}

} // namespace
