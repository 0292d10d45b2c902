// Code-page conversions, character reversal and GUID text.
#include "platform/Text.h"
#include "platform/Guid.h"
#include "platform/TextEscape.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(TextConversion, Cp936RoundTripKeepsChineseCharacters) {
    const std::string utf8 = "模型配景/道路A";
    std::string narrow, back;
    ASSERT_TRUE(Platform::Utf8ToCp936(utf8, narrow));
    // Four characters, the slash, two characters and the letter A: 8 + 1 + 4 + 1 = 14 bytes.
    EXPECT_EQ(narrow.size(), 4u * 2 + 1 + 2 * 2 + 1); // two bytes per Chinese character
    ASSERT_TRUE(Platform::Cp936ToUtf8(narrow, back));
    EXPECT_EQ(back, utf8);
    // 16 characters of two bytes each.
    EXPECT_EQ(Platform::Cp936ByteLength("十六个汉字十六个汉字十六个汉字十"), 32u);
}

TEST(TextConversion, InvalidInputIsReportedAndReplaced) {
    std::string out;
    // The conversion reports failure but still fills the output, so the text before the bad byte
    // can be used.
    EXPECT_FALSE(Platform::Cp936ToUtf8(std::string("A\xFF", 2), out));
    EXPECT_EQ(out.substr(0, 1), "A");
    // A bad byte in the middle is one U+FFFD, and the character after it is kept whole.
    std::string narrow;
    ASSERT_TRUE(Platform::Utf8ToCp936("模型", narrow));
    EXPECT_FALSE(Platform::Cp936ToUtf8("A\xFF" + narrow + "B", out));
    EXPECT_EQ(out, "A\xEF\xBF\xBD模型B");
    // The length is given because the text holds a zero byte, where a plain literal would end. The
    // first two bytes make up A and the third is half a unit.
    EXPECT_FALSE(Platform::Utf16LeToUtf8(std::string("A\0B", 3), out)); // odd byte count
    EXPECT_EQ(out.substr(0, 1), "A");
    // These two bytes are an overlong form of the slash, which UTF-8 forbids.
    EXPECT_FALSE(Platform::IsValidUtf8("\xC0\xAF"));
    EXPECT_TRUE(Platform::IsValidUtf8("模型"));
}

TEST(TextConversion, Utf16RoundTrip) {
    std::string wide, back;
    ASSERT_TRUE(Platform::Utf8ToUtf16Le("纹理.png", wide));
    // Six characters of two bytes each make 12, so neither a byte-order mark nor a terminator is
    // added.
    EXPECT_EQ(wide.size(), 12u);
    ASSERT_TRUE(Platform::Utf16LeToUtf8(wide, back));
    EXPECT_EQ(back, "纹理.png");
}

TEST(TextReverse, ReversesWholeCharacters) {
    // The literal of the last case is split because a hex escape would otherwise take in the
    // letters a and b. Its bad byte moves as one character of its own.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Default", "tluafeD"},
        {"", ""},
        {"中文a", "a文中"},
        {"\xFF"
         "ab",
         "ba\xFF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Platform::ReverseCharacters(c.in), c.out) << c.in;
        // Reversing twice must give the input back, also for the bytes that are no UTF-8.
        EXPECT_EQ(Platform::ReverseCharacters(Platform::ReverseCharacters(c.in)), c.in);
    }
}

// Control characters become escapes that a C string keeps whole; valid UTF-8 text stays as it is.
TEST(TextEscape, ControlCharactersBecomeEscapesAndTextStays) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    const Case cases[] = {
        {"模型配景/道路A", "模型配景/道路A"},
        {"C:\\models\\a.glb", "C:\\models\\a.glb"},
        {std::string("a\0x", 3), "a\\x00x"},
        {"line\nnext\ttab\r", "line\\nnext\\ttab\\x0D"},
        {"\x01\x1F\x7F", "\\x01\\x1F\\x7F"},
        // U+0085 (a C1 control) as its two bytes; U+00A0 and emoji are text.
        {"a\xC2\x85"
         "b\xC2\xA0\xF0\x9F\x8C\xB3",
         "a\\xC2\\x85"
         "b\xC2\xA0\xF0\x9F\x8C\xB3"},
        // Bytes that are not UTF-8: a lone continuation byte, a cut character, an overlong NUL, a
        // surrogate.
        {"\x80", "\\x80"},
        {"树\xE6\xA0", "树\\xE6\\xA0"},
        {"\xC0\x80", "\\xC0\\x80"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string escaped = Platform::EscapeControlCharacters(c.text);
        EXPECT_EQ(escaped, c.escaped) << c.escaped;
        EXPECT_EQ(escaped.find('\0'), std::string::npos);
        EXPECT_EQ(Platform::HasControlCharacters(c.text), c.text != c.escaped) << c.escaped;
        EXPECT_FALSE(Platform::HasControlCharacters(escaped)) << c.escaped;
        EXPECT_EQ(Platform::EscapeControlCharacters(escaped), escaped) << "escaping twice changes nothing";
    }
}

TEST(Guid, TextFormRoundTripAndOrder) {
    Platform::GUID g;
    ASSERT_TRUE(Platform::GuidFromString("{6B445EAC-8BD0-4984-B1A4-B671B4606218}", g));
    EXPECT_EQ(g.Data1, 0x6B445EACu);
    EXPECT_EQ(g.Data2, 0x8BD0);
    EXPECT_EQ(g.Data4[0], 0xB1);
    EXPECT_EQ(Platform::GuidToString(g), "{6B445EAC-8BD0-4984-B1A4-B671B4606218}");
    // One digit short in the last group. Braces, by contrast, may be left out, as the two texts
    // below show.
    EXPECT_FALSE(Platform::GuidFromString("{6B445EAC-8BD0-4984-B1A4-B671B460621}", g));

    // Data4 orders as a little-endian number: its last byte is the most significant.
    Platform::GUID a, b;
    // Here the first byte of Data4 is FF, which as a little-endian number is worth 255; the 01 in
    // the last byte of b is worth 2 to the power 56. Comparing from the front would give the
    // opposite order.
    ASSERT_TRUE(Platform::GuidFromString("00000001-0000-0000-FF00-000000000000", a));
    ASSERT_TRUE(Platform::GuidFromString("00000001-0000-0000-0000-000000000001", b));
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);

    // A set keeps equal texts once, so 1000 entries mean that no GUID came twice.
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i)
        seen.insert(Platform::GuidToString(Platform::CreateGuid()));
    EXPECT_EQ(seen.size(), 1000u);
}

} // namespace
