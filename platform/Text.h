// Text conversions: UTF-8 inside the program, CP936 (GBK) for narrow text from files made on the
// original platform, UTF-16LE for wide text; and the small text helpers every layer shares.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Platform {

// Each conversion returns false when the input is not valid in its encoding; `out` then holds the
// convertible prefix followed by U+FFFD (or '?') for every bad sequence, so nothing is lost silently.
bool Cp936ToUtf8(std::string_view cp936, std::string& out);
bool Utf8ToCp936(std::string_view utf8, std::string& out);
// `utf16le` holds raw little-endian 16-bit units (2 bytes each); an odd trailing byte is invalid.
bool Utf16LeToUtf8(std::string_view utf16le, std::string& out);
bool Utf8ToUtf16Le(std::string_view utf8, std::string& out);

bool IsValidUtf8(std::string_view text);

// Reverses the order of the characters (code points) of a UTF-8 text. Each run of bytes that start
// no valid sequence is kept as one unit in its own order, so reversing twice gives back any input.
std::string ReverseCharacters(std::string_view utf8);

// Number of bytes the text takes in CP936 (characters that CP936 lacks count as one byte each).
std::size_t Cp936ByteLength(std::string_view utf8);

// printf-style formatting into a std::string.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string TrimText(std::string_view text);
std::string ToLowerAscii(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);

} // namespace Platform
