// Escaping control characters for messages and logs.
#include "platform/TextEscape.h"

#include <cstdio>

namespace Platform {
namespace {

// The length of the valid UTF-8 character at `i` (1 to 4), or 0 when the bytes there are none.
std::size_t CharacterLength(std::string_view text, std::size_t i) {
    // Rewrites text so that control characters and malformed bytes show as visible escapes.
    // CharacterLength decodes one character and returns 0 for whatever must be escaped byte by
    // byte; the escaping loop and the yes-or-no check both step through the text by its result.
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned minimum = 0;
    unsigned value = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        minimum = 0x80;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        minimum = 0x800;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        minimum = 0x10000;
        value = lead & 0x07;
    } else {
        return 0;
    }
    // A character cut off by the end of the text counts as malformed, which also keeps the loop
    // below within bounds.
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. ED A0 80 decodes to
    // 0xD800, a surrogate, and is refused too.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    // C1 control characters are escaped as their bytes.
    if (value >= 0x80 && value <= 0x9F)
        return 0;
    return length;
}

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

} // namespace

std::string EscapeControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = CharacterLength(text, i);
        if (length > 0 && !(length == 1 && IsControl(c))) {
            out.append(text.substr(i, length));
            i += length;
            continue;
        }
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            // Room for the backslash, the x, two digits and the terminator; c is unsigned, so it
            // never prints more than two digits.
            char escape[5];
            std::snprintf(escape, sizeof(escape), "\\x%02X", c);
            out += escape;
        }
        // Moves on one byte only, so the next byte is judged afresh: E4 41 becomes \xE4 followed
        // by a plain A, and C2 85 becomes \xC2\x85.
        ++i;
    }
    return out;
}

bool HasControlCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = CharacterLength(text, i);
        // The exact opposite of the copy condition in EscapeControlCharacters; the two must change
        // together.
        if (length == 0 || (length == 1 && IsControl(static_cast<unsigned char>(text[i]))))
            return true;
        i += length;
    }
    return false;
}

} // namespace Platform
