// Code-page conversions through glibc's iconv, and the shared text helpers.
#include "platform/Text.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <iconv.h>
#include <vector>

namespace Platform {
namespace {

// Converts with iconv; on an invalid or incomplete sequence appends `replacement` (already in the
// target encoding), skips `badUnit` input bytes and goes on. Returns false when anything was replaced.
bool Convert(const char* to, const char* from, std::string_view in, std::string& out,
             std::string_view replacement, std::size_t badUnit) {
    // Cleared before iconv_open, so a failed open returns false with an empty result, not with
    // text left from an earlier call.
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    bool clean = true;
    // The 16 extra bytes leave room for output even when the input is one byte long. The size is
    // only a working chunk, since a full buffer is emptied into out and used again.
    std::vector<char> buffer(in.size() * 4 + 16);
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        std::size_t outLeft = buffer.size();
        std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // Runs before the result is checked, because iconv may have written good characters before
        // it stopped at a bad one.
        out.append(buffer.data(), static_cast<std::size_t>(outPtr - buffer.data()));
        if (r != static_cast<std::size_t>(-1))
            break;
        // A full buffer is no error: inPtr and inLeft already stand after the converted part, so
        // the next round goes on from there.
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: replace one unit of bad input and resynchronise.
        clean = false;
        out.append(replacement);
        // Limited to what is left, so that a truncated sequence at the end cannot make inLeft wrap
        // below zero.
        std::size_t skip = std::min(badUnit, inLeft);
        inPtr += skip;
        inLeft -= skip;
        // With null buffers iconv returns to its initial state, so nothing of the bad sequence
        // carries over into the next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return clean;
}

// Length in bytes of the UTF-8 sequence starting at text[i], or 0 when it is not a valid sequence.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    // The high bits of the lead byte give the length: 0xE4 >> 4 is 0xE, hence 3. A continuation
    // byte such as 0x80 fits no row and gives 0.
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    // Must come before the loop below, which reads up to text[i + length - 1].
    if (length == 0 || i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
    // 0xC0 and 0xC1 could only encode values below 0x80, which belong in one byte.
    if (length == 2 && lead < 0xC2)
        return 0;
    if (length == 3) {
        // The last six bits are left out because the limits can be decided without them. E0 9F
        // gives 0x7C0, an overlong form, and ED A0 gives 0xD800, a surrogate; both are refused.
        unsigned cp = ((lead & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6);
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
            return 0;
    }
    if (length == 4) {
        // Two bytes decide here as well: F0 8F gives 0xF000, which is overlong, and F4 90 gives
        // 0x110000, above the last code point.
        unsigned cp = ((lead & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12);
        if (cp < 0x10000 || cp > 0x10FFFF)
            return 0;
    }
    return length;
}

} // namespace

bool Cp936ToUtf8(std::string_view cp936, std::string& out) {
    return Convert("UTF-8", "CP936", cp936, out, "\xEF\xBF\xBD", 1);
}

bool Utf8ToCp936(std::string_view utf8, std::string& out) {
    return Convert("CP936", "UTF-8", utf8, out, "?", 1);
}

bool Utf16LeToUtf8(std::string_view utf16le, std::string& out) {
    bool odd = utf16le.size() % 2 != 0;
    // Clearing the low bit of the size keeps whole units only: 5 bytes convert as 4. The leftover
    // byte gets its own U+FFFD afterwards, as Convert empties out first.
    bool clean = Convert("UTF-8", "UTF-16LE", utf16le.substr(0, utf16le.size() & ~std::size_t{1}), out,
                         "\xEF\xBF\xBD", 2);
    if (odd)
        out.append("\xEF\xBF\xBD");
    return clean && !odd;
}

bool Utf8ToUtf16Le(std::string_view utf8, std::string& out) {
    // The length 2 is given explicitly because the second byte of the UTF-16LE question mark is
    // zero and would otherwise end the string.
    return Convert("UTF-16LE", "UTF-8", utf8, out, std::string_view("?\0", 2), 1);
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // A result other than 0 is at least 1, so the loop moves forward each time; empty text is
        // valid.
        std::size_t n = Utf8SequenceLength(text, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string ReverseCharacters(std::string_view utf8) {
    // The units are the valid sequences and the maximal runs of bytes that start none, a run kept
    // in its own order. Reversing single bad bytes would not undo itself: `a1 d6 d0` would become
    // `d0 d6 a1`, whose `d6 a1` is a valid character. A run stays bad in the reversed text, because
    // a byte on either side of it starts a character and so cannot continue a sequence begun inside.
    std::string out(utf8.size(), '\0');
    std::size_t end = utf8.size();
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t n = Utf8SequenceLength(utf8, i);
        if (n == 0)
            while (i + n < utf8.size() && Utf8SequenceLength(utf8, i + n) == 0)
                ++n;
        end -= n;
        out.replace(end, n, utf8.substr(i, n));
        i += n;
    }
    return out;
}

std::size_t Cp936ByteLength(std::string_view utf8) {
    std::string narrow;
    Utf8ToCp936(utf8, narrow);
    return narrow.size();
}

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first pass only measures. It uses the copy because a va_list cannot be read again after
    // vsnprintf has consumed it. A negative result, a formatting error, gives an empty string.
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (length > 0) {
        // One byte more for the terminating zero that vsnprintf writes; the second resize drops it
        // again.
        out.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<std::size_t>(length));
    }
    va_end(args);
    return out;
}

std::string TrimText(std::string_view text) {
    const char* space = " \t\r\n\f\v";
    std::size_t first = text.find_first_not_of(space);
    // Empty or all-blank text ends here, so the search from the back is sure to find a character.
    if (first == std::string_view::npos)
        return {};
    std::size_t last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

std::string ToLowerAscii(std::string_view text) {
    std::string out(text);
    // Bytes from 0x80 up are left alone, so multi-byte UTF-8 characters survive and non-ASCII
    // letters keep their case.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ToLowerAscii(a) == ToLowerAscii(b);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    // The size test comes first because the subtraction would wrap for a suffix longer than the
    // text. An empty suffix matches everything.
    return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

} // namespace Platform
