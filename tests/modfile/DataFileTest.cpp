// The byte streams: value encodings, the stored string form, short reads, files and memory blocks.
#include "modfile/DataFile.h"
#include "tests/modfile/TestHelpers.h"
#include "tests/support/ModFileWriter.h"

#include <gtest/gtest.h>

namespace {

using ModTest::TempFolder;

// Builds a string from numbers, so zero bytes can stand anywhere; a plain literal would be cut at
// its first zero when turned into a string. Taking int lets values such as 0xFF be listed without
// a narrowing error.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

std::string AsString(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A stored string is a form byte (0 for narrow), a four-byte little-endian count, then the
// reversed text and a zero. The count includes the zero: seven letters give 8, and the whole takes
// 1 + 4 + 8 = 13 bytes.
TEST(StoredString, DefaultIsWrittenNarrowAndReversed) {
    const std::string expected = Bytes({0, 8, 0, 0, 0}) + "tluafeD" + std::string(1, '\0');

    CDataBlockFile block;
    ASSERT_TRUE(block.WriteString("Default"));
    EXPECT_EQ(AsString(block.TakeBytes()), expected);

    TempFolder folder;
    {
        // The inner scope destroys the file object, and so closes the file, before its bytes are
        // read back from disk.
        CDataFile file;
        ASSERT_TRUE(file.Open(folder / "s.bin", CDataFile::OpenMode::Create));
        ASSERT_TRUE(file.WriteString("Default"));
        EXPECT_EQ(file.GetLength(), expected.size());
    }
    EXPECT_EQ(ModTest::ReadBytes(folder / "s.bin"), expected);
}

TEST(StoredString, ChineseTextKeepsEachDoubleByteCharacter) {
    // 中 is D6 D0 and 文 is CE C4 in CP936: on disk the characters swap places, their bytes do not.
    CDataBlockFile block;
    ASSERT_TRUE(block.WriteString("中文"));
    std::vector<std::uint8_t> bytes = block.TakeBytes();
    // The count is 5: two characters of two bytes each, plus the zero.
    EXPECT_EQ(AsString(bytes), Bytes({0, 5, 0, 0, 0, 0xCE, 0xC4, 0xD6, 0xD0, 0}));

    // The samples mix one-byte and two-byte characters, where reversing byte by byte would break
    // the text, and include the empty string.
    for (const std::string text : {"中文", "模型配景/道路A-1", "", "a中b"}) {
        CDataBlockFile out;
        ASSERT_TRUE(out.WriteString(text));
        std::vector<std::uint8_t> stored = out.TakeBytes();
        CDataBlockFile in;
        in.Attach(stored.data(), stored.size());
        // Starting from other text shows that reading an empty string really clears the
        // destination.
        std::string back = "unchanged";
        ASSERT_TRUE(in.ReadString(back)) << text;
        EXPECT_EQ(back, text);
        EXPECT_EQ(in.BytesLeft(), 0u);
    }
}

// Covers forms that the writing tests above do not produce. In the wide form the first byte is 1
// and the count is still in bytes: 6 means three units, reversed as units, so b, a, zero reads as
// "ab".
TEST(StoredString, ReadsEveryStoredForm) {
    struct Case {
        const char* what;
        std::string stored;
        std::string expected;
    };
    ModFixture::ByteWriter wide;
    wide.String("纹理ab", true);
    const Case cases[] = {
        {"byte count 0", Bytes({0, 0, 0, 0, 0}), ""},
        {"no zero byte", Bytes({0, 3, 0, 0, 0}) + "cba", "abc"},
        {"text ends at the first zero", Bytes({0, 6, 0, 0, 0}) + "cb" + std::string(1, '\0') + "xyz", "bc"},
        {"wide text", wide.bytes, "纹理ab"},
        {"wide text ends at a zero unit", Bytes({1, 6, 0, 0, 0, 'b', 0, 'a', 0, 0, 0}), "ab"},
    };
    for (const Case& c : cases) {
        CDataBlockFile in;
        in.Attach(c.stored.data(), c.stored.size());
        std::string text = "unchanged";
        ASSERT_TRUE(in.ReadString(text)) << c.what;
        EXPECT_EQ(text, c.expected) << c.what;
        // All counted bytes are consumed even when the text ends sooner. "cb", zero, "xyz" gives
        // "bc" yet uses all six, so the next value would be read from the right place.
        EXPECT_EQ(in.BytesLeft(), 0u) << c.what;
    }
}

// Each string is tried from memory and from a file, since both readers must fail in the same way.
// The first three cases end before the form byte, before the count, and inside the count.
TEST(StoredString, ShortOrHostileStringsFailAndKeepTheDestination) {
    const std::string cases[] = {
        Bytes({}),
        Bytes({0}),
        Bytes({0, 8, 0, 0}),
        Bytes({0, 8, 0, 0, 0}) + "tluaf",           // fewer bytes than counted
        Bytes({0, 0xFF, 0xFF, 0xFF, 0xFF}) + "abc", // a count of 4 GiB in a tiny block
        Bytes({1, 0xF0, 0xFF, 0xFF, 0x7F}) + "a",
    };
    TempFolder folder;
    for (const std::string& stored : cases) {
        const std::string path = folder.Write("s.bin", stored);
        // The watch covers both reads of this case. The count has to be checked against the bytes
        // that remain before any buffer is sized from it.
        ModTest::AllocationWatch watch;
        CDataBlockFile in;
        in.Attach(stored.data(), stored.size());
        std::string text = "unchanged";
        EXPECT_FALSE(in.ReadString(text));
        EXPECT_EQ(text, "unchanged");

        CDataFile file;
        ASSERT_TRUE(file.Open(path, CDataFile::OpenMode::Read));
        // The text still holds "unchanged" from the first read, so the same variable serves to
        // check the second reader.
        EXPECT_FALSE(file.ReadString(text));
        EXPECT_EQ(text, "unchanged");
        EXPECT_LT(watch.Largest(), 4096u) << "a hostile count must not size a buffer";
    }
}

TEST(DataBlockFile, TypedValuesRoundTripLittleEndian) {
    CDataBlockFile out;
    ASSERT_TRUE(out.WriteLong(-2));
    ASSERT_TRUE(out.WriteDword(0x01020304u));
    ASSERT_TRUE(out.WriteUInt64(0x1122334455667788ull));
    ASSERT_TRUE(out.WriteUInt(7));
    ASSERT_TRUE(out.WriteFloat(1.5f));
    ASSERT_TRUE(out.WriteDouble(-0.25));
    ASSERT_TRUE(out.WriteBool(true));
    ASSERT_TRUE(out.WriteInt(123456));
    EXPECT_EQ(out.GetLength(), 4u + 4 + 8 + 4 + 4 + 8 + 1 + 4);
    std::vector<std::uint8_t> bytes = out.TakeBytes();
    // Taking the bytes empties the block, so its length is zero afterwards.
    EXPECT_EQ(out.GetLength(), 0u);
    // The low byte comes first: -2 is 0xFFFFFFFE and starts with FE, and 0x01020304 is stored as
    // 4, 3, 2, 1.
    EXPECT_EQ(AsString(bytes).substr(0, 8), Bytes({0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1}));

    CDataBlockFile in;
    in.Attach(bytes.data(), bytes.size());
    std::int32_t l = 0, i = 0;
    std::uint32_t d = 0, u = 0;
    std::uint64_t q = 0;
    float f = 0;
    double g = 0;
    bool b = false;
    // The && operator works from left to right and stops at the first failure, so the values are
    // read in the order they were written.
    ASSERT_TRUE(in.ReadLong(l) && in.ReadDword(d) && in.ReadUInt64(q) && in.ReadUInt(u) && in.ReadFloat(f) &&
                in.ReadDouble(g) && in.ReadBool(b) && in.ReadInt(i));
    EXPECT_EQ(l, -2);
    EXPECT_EQ(d, 0x01020304u);
    EXPECT_EQ(q, 0x1122334455667788ull);
    EXPECT_EQ(u, 7u);
    // 1.5 and -0.25 are exact in binary, so comparing them with plain equality is sound.
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(g, -0.25);
    EXPECT_TRUE(b);
    EXPECT_EQ(i, 123456);
    // The reads above used up all 37 bytes, so even a one-byte value must now fail.
    EXPECT_FALSE(in.ReadBool(b));
    in.Detach();
}

TEST(DataBlockFile, ShortReadsFailAndAttachedBuffersStayUntouched) {
    std::vector<std::uint8_t> hundred(100, 0xAB);
    CDataBlockFile in;
    in.Attach(hundred.data(), hundred.size());
    std::uint8_t buffer[128] = {};
    // 128 bytes are asked for and 100 exist; a short read is a failure, not a partial success.
    EXPECT_FALSE(in.ReadBytes(buffer, sizeof buffer));

    // The test does not rely on where a failed read leaves the position, so it goes back to the
    // start.
    in.SeekToBegin();
    // Reading 97 of 100 bytes leaves three, one fewer than an int needs.
    std::uint8_t first[97];
    ASSERT_TRUE(in.ReadBytes(first, sizeof first));
    std::int32_t value = 0;
    EXPECT_FALSE(in.ReadInt(value)); // 3 bytes left
    EXPECT_FALSE(in.WriteInt(1));    // an attached buffer is never written
    in.Detach();
    EXPECT_EQ(in.GetLength(), 0u);
    EXPECT_EQ(hundred, std::vector<std::uint8_t>(100, 0xAB));
}

// 10000 values of four bytes make 40000. Each value is its own index, so a lost, repeated or moved
// stretch shows at the first wrong position.
TEST(DataBlockFile, GrowsAcrossManyWrites) {
    CDataBlockFile out;
    for (std::uint32_t i = 0; i < 10000; ++i)
        ASSERT_TRUE(out.WriteUInt(i));
    std::vector<std::uint8_t> bytes = out.TakeBytes();
    ASSERT_EQ(bytes.size(), 40000u);
    CDataBlockFile in;
    in.Attach(bytes.data(), bytes.size());
    for (std::uint32_t i = 0; i < 10000; ++i) {
        std::uint32_t v = 0;
        ASSERT_TRUE(in.ReadUInt(v));
        ASSERT_EQ(v, i);
    }
}

TEST(DataFile, ReadWriteClearAndGuid) {
    TempFolder folder;
    const std::string path = folder / "f.bin";
    Platform::GUID guid;
    ASSERT_TRUE(Platform::GuidFromString("{6B445EAC-8BD0-4984-B1A4-B671B4606218}", guid));
    {
        CDataFile file;
        ASSERT_TRUE(file.Open(path, CDataFile::OpenMode::Create));
        ASSERT_TRUE(file.WriteGuid(guid));
        ASSERT_TRUE(file.WriteString("模型"));
        // 16 bytes of GUID, 5 for the form byte and count, and 5 for two double-byte characters
        // with their zero.
        EXPECT_EQ(file.GetPosition(), 16u + 5 + 5);
    }
    // The first GUID field, 0x6B445EAC, is stored as a little-endian number, so its bytes appear
    // in reverse of the printed text.
    EXPECT_EQ(ModTest::ReadBytes(path).substr(0, 4), Bytes({0xAC, 0x5E, 0x44, 0x6B}));
    {
        CDataFile file;
        // Opening for reading and writing must keep the existing content, or the GUID could not be
        // read back.
        ASSERT_TRUE(file.Open(path, CDataFile::OpenMode::ReadWrite));
        Platform::GUID back;
        ASSERT_TRUE(file.ReadGuid(back));
        EXPECT_EQ(back, guid);
        // Writing right after a read, then reading again from the start.
        ASSERT_TRUE(file.WriteChar('x'));
        EXPECT_EQ(file.SeekToBegin(), 0u);
        ASSERT_TRUE(file.ReadGuid(back));
        char c = 0;
        ASSERT_TRUE(file.ReadChar(c));
        EXPECT_EQ(c, 'x');

        // Clearing cuts the file to nothing and moves the position to the start while the file
        // stays open; the next read fails for want of data.
        ASSERT_TRUE(file.Clear());
        EXPECT_EQ(file.GetLength(), 0u);
        EXPECT_EQ(file.GetPosition(), 0u);
        EXPECT_FALSE(file.ReadGuid(back));
    }
    EXPECT_EQ(ModTest::ReadBytes(path).size(), 0u);

    CDataFile missing;
    std::string error;
    EXPECT_FALSE(missing.Open(folder / "none.bin", CDataFile::OpenMode::Read, &error));
    // The message has to name the file, so that a user can tell which one failed.
    EXPECT_NE(error.find("none.bin"), std::string::npos);
    EXPECT_FALSE(missing.Open(folder.Path(), CDataFile::OpenMode::Read));
    std::int32_t value = 0;
    // After failed opens there is no file behind the object, and a read must report failure.
    EXPECT_FALSE(missing.ReadInt(value));
}

} // namespace
