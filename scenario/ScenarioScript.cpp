// Reading scenario scripts into lines of tokens.
#include "scenario/ScenarioScript.h"

#include "platform/Text.h"
#include "platform/TextEscape.h"

namespace Sandbox {
namespace {

// The carriage return counts as a blank because lines are split at the line feed alone: a CRLF
// script would otherwise keep it at the end of each line's last word.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Returns false so that a caller can report and leave in one statement; a null `error` drops the
// message but not the failure.
bool Fail(std::string* error, const ScenarioLocation& where, const std::string& reason) {
    if (error)
        *error = where.Text() + ": " + reason;
    return false;
}

// Tokens of one line; `source` receives the line up to its comment.
bool SplitLine(std::string_view line, const ScenarioLocation& where, std::vector<ScenarioToken>& tokens,
               std::string& source, std::string* error) {
    // `begin` and `end` are byte offsets around the tokens, so `source` keeps the quotes and
    // escapes as written. For `  say "a # b"  # note` it becomes `say "a # b"`: the first # is
    // consumed inside the quoted text and never reaches the comment check.
    std::size_t i = 0;
    std::size_t end = 0; // end of the last token, for `source`
    std::size_t begin = std::string_view::npos;
    while (i < line.size()) {
        if (IsBlank(line[i])) {
            ++i;
            continue;
        }
        if (line[i] == '#')
            break;
        if (begin == std::string_view::npos)
            begin = i;
        ScenarioToken token;
        if (line[i] == '"') {
            token.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c != '\\') {
                    token.text += c;
                    continue;
                }
                // A backslash as the last character of the line escapes nothing; leaving here with
                // `closed` still false reports the text as unended.
                if (i == line.size())
                    break;
                char escaped = line[i++];
                switch (escaped) {
                case '"':
                case '\\':
                    token.text += escaped;
                    break;
                case 'n':
                    token.text += '\n';
                    break;
                case 't':
                    token.text += '\t';
                    break;
                case 'x': {
                    // \xNN: any byte, as the log writes control characters.
                    int value = 0;
                    // Exactly two digits are taken: for \x4A the value goes from 4 to 4 * 16 + 10
                    // = 74, the letter J. At the end of the line the NUL stands in as a digit that
                    // fails the test.
                    for (int k = 0; k < 2; ++k) {
                        const char digit = i < line.size() ? line[i] : '\0';
                        const int d = digit >= '0' && digit <= '9'   ? digit - '0'
                                      : digit >= 'A' && digit <= 'F' ? digit - 'A' + 10
                                      : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                                                                     : -1;
                        if (d < 0)
                            return Fail(error, where, "\\x in a text takes two hex digits");
                        value = value * 16 + d;
                        ++i;
                    }
                    token.text += static_cast<char>(value);
                    break;
                }
                default: {
                    const std::string shown = ShownScenarioToken(std::string("\\") + escaped);
                    return Fail(error, where,
                                "unknown escape " + shown.substr(1, shown.size() - 2) + " in a text");
                }
                }
            }
            if (!closed)
                return Fail(error, where, "a text in quotes does not end on its line");
            // `"a"b` is refused instead of being read as two tokens, while a comment may follow
            // the closing quote directly.
            if (i < line.size() && !IsBlank(line[i]) && line[i] != '#')
                return Fail(error, where, "a text in quotes must be followed by a blank");
        } else {
            // A backslash is an ordinary character in a bare word, and a # ends the word even
            // without a blank before it.
            while (i < line.size() && !IsBlank(line[i]) && line[i] != '#') {
                if (line[i] == '"')
                    return Fail(error, where, "a quote inside a word; put a blank before the text");
                token.text += line[i++];
            }
        }
        end = i;
        tokens.push_back(std::move(token));
    }
    source = begin == std::string_view::npos ? std::string() : std::string(line.substr(begin, end - begin));
    return true;
}

} // namespace

std::string ScenarioLocation::Text() const {
    return file + ":" + std::to_string(line);
}

// On failure `lines` keeps the statements read before the bad line, so a caller must go by the
// result.
bool ReadScenarioText(std::string_view text, const std::string& fileName, std::vector<ScenarioLine>& lines,
                      std::string* error) {
    lines.clear();
    // A byte-order mark is what some editors put first; it is no part of the first statement.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    int number = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t stop = text.find('\n', start);
        if (stop == std::string_view::npos)
            stop = text.size();
        std::string_view line = text.substr(start, stop - start);
        // Blank and comment-only lines are counted too, although they are dropped below, so the
        // numbers match the script as an editor shows it.
        ScenarioLocation where{fileName, ++number};
        // Checked line by line so that the failure can name its line; comments must be valid as
        // well. Splitting at line feeds first cuts no character, since that byte never occurs
        // inside a longer UTF-8 sequence.
        if (!Platform::IsValidUtf8(line))
            return Fail(error, where, "the line is not UTF-8");
        ScenarioLine parsed;
        parsed.where = where;
        if (!SplitLine(line, where, parsed.tokens, parsed.source, error))
            return false;
        if (!parsed.tokens.empty())
            lines.push_back(std::move(parsed));
        if (stop == text.size())
            break;
        start = stop + 1;
    }
    return true;
}

std::string QuoteScenarioText(std::string_view text) {
    // An empty text needs its quotes, or reading it back would give no token at all.
    bool plain = !text.empty() && !Platform::HasControlCharacters(text);
    for (char c : text)
        if (IsBlank(c) || c == '"' || c == '#' || c == '\\')
            plain = false;
    if (plain)
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    // The quote and backslash escapes first: the escapes of control characters keep their one
    // backslash.
    return Platform::EscapeControlCharacters(quoted) + "\"";
}

// The limit counts bytes before escaping, so the result can be longer. A character begun below the
// limit is finished: after 59 ASCII bytes, a three-byte character moves the cut to 62.
std::string ShownScenarioToken(std::string_view text) {
    std::size_t cut = 0;
    // Whole UTF-8 characters only: continuation bytes follow their lead byte.
    while (cut < text.size() && cut < kShownTokenBytes) {
        ++cut;
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            ++cut;
    }
    return "\"" + Platform::EscapeControlCharacters(text.substr(0, cut)) + (cut < text.size() ? "..." : "") +
           "\"";
}

std::string QuotedScenarioText(std::string_view text) {
    std::string quoted = QuoteScenarioText(text);
    // The first character tells the two forms apart, because a text containing a quote is never
    // written bare. The result is never empty, so front() is valid.
    return quoted.front() == '"' ? quoted : "\"" + quoted + "\"";
}

} // namespace Sandbox
