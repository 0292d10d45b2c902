// Whole conversions from fixture files: what reaches the glb, and failures that leave no file.
#include "import/ConvertModToGlb.h"

#include "import/SceneToGltf.h"
#include "sandbox/scene/GlbModel.h"
#include "tests/support/GltfTestSupport.h"
#include "tests/support/ModFileWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <sys/stat.h>

namespace {

using GltfTest::GlbFile;

// Meshes are keyed by name and a primitive names its index accessor by a string, so both lookups
// go through JSON objects, not arrays. Three indices make one triangle: an accessor count of 600
// adds 200. Summing over all primitives keeps the total independent of how the converter splits
// the model into meshes.
std::uint64_t TriangleCount(const GlbFile& glb) {
    std::uint64_t triangles = 0;
    for (const auto& [name, mesh] : glb.json["meshes"].items())
        for (const auto& primitive : mesh["primitives"])
            triangles +=
                glb.json["accessors"][primitive["indices"].get<std::string>()]["count"].get<std::uint64_t>() /
                3;
    return triangles;
}

class ConvertTest : public ::testing::Test {
protected:
    // Writes a fixture file into the workspace and returns its full path. The check is an EXPECT
    // because the fatal ASSERT macros need a function that returns void; after a failed write the
    // path is still returned.
    std::string Save(const std::string& name, const std::string& bytes) {
        std::string path = workspace.Path(name).string();
        EXPECT_TRUE(ModFixture::SaveFile(path, bytes));
        return path;
    }
    GltfTest::Workspace workspace;
};

TEST_F(ConvertTest, EveryFormatVersionConverts) {
    ModFixture::GridOptions grid;
    grid.triangles = 200;
    grid.materials = 3;
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The same grid under the older number: only the version field differs, so the two format B
    // cases must give equal results.
    ModFixture::FormatBFile b101 = ModFixture::MakeGridFormatB(grid);
    b101.version = 101;
    std::vector<Case> cases = {
        {"format B 102", ModFixture::WriteFormatB(ModFixture::MakeGridFormatB(grid))},
        {"format B 101", ModFixture::WriteFormatB(b101)},
        {"format A 103", ModFixture::WriteFormatA(ModFixture::MakeGridFormatA103(grid))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string mod = Save("model.mod", c.bytes);
        std::string glbPath = workspace.Path("model.glb").string();
        std::string error;
        ASSERT_TRUE(ConvertModToGlb(mod, glbPath, &error)) << error;
        GlbFile glb;
        ASSERT_TRUE(GltfTest::ReadGlb(glbPath, glb));
        // The header must name glTF binary version 1, and its length field must equal the real
        // size of the file, or a reader would cut the data short or run past it.
        EXPECT_EQ(glb.version, 1u);
        EXPECT_EQ(glb.length, glb.bytes.size());
        EXPECT_EQ(TriangleCount(glb), 200u);
        EXPECT_EQ(glb.json["materials"].size(), 3u);
        // Both stacks are shared by all conversions in the process, so an entry left behind would
        // colour or move the next model.
        EXPECT_TRUE(CStackColor::Shared().Empty());
        EXPECT_TRUE(CStackTransform16::Shared().Empty());
    }
}

TEST_F(ConvertTest, FormatBWithoutRegisteredMaterialsUsesTheDefaultColour) {
    ModFixture::GridOptions grid;
    grid.triangles = 8;
    ModFixture::FormatBFile file = ModFixture::MakeGridFormatB(grid);
    for (auto& group : file.root.groups)
        group.front.present = group.back.present = false; // nothing registered: material id 0 is unknown
    std::string mod = Save("plain.mod", ModFixture::WriteFormatB(file));
    std::string glbPath = workspace.Path("plain.glb").string();
    ASSERT_TRUE(ConvertModToGlb(mod, glbPath));
    GlbFile glb;
    ASSERT_TRUE(GltfTest::ReadGlb(glbPath, glb));
    ASSERT_EQ(glb.json["materials"].size(), 1u);
    // Materials are keyed by name and the fallback's name spells out its colour, so finding the
    // key also checks the colour.
    EXPECT_TRUE(glb.json["materials"].contains("CM(200,200,200,255)"));
}

// Spoils one coordinate of one vertex and leaves the rest of the grid valid, so the odd value is
// the sole reason for a mesh to be dropped. The at() calls throw if the grid has no group or fewer
// than two vertices.
std::string NonFinite(const ModFixture::GridOptions& grid, double value) {
    ModFixture::FormatBFile file = ModFixture::MakeGridFormatB(grid);
    file.root.groups.at(0).vertices.at(1).y = value;
    return ModFixture::WriteFormatB(file);
}

TEST_F(ConvertTest, FailuresLeaveNoFileAndSayWhy) {
    ModFixture::GridOptions grid;
    std::string good = ModFixture::WriteFormatB(ModFixture::MakeGridFormatB(grid));
    // The first two cases fail on the input. The third uses the good model, so its failure has to
    // come from the output path, whose folder does not exist.
    struct Case {
        const char* what;
        std::string modBytes;
        std::string glbName;
    } cases[] = {
        {"truncated model", good.substr(0, good.size() / 2), "out.glb"},
        {"not a model", "hello world, this is text", "out.glb"},
        {"unwritable output folder", good, "missing-folder/out.glb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string mod = Save("bad.mod", c.modBytes);
        std::string glbPath = workspace.Path(c.glbName).string();
        std::string error;
        EXPECT_FALSE(ConvertModToGlb(mod, glbPath, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(std::filesystem::exists(glbPath));
        // Looks for temporary files left in the workspace root itself; subfolders are not
        // searched.
        for (const auto& entry : std::filesystem::directory_iterator(workspace.root))
            EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }
    // An existing glb survives a failed conversion unchanged.
    std::string existing = workspace.Path("keep.glb").string();
    GltfTest::WriteFile(existing, "previous contents");
    // The error argument is omitted here, so a failure must also work for a caller that does not
    // ask for the reason.
    EXPECT_FALSE(ConvertModToGlb(Save("bad.mod", "junk"), existing));
    EXPECT_EQ(GltfTest::ReadFile(existing), "previous contents");
}

// A mesh with a position that is no finite number is left out of the glb (as any mesh that cannot be
// converted under its transform): the host refuses files with such positions (found by fuzzing).
TEST_F(ConvertTest, PositionsThatAreNoFiniteNumbersNeverReachTheGlb) {
    ModFixture::GridOptions grid;
    for (double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(value);
        const std::string mod = Save("odd.mod", NonFinite(grid, value));
        const std::string glbPath = workspace.Path("odd.glb").string();
        std::string error;
        // The conversion still counts as a success. What remains must be a well-formed glb that
        // the host's reader accepts, with nothing in it.
        ASSERT_TRUE(ConvertModToGlb(mod, glbPath, &error)) << error;
        Sandbox::GlbModel model;
        EXPECT_TRUE(Sandbox::ReadGlbFile(glbPath, model, &error)) << error;
        EXPECT_TRUE(model.Empty());
    }
}

TEST_F(ConvertTest, ProgressEndsDone) {
    ModFixture::GridOptions grid;
    grid.triangles = 1000;
    std::string mod = Save("p.mod", ModFixture::WriteFormatB(ModFixture::MakeGridFormatB(grid)));
    ConversionProgress progress;
    // Passes null for the error and asks for progress alone, so the two optional outputs are
    // independent of each other. The values are read after the call has returned, so these are the
    // final ones.
    ASSERT_TRUE(ConvertModToGlb(mod, workspace.Path("p.glb").string(), nullptr, &progress));
    EXPECT_EQ(progress.stage.load(), StageDone);
    EXPECT_DOUBLE_EQ(progress.fraction.load(), 1.0);
}

} // namespace
