// The depth check runs before the parser, so a hostile document never becomes a deep tree at all.
#include "platform/JsonText.h"

#include "platform/Text.h"

namespace Platform {

// Parses JSON text only after a scan has bounded its nesting. The scan counts open brackets
// outside strings and stops at the first one too deep: with a limit of 2, "[[[" fails at the
// third. ParseJsonText resets the document on each failure it reports.
bool JsonDepthWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Surplus closers are ignored; a negative depth would let later openers exceed the
            // limit unnoticed.
            --depth;
        }
    }
    return true;
}

bool ParseJsonText(std::string_view text, JsonDocument& document, std::string* error) {
    auto fail = [&](std::string why) {
        if (error)
            *error = std::move(why);
        document = JsonDocument();
        return false;
    };
    if (!JsonDepthWithin(text))
        return fail(FormatText("JSON nested deeper than %d levels", kMaxJsonDepth));
    try {
        // The last argument turns off parse exceptions, so invalid text yields a discarded value,
        // tested below.
        document = JsonDocument::parse(text.begin(), text.end(), nullptr, false);
    } catch (const std::exception& e) {
        return fail(std::string("unreadable JSON: ") + e.what());
    }
    if (document.is_discarded())
        return fail("not valid JSON");
    return true;
}

} // namespace Platform
