// Text from outside (names in imported files, window texts, script texts) as a message or a log
// line shows it: one line that a reader of C strings reads whole.
#pragma once

#include <string>
#include <string_view>

namespace Platform {

// The text with its control characters written as escapes: a line feed as "\n", a tab as "\t", and
// every other byte of a control character (U+0000 to U+001F, U+007F, U+0080 to U+009F) or of a
// byte sequence that is not UTF-8 as "\xNN" (two upper-case hex digits). Valid UTF-8 text (Chinese
// among it) and backslashes stay as they are.
std::string EscapeControlCharacters(std::string_view text);

// True when EscapeControlCharacters would change the text.
bool HasControlCharacters(std::string_view text);

} // namespace Platform
