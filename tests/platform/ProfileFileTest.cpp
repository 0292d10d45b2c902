// Profile files: lookups without regard to case, write-back keeping other lines, encodings.
#include "platform/ProfileFile.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class ProfileFileTest : public ::testing::Test {
protected:
    std::string Contents() {
        std::string bytes;
        Platform::ReadWholeFile(file, bytes);
        return bytes;
    }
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
    EXPECT_EQ(Platform::GetProfileText(file, "test", "KEY ONE", "x"), "value 1");
    EXPECT_EQ(Platform::GetProfileText(file, "OTHER", "K", "x"), "2");
    EXPECT_EQ(Platform::GetProfileText(file, "Test", "k", "x"), "x"); // keys belong to their section
}

TEST_F(ProfileFileTest, WriteKeepsEveryOtherLine) {
    ASSERT_TRUE(Platform::WriteFileAtomically(file, "; keep me\r\n[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n"));
    ASSERT_TRUE(Platform::WriteProfileText(file, "a", "Y", "20"));
    ASSERT_TRUE(Platform::WriteProfileText(file, "B", "w", "4"));
    ASSERT_TRUE(Platform::WriteProfileText(file, "C", "v", "5"));
    EXPECT_EQ(Contents(), "; keep me\r\n[A]\r\nx=1\r\ny=20\r\n\r\n[B]\r\nz=3\r\nw=4\r\n[C]\r\nv=5\r\n");
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "Config.ini") << "temporary file left behind";
}

TEST_F(ProfileFileTest, Cp936FileStaysCp936) {
    std::string narrow;
    ASSERT_TRUE(Platform::Utf8ToCp936("[图片格式]\n最大尺寸=256\n", narrow));
    ASSERT_TRUE(Platform::WriteFileAtomically(file, narrow));
    EXPECT_EQ(Platform::GetProfileText(file, "图片格式", "最大尺寸", "512"), "256");
    ASSERT_TRUE(Platform::WriteProfileText(file, "参数检测", "glb文件上传大小限制(MB)", "20"));
    std::string expected;
    Platform::Utf8ToCp936("[图片格式]\n最大尺寸=256\n[参数检测]\nglb文件上传大小限制(MB)=20\n", expected);
    EXPECT_EQ(Contents(), expected);
}

TEST_F(ProfileFileTest, UnwritableFolderFailsWithReason) {
    std::string error;
    EXPECT_FALSE(Platform::WriteProfileText((folder / "missing" / "x.ini").string(), "s", "k", "v", &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
