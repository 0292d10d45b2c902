// Reversing the characters of a text: whole UTF-8 sequences move as one, each run of bytes that
// starts no valid sequence moves as one in its own order, and reversing twice gives back any bytes.
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(ReverseCharacters, MovesValidSequencesAndRunsOfBadBytesWhole) {
    struct Case {
        const char* what;
        std::string in, out;
    };
    const Case cases[] = {
        {"ASCII", "abc", "cba"},
        {"two- three- and four-byte characters", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80",
         "\xF0\x9F\x98\x80\xE4\xB8\xAD\xC3\xA9"},
        // d6 a1 would be a valid character if the three bad bytes moved one by one.
        {"bad bytes that turn valid when reversed alone", "\xA1\xD6\xD0", "\xA1\xD6\xD0"},
        {"a bad run between characters",
         "a\xA1\xD6\xD0"
         "b",
         "b\xA1\xD6\xD0"
         "a"},
        {"two runs",
         "\xFF\xFE"
         "x"
         "\x80\x81",
         "\x80\x81"
         "x"
         "\xFF\xFE"},
        {"a cut four-byte character",
         "\xF0\x9F\x98"
         "a",
         "a\xF0\x9F\x98"},
        {"an over-long form and a surrogate",
         "\xC0\xAF"
         "z"
         "\xED\xA0\x80",
         "\xED\xA0\x80"
         "z"
         "\xC0\xAF"},
        {"a character after a stray continuation byte", "\x80\xE4\xB8\xAD", "\xE4\xB8\xAD\x80"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string once = Platform::ReverseCharacters(c.in);
        EXPECT_EQ(once, c.out);
        EXPECT_EQ(Platform::ReverseCharacters(once), c.in);
    }
}

// Any bytes at all: random strings from a mix of whole characters, lead bytes, continuation bytes and
// bytes that never occur in UTF-8, so that bad runs meet valid sequences on both sides.
TEST(ReverseCharacters, ReversingTwiceGivesBackAnyBytes) {
    const std::string pieces[] = {
        "a",    "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\x80", "\xA1", "\xBF", "\xC2", "\xD6",
        "\xE4", "\xE4\xB8", "\xF0",         "\xF0\x9F",         "\xC0", "\xF5", "\xFF"};
    std::mt19937 random(20270102);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1), length(0, 12);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const std::size_t count = length(random);
        for (std::size_t k = 0; k < count; ++k) {
            if (round % 2 == 0)
                text += pieces[piece(random)];
            else
                text += static_cast<char>(byte(random));
        }
        const std::string once = Platform::ReverseCharacters(text);
        ASSERT_EQ(once.size(), text.size());
        ASSERT_EQ(Platform::ReverseCharacters(once), text) << ::testing::PrintToString(text);
        ASSERT_EQ(Platform::IsValidUtf8(once), Platform::IsValidUtf8(text));
    }
}

} // namespace
