// Profile files: lookups without regard to case, write-back keeping other lines, encodings.
#include "platform/ProfileFile.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The folder starts empty, so a test that needs Config.ini writes it first. A test that does not
// sees the behaviour for a missing file.
class ProfileFileTest : public ::testing::Test {
protected:
    // Reads the raw bytes past the profile functions, so line ends, encoding and byte-order marks
    // are compared exactly as stored.
    std::string Contents() {
        std::string bytes;
        Platform::ReadWholeFile(file, bytes);
        return bytes;
    }
    // Must stay the first member: members are initialised in the order they are declared, and the
    // two below take their paths from it.
    TestSupport::TempFolder temp{"kvprofile"};
    std::filesystem::path folder = temp.Path();
    std::string file = temp / "Config.ini";
};

TEST_F(ProfileFileTest, MissingFileReadsAsDefault) {
    EXPECT_EQ(Platform::GetProfileText(file, "图片格式", "最大尺寸", "512"), "512");
}

TEST_F(ProfileFileTest, LookupIgnoresCaseAndTrims) {
    ASSERT_TRUE(
        Platform::WriteFileAtomically(file, "; comment\n[Test]\n  Key One =  value 1  \n[other]\nk=2\n"));
    // Blanks around the key and the value are cut off, while the ones inside "Key One" and "value
    // 1" are kept.
    EXPECT_EQ(Platform::GetProfileText(file, "test", "KEY ONE", "x"), "value 1");
    EXPECT_EQ(Platform::GetProfileText(file, "OTHER", "K", "x"), "2");
    EXPECT_EQ(Platform::GetProfileText(file, "Test", "k", "x"), "x"); // keys belong to their section
}

TEST_F(ProfileFileTest, WriteKeepsEveryOtherLine) {
    ASSERT_TRUE(Platform::WriteFileAtomically(file, "; keep me\r\n[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n"));
    // Finds [A] and y=2 without regard to case and changes the value in place. The key keeps the
    // file's spelling, so the line becomes y=20 and not Y=20.
    ASSERT_TRUE(Platform::WriteProfileText(file, "a", "Y", "20"));
    // The key w is new in [B], so it goes after that section's last line.
    ASSERT_TRUE(Platform::WriteProfileText(file, "B", "w", "4"));
    // There is no section C yet, so its heading and the key are added at the end of the file.
    ASSERT_TRUE(Platform::WriteProfileText(file, "C", "v", "5"));
    // The added lines end in \r\n like the rest of the file.
    EXPECT_EQ(Contents(), "; keep me\r\n[A]\r\nx=1\r\ny=20\r\n\r\n[B]\r\nz=3\r\nw=4\r\n[C]\r\nv=5\r\n");
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "Config.ini") << "temporary file left behind";
}

TEST_F(ProfileFileTest, Cp936FileStaysCp936) {
    std::string narrow;
    ASSERT_TRUE(Platform::Utf8ToCp936("[图片格式]\n最大尺寸=256\n", narrow));
    ASSERT_TRUE(Platform::WriteFileAtomically(file, narrow));
    // Section and key are passed as UTF-8 while the file holds CP936, so the lookup has to bring
    // both to one encoding.
    EXPECT_EQ(Platform::GetProfileText(file, "图片格式", "最大尺寸", "512"), "256");
    // The section and the key are both new and not plain ASCII, so the bytes added show which
    // encoding the writer chose.
    ASSERT_TRUE(Platform::WriteProfileText(file, "参数检测", "glb文件上传大小限制(MB)", "20"));
    std::string expected;
    Platform::Utf8ToCp936("[图片格式]\n最大尺寸=256\n[参数检测]\nglb文件上传大小限制(MB)=20\n", expected);
    EXPECT_EQ(Contents(), expected);
}

// A write changes the one line a read finds; every other line keeps its bytes, also bytes that are
// neither UTF-8 nor CP936 and a byte-order mark that is not the file's first.
TEST_F(ProfileFileTest, WriteChangesOnlyTheLineAReadFinds) {
    // The key is set to "new" in the text before, which must give the text after byte for byte.
    // The word in what names the case when it fails.
    struct Case {
        const char* what;
        std::string before;
        const char* section;
        const char* key;
        std::string after;
    };
    const std::string bom = "\xEF\xBB\xBF";
    // The x=0 in the third case stands before any section and so is not in A. In the fourth, the
    // first [A] has no x, so the one in the later [A] is changed instead of a second being added.
    // In the fifth, the last line first gets the line end it lacks.
    const Case cases[] = {
        {"bytes of no code page", "[A]\nraw=\xFF\xFE\x80\xFF\n[B]\nx=1\n", "B", "x",
         "[A]\nraw=\xFF\xFE\x80\xFF\n[B]\nx=new\n"},
        {"a second byte-order mark", bom + "[A]\nx=1\n" + bom + "[A]\nx=2\n", "A", "x",
         bom + "[A]\nx=new\n" + bom + "[A]\nx=2\n"},
        {"the key on the first line after the mark", bom + "x=0\r\n[A]\r\nx=1", "A", "x",
         bom + "x=0\r\n[A]\r\nx=new"},
        {"a key only in a later section of the same name", "[A]\ny=1\n[B]\nk=2\n[A]\nx=1\n", "a", "X",
         "[A]\ny=1\n[B]\nk=2\n[A]\nx=new\n"},
        {"a last line without its end", "[A]\n y = 1", "A", "x", "[A]\n y = 1\nx=new\n"},
        // Each line reads in its own encoding: the section of a byte-order mark is not A, whether the
        // file's only line that is no UTF-8 stays or goes (found by fuzzing the writer).
        {"a line that is no UTF-8 beside a UTF-8 one", "[A]\n[\xEF\xBB\xBF]\nk=1\x9F", "A", "k",
         "[A]\nk=new\n[\xEF\xBB\xBF]\nk=1\x9F"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Platform::WriteFileAtomically(file, c.before));
        ASSERT_TRUE(Platform::WriteProfileText(file, c.section, c.key, "new")) << c.what;
        EXPECT_EQ(Contents(), c.after) << c.what;
        // Reading back shows that reader and writer agree on which line holds the key.
        EXPECT_EQ(Platform::GetProfileText(file, c.section, c.key, "missing"), "new") << c.what;
    }
}

TEST_F(ProfileFileTest, QuotedValuesLoseTheirQuotes) {
    // Quotes go only as a matching pair around the value. A lone quote, or a double one closed by
    // a single one, is part of the value.
    ASSERT_TRUE(Platform::WriteFileAtomically(file, "[A]\nempty=\"\"\nsingle='x y'\none=\"\nodd=\"a'\n"));
    // An empty quoted value is still a value, so the default is not used.
    EXPECT_EQ(Platform::GetProfileText(file, "A", "empty", "default"), "");
    EXPECT_EQ(Platform::GetProfileText(file, "A", "single", ""), "x y");
    EXPECT_EQ(Platform::GetProfileText(file, "A", "one", ""), "\"");
    EXPECT_EQ(Platform::GetProfileText(file, "A", "odd", ""), "\"a'");
}

TEST_F(ProfileFileTest, ALineBreakInAValueIsRefused) {
    ASSERT_TRUE(Platform::WriteFileAtomically(file, "[A]\nx=1\n"));
    std::string error;
    // Written as it stands, this value would end its line early and open a section [B] that nobody
    // asked for.
    EXPECT_FALSE(Platform::WriteProfileText(file, "A", "x", "1\n[B]", &error));
    EXPECT_FALSE(error.empty());
    // The refusal comes before any change to the file.
    EXPECT_EQ(Contents(), "[A]\nx=1\n");
}

TEST_F(ProfileFileTest, UnwritableFolderFailsWithReason) {
    std::string error;
    // The folder "missing" does not exist and the writer does not create it, so the write fails
    // and gives a reason.
    EXPECT_FALSE(Platform::WriteProfileText((folder / "missing" / "x.ini").string(), "s", "k", "v", &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
