// Malformed model files: truncations, hostile counts, bad indices, strings past the end, deep
// nesting. Every one must fail with a reason, quickly and without sizing memory from a count.
#include "modfile/ModelFileReader.h"
#include "tests/modfile/Fixtures.h"
#include "tests/modfile/TestHelpers.h"
#include "tests/support/HostileInputs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

using namespace ModTest;
using namespace ModFixture;

// A read of a file of a few kilobytes may allocate a few kilobytes at a time, never megabytes.
constexpr std::size_t smallFileAllocationLimit = 1u << 20;

// The bytes are a complete serialised file, and the name tells which one broke when a check fails.
struct Fixture {
    const char* name;
    std::string bytes;
};

// Version 103 has its own description because its node records are laid out differently; the
// legacy description serves versions 100 to 102, and FixtureB serves both format B versions.
std::vector<Fixture> AllFixtures() {
    return {{"A100", WriteFormatA(LegacyFixture(100))}, {"A101", WriteFormatA(LegacyFixture(101))},
            {"A102", WriteFormatA(LegacyFixture(102))}, {"A103", WriteFormatA(Fixture103())},
            {"B101", WriteFormatB(FixtureB(101))},      {"B102", WriteFormatB(FixtureB(102))}};
}

// The whole file is read first, so that a later failure can be put down to the cut alone. Then
// come the prefixes from 0 bytes up to one byte less than the full size, the full size being the
// one length that has to succeed.
TEST(MalformedFiles, EveryTruncationOfEveryFixtureFails) {
    TempFolder folder;
    DebugCapture debug; // cuts inside a version 103 material id report to the debugger
    for (const Fixture& fixture : AllFixtures()) {
        SceneNode whole;
        std::string error;
        // ASSERT leaves the test here, because cuts of a fixture that does not read even when
        // whole would prove nothing.
        ASSERT_TRUE(ReadModel(folder.Write("whole.mod", fixture.bytes), whole, &error))
            << fixture.name << ": " << error;
        int unexpected = 0;
        // After five bad cuts the loop moves on to the next fixture, so a broken reader does not
        // print a failure for every byte of the file. A cut that only breaks the allocation limit
        // does not add to the five.
        for (std::size_t cut = 0; cut < fixture.bytes.size() && unexpected < 5; ++cut) {
            // Written before the watch is created, so that the copy from substr and the writing
            // stay out of the measurement.
            const std::string path = folder.Write("cut.mod", fixture.bytes.substr(0, cut));
            AllocationWatch watch;
            SceneNode root;
            // The string is shared between cuts: a reason left over from the previous one could
            // pass for this one's.
            error.clear();
            const bool ok = ReadModel(path, root, &error);
            EXPECT_LT(watch.Largest(), smallFileAllocationLimit) << fixture.name << " cut at " << cut;
            if (ok || error.empty()) {
                ++unexpected;
                ADD_FAILURE() << fixture.name << " cut at " << cut << " of " << fixture.bytes.size()
                              << (ok ? " was read" : " failed without a reason");
            }
        }
    }
}

TEST(MalformedFiles, Version103MaterialIdCutReportsToTheDebugger) {
    TempFolder folder;
    const std::string bytes = WriteFormatA(Fixture103());
    // The last node's only group ends with its material id, followed by the child count (4 bytes)
    // and nothing else: cut 4 bytes into the id.
    DebugCapture debug;
    SceneNode root;
    // The first 4 drops the child count and the second 4 drops the last half of the 8-byte id, so
    // the id is begun but cannot be completed.
    EXPECT_FALSE(ReadModel(folder.Write("cut.mod", bytes.substr(0, bytes.size() - 4 - 4)), root));
    // Comparing the whole captured text means the message has to arrive once and alone; a repeat
    // or a second message fails the test too.
    EXPECT_EQ(debug.text, "LMM 材质MtlID读取失败!\n");
}

// Sets the stored byte count of the first stored string whose text is `text` (narrow).
std::string PatchStringLength(std::string bytes, const std::string& text, std::uint32_t byteCount) {
    // Serialising the text on its own gives the exact bytes to look for, length included, so the
    // same letters inside a longer string do not match.
    ByteWriter stored;
    stored.String(text);
    std::size_t at = bytes.find(stored.bytes);
    EXPECT_NE(at, std::string::npos) << text;
    // EXPECT_NE does not stop the function, so this check keeps the copy from writing at a bogus
    // offset; the bytes then come back unchanged. The count starts one byte into the stored
    // string, hence at + 1. The text itself and the file size stay as they were.
    if (at != std::string::npos)
        std::memcpy(&bytes[at + 1], &byteCount, 4);
    return bytes;
}

// The description is taken by value, so the change edits a private copy. The writer is chosen at
// compile time from the description's type.
template <typename Desc> std::string Modified(Desc desc, const std::function<void(Desc&)>& change) {
    change(desc);
    if constexpr (std::is_same_v<Desc, FormatAFile>)
        return WriteFormatA(desc);
    else
        return WriteFormatB(desc);
}

// The change has to touch the members that the version's fixture fills: nodes for 103, legacyNodes
// for the others. An empty change gives the plain fixture, which the string length cases then
// patch.
std::string A(std::uint32_t version, const std::function<void(FormatAFile&)>& change) {
    return Modified<FormatAFile>(version == 103 ? Fixture103() : LegacyFixture(version), change);
}

// Starts from version 102, whose child entries carry a skip flag; a change may still overwrite the
// version number.
std::string B(const std::function<void(FormatBFile&)>& change) {
    return Modified<FormatBFile>(FixtureB(102), change);
}

// Writes a version 101 header that ends in the given material count, followed by zero bytes
// instead of records. With 50 and 200, the smallest records would need 50 * 23 = 1150 bytes,
// although 50 is below 200.
std::string MaterialCountWithPadding(std::int32_t count, std::size_t padding) {
    ByteWriter w;
    w.U32(101), w.U32(tagA), w.I32(1), w.I32(0), w.I32(count);
    w.bytes.append(padding, '\0');
    return w.bytes;
}

// Each case damages one thing in an otherwise good file, or builds a small bad one, and names a
// fragment of the reason that must come back. The fragment shows that the intended check stopped
// the read, not a later one that happened to fail as well.
TEST(MalformedFiles, HostileFieldsFailWithAReason) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    };
    // The byte sizes follow from 12 bytes per point: 47 bytes are three points and 11 bytes over,
    // and five normals take 60 bytes where four positions take 48. An index equal to the count is
    // the smallest bad one, as with 3 of 3 positions.
    const Case cases[] = {
        {"empty file", "", "too short"},
        {"three bytes", std::string("\x67\x00\x00", 3), "too short"},
        {"format A version 104", A(103, [](FormatAFile& f) { f.version = 104; }),
         "unsupported format A version 104"},
        {"unknown tag", A(101, [](FormatAFile& f) { f.tag = 0x12345678; }),
         "format tag 0x12345678 is neither"},
        {"format B version 103", B([](FormatBFile& f) { f.version = 103; }),
         "unsupported format B version 103"},
        {"material count", A(101, [](FormatAFile& f) { f.rawMaterialCount = 0x7FFFFFFF; }),
         "count 2147483647 in the material table"},
        {"negative material count", A(101, [](FormatAFile& f) { f.rawMaterialCount = -1; }),
         "negative count -1"},
        {"sub-material count",
         A(101, [](FormatAFile& f) { f.materials[1].rawSubMaterialCount = 0x10000000; }),
         "sub-material list"},
        {"unknown colour kind", A(101, [](FormatAFile& f) { f.materials[0].diffuse.kind = 3; }),
         "unknown colour kind 3"},
        {"unknown scalar kind", A(101, [](FormatAFile& f) { f.materials[0].opacity.kind = 2; }),
         "unknown value kind 2"},
        {"node count", A(101, [](FormatAFile& f) { f.rawNodeCount = 0x7FFFFFFF; }), "the node list"},
        {"legacy child count", A(101, [](FormatAFile& f) { f.legacyNodes[0].rawChildCount = 0x7FFFFFFF; }),
         "a child list"},
        {"legacy position count",
         A(101, [](FormatAFile& f) { f.legacyNodes[0].mesh->rawPositionCount = 0x7FFFFFFF; }),
         "a position list"},
        {"legacy face count",
         A(102, [](FormatAFile& f) { f.legacyNodes[0].mesh->rawFaceCount = 0x40000000; }), "the face list"},
        {"negative face count", A(100, [](FormatAFile& f) { f.legacyNodes[0].mesh->rawFaceCount = -5; }),
         "negative count -5"},
        {"legacy position index",
         A(101, [](FormatAFile& f) { f.legacyNodes[0].mesh->faces[0].positions[2] = 3; }),
         "position index 3 out of range (3 positions)"},
        {"legacy normal index",
         A(101, [](FormatAFile& f) { f.legacyNodes[0].mesh->faces[0].normals[1] = -1; }),
         "normal index -1 out of range (2 normals)"},
        {"v103 position bytes", A(103, [](FormatAFile& f) { f.nodes[0].rawPositionBytes = 0x7FFFFFF8; }),
         "the position list"},
        {"v103 partial position", A(103, [](FormatAFile& f) { f.nodes[0].rawPositionBytes = 47; }),
         "not a multiple of 12"},
        {"v103 normals longer than positions", A(103, [](FormatAFile& f) { f.nodes[0].normals.resize(5); }),
         "normal list of 60 bytes for 4 positions"},
        {"v103 group count", A(103, [](FormatAFile& f) { f.nodes[0].rawGroupCount = 0x7FFFFFFF; }),
         "the group list"},
        {"v103 child count", A(103, [](FormatAFile& f) { f.nodes[0].rawChildCount = 0x7FFFFFFF; }),
         "a child list"},
        {"v103 vertex index", A(103, [](FormatAFile& f) { f.nodes[0].groups[1].triangles[0][1] = 4; }),
         "vertex index 4 out of range (vertex count 4)"},
        {"v103 short channel 0", A(103, [](FormatAFile& f) { f.nodes[0].channels[0].resize(2); }),
         "texture coordinate index 2 out of range (2 stored)"},
        {"B group count", B([](FormatBFile& f) { f.root.rawGroupCount = 0x7FFFFFFF; }),
         "the face group list"},
        {"B vertex count", B([](FormatBFile& f) { f.root.groups[0].rawVertexCount = 0x7FFFFFFF; }),
         "a vertex list"},
        {"B negative vertex count", B([](FormatBFile& f) { f.root.groups[0].rawVertexCount = -3; }),
         "negative count -3"},
        {"B triangle count", B([](FormatBFile& f) { f.root.groups[0].rawTriangleCount = 0x7FFFFFFF; }),
         "a triangle list"},
        {"B vertices and triangles past the end",
         B([](FormatBFile& f) { f.root.children[2].groups[0].rawTriangleCount = 10; }),
         "truncated in a face group"},
        {"B placed count", B([](FormatBFile& f) { f.root.rawPlacedCount = 0x7FFFFFFF; }),
         "the placed sub-model list"},
        {"B child count", B([](FormatBFile& f) { f.root.rawChildCount = 0x7FFFFFFF; }), "the child list"},
        {"A name past the end", PatchStringLength(A(101, [](FormatAFile&) {}), "Lost", 0xFFFFFFF0),
         "truncated in a node record"},
        {"A wide name past the end", PatchStringLength(A(103, [](FormatAFile&) {}), "Bare", 0x7FFFFFFF),
         "truncated in a node record"},
        {"B material name past the end", PatchStringLength(B([](FormatBFile&) {}), "Blue", 0xFFFFFFFF),
         "truncated in a face group"},
        {"B outer name past the end", PatchStringLength(B([](FormatBFile&) {}), "模型", 0x7FFFFFFF),
         "truncated in the header"},
        // 50 materials fit in 200 bytes at one byte each, but not at the 23 bytes of the smallest record.
        {"count that fits the bytes left but not the smallest records", MaterialCountWithPadding(50, 200),
         "count 50 in the material table does not fit in the 200 bytes left"},
        // A skipped entry is one byte in the file and a whole node in memory.
        {"many skipped legacy children", HostileInputs::LegacySkippedChildren(600000),
         "the node tree needs more than 128 MB"},
        {"many skipped top-level slots", HostileInputs::LegacySkippedTopSlots(600000),
         "the node tree needs more than 128 MB"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        const std::string path = folder.Write("bad.mod", c.bytes);
        AllocationWatch watch;
        SceneNode root;
        std::string error;
        EXPECT_FALSE(ReadModel(path, root, &error)) << c.what;
        // A search, not a comparison, because the table holds only the telling part of the reason.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": got \"" << error << "\"";
        // This is what catches a buffer reserved from a stored count before the count is checked:
        // even one byte for each of 0x7FFFFFFF entries would be far over the limit.
        EXPECT_LT(watch.Largest(), smallFileAllocationLimit) << c.what;
    }

    SceneNode root;
    std::string error;
    EXPECT_FALSE(ReadModel(folder / "missing.mod", root, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    // The path exists but is a folder. Only the failure is checked here, not its wording.
    EXPECT_FALSE(ReadModel(folder.Path(), root, &error));
}

// Files nested far deeper than any real model; read without the limit they would overflow the stack.
std::string DeepLegacy(int levels) {
    ByteWriter w;
    // An empty material table, then one top-level slot whose false flag says it is not skipped.
    w.U32(101), w.U32(tagA), w.I32(1), w.I32(0), w.I32(0), w.I32(0), w.I32(1), w.Bool(false);
    for (int i = 0; i < levels; ++i) {
        w.String("N"), w.I32(i), w.U64(0);
        w.bytes.append(36, '\0');
        w.U8(1);                                      // hidden
        // The last level writes a count of 0 and still a flag, which belongs to no child. That
        // leaves one unread byte at the end, and the 200-level file below is expected to read in
        // spite of it.
        w.I32(i + 1 < levels ? 1 : 0), w.Bool(false); // one child, not skipped
    }
    return w.bytes;
}

// A nested node takes just a false flag, its child count and the child's skip flag, 6 bytes in
// all, so a million levels make a file of about 6 MB.
std::string Deep103(int levels) {
    ByteWriter w;
    w.U32(103), w.U32(tagA), w.I32(1), w.I32(0), w.I32(0), w.I32(0), w.I32(1), w.Bool(false);
    for (int i = 0; i < levels; ++i)
        w.Bool(false), w.I32(1), w.Bool(false);
    // The innermost node has no children, which completes the file: levels + 1 nodes in total.
    w.Bool(false), w.I32(0);
    return w.bytes;
}

std::string DeepB(int levels) {
    ByteWriter w;
    const Matrix4 identity = Identity();
    w.U32(102), w.U32(tagB), w.F64(0), w.F64(0), w.F64(0), w.U32(0), w.String("outer");
    // 128 bytes are the sixteen doubles of a 4 by 4 matrix.
    w.Raw(identity.data(), 128);
    for (int i = 0; i < levels; ++i) {
        // No face groups, no placed sub-models and one child, which is not skipped and is present.
        // The child's matrix comes before its own record, so the next turn of the loop writes that
        // record.
        w.String("n"), w.I32(0), w.I32(0), w.I32(1), w.Bool(false), w.Bool(true);
        w.Raw(identity.data(), 128);
    }
    w.String("n"), w.I32(0), w.I32(0), w.I32(0);
    return w.bytes;
}

// Each outer material holds one sub-material, and a last one without any closes the nest.
// DeepMaterials(16) therefore has 17 materials, the innermost 16 levels below the first, which is
// the deepest nest that may still read.
std::string DeepMaterials(int levels) {
    ByteWriter w;
    w.U32(101), w.U32(tagA), w.I32(1), w.I32(0), w.I32(1);
    for (int i = 0; i < levels; ++i)
        w.U64(i), w.I32(-1), w.String(""), w.String(""), w.U8(1), w.I32(0), w.I32(1);
    // The byte after the strings is 0 here and 1 above. With 0, eight flags follow and no
    // sub-material count is written; with 1 it is the other way round.
    w.U64(levels), w.I32(-1), w.String(""), w.String(""), w.U8(0);
    for (int k = 0; k < 8; ++k)
        w.Bool(true);
    w.I32(0);
    // The second zero is the node count, so the file has materials but no nodes.
    w.I32(0), w.I32(0);
    return w.bytes;
}

TEST(MalformedFiles, DeepNestingFailsInsteadOfOverflowingTheStack) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    };
    const Case cases[] = {
        {"legacy nodes", DeepLegacy(100000), "nodes nested deeper than 256 levels"},
        {"version 103 nodes", Deep103(1000000), "nodes nested deeper than 256 levels"},
        {"format B nodes", DeepB(100000), "nodes nested deeper than 256 levels"},
        {"materials", DeepMaterials(100000), "materials nested deeper than 16 levels"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SceneNode root;
        std::string error;
        EXPECT_FALSE(ReadModel(folder.Write("deep.mod", c.bytes), root, &error)) << c.what;
        // The whole reason is compared here, so nothing may be added to it as the failure passes
        // back up through the levels.
        EXPECT_EQ(error, c.error) << c.what;
    }
    // Nesting within the limits reads.
    const std::pair<const char*, std::string> shallow[] = {{"legacy", DeepLegacy(200)},
                                                           {"103", Deep103(200)},
                                                           {"B", DeepB(200)},
                                                           {"materials", DeepMaterials(16)}};
    // The same builders at a small depth have to give readable files. Otherwise the deep cases
    // could be failing over a badly built record rather than over their depth.
    for (const auto& [what, bytes] : shallow) {
        SceneNode root;
        std::string error;
        EXPECT_TRUE(ReadModel(folder.Write("deep.mod", bytes), root, &error)) << what << ": " << error;
    }
}

} // namespace
