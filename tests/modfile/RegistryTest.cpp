// The model file registry: file indices, first-wins material registration and group names.
#include "modfile/ModelFileManager.h"

#include <gtest/gtest.h>

namespace {

// The registry is a single shared object, so indices given by an earlier test would still be
// there. The reset makes the numbers below independent of the test order.
TEST(ModelFileManager, IndicesAreGivenPerPathAndStartAtOneAfterReset) {
    CModelFileManager& registry = CModelFileManager::Shared();
    registry.Reset();
    EXPECT_EQ(registry.GetFileIndex("/models/a.mod"), 1);
    EXPECT_EQ(registry.GetFileIndex("/models/a.mod"), 1);
    EXPECT_EQ(registry.GetFileIndex("/models/b.mod"), 2);
    EXPECT_EQ(registry.GetFileIndex("/models/A.mod"), 3); // paths compare byte for byte
    // b.mod had index 2 and now gets 1, so an index must not be kept across a reset.
    registry.Reset();
    EXPECT_EQ(registry.GetFileIndex("/models/b.mod"), 1);
}

TEST(ModelFileManager, FirstRegistrationWins) {
    CModelFileManager& registry = CModelFileManager::Shared();
    registry.Reset();
    ModelMaterial first, second, found;
    // Both materials share id 23 and differ in name, so the name found later tells which
    // registration was kept.
    first.id = second.id = 23;
    first.name = "Brick";
    second.name = "Glass";
    // The nested material checks that sub-materials are stored along with their parent, not just
    // the top level.
    first.subMaterials.resize(2);
    first.subMaterials[1].name = "Inner";

    EXPECT_FALSE(registry.RegisterMaterial(1, first)); // no such file yet
    const std::int32_t index = registry.GetFileIndex("m.mod");
    EXPECT_TRUE(registry.RegisterMaterial(index, first));
    EXPECT_FALSE(registry.RegisterMaterial(index, second));
    ASSERT_TRUE(registry.FindMaterial(index, 23, found));
    EXPECT_EQ(found.name, "Brick");
    ASSERT_EQ(found.subMaterials.size(), 2u);
    EXPECT_EQ(found.subMaterials[1].name, "Inner");
    EXPECT_FALSE(registry.FindMaterial(index, 24, found));
    EXPECT_FALSE(registry.FindMaterial(index + 1, 23, found));

    // A reset drops the materials too: the same index and id that were found above now miss.
    registry.Reset();
    EXPECT_FALSE(registry.FindMaterial(index, 23, found));
}

TEST(ModelFileManager, GroupNamesKeepOnlyTheLow32BitsOfTheId) {
    EXPECT_EQ(CModelFileManager::MakeGroupName(1, 5), "3dsms[1][5]");
    // 2^32 + 5 is 4294967301, whose low 32 bits are 5. Ids that differ by a multiple of 2^32
    // therefore share one group name.
    EXPECT_EQ(CModelFileManager::MakeGroupName(1, (1ull << 32) + 5), "3dsms[1][5]");
    // The index is printed signed and the id unsigned, so 0xFFFFFFFF becomes 4294967295 and not
    // -1.
    EXPECT_EQ(CModelFileManager::MakeGroupName(-2, 0xFFFFFFFFull), "3dsms[-2][4294967295]");

    std::int32_t index = 0;
    std::uint64_t id = 0;
    // Text after the second closing bracket is ignored, which lets a suffixed name parse back to
    // its index and id.
    ASSERT_TRUE(CModelFileManager::ParseGroupName(CModelFileManager::MakeGroupName(1, 23) + "_MaterialGroup",
                                                  index, id));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(id, 23u);
}

TEST(ModelFileManager, ParseGroupNameAcceptsExactlyTwoBracketedParts) {
    struct Case {
        const char* name;
        bool ok;
        std::int32_t index;
        std::uint64_t id;
    };
    const Case cases[] = {
        {"3dsms[1][23]_MaterialGroup", true, 1, 23},
        {"3dsms[12][4294967295]_FrontFaceMaterialGroup", true, 12, 4294967295ull},
        {"3dsms[-3][7]", true, -3, 7},
        {"Default", false, 0, 0},
        {"3dsms", false, 0, 0},
        {"3dsms[", false, 0, 0},
        {"3dsms[1]", false, 0, 0},
        {"3dsms[1][", false, 0, 0},
        {"3dsms[1][2][3]", false, 0, 0},
        {"3dsm[1][2]", false, 0, 0},
    };
    for (const Case& c : cases) {
        // 99 matches no expected value, so a parse that answers true without writing its outputs
        // is caught. After a refusal the outputs are not compared.
        std::int32_t index = 99;
        std::uint64_t id = 99;
        EXPECT_EQ(CModelFileManager::ParseGroupName(c.name, index, id), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(index, c.index) << c.name;
            EXPECT_EQ(id, c.id) << c.name;
        }
    }
}

} // namespace
