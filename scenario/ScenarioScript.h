// Scenario scripts as text: one statement per line, words and numbers bare, texts in double quotes,
// "#" comments; the lines of a script with their file and line numbers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Sandbox {

struct ScenarioLocation {
    std::string file; // as the script was named to the runner
    int line = 0;
    // "file:line"
    std::string Text() const;
};

struct ScenarioToken {
    std::string text; // escapes resolved for quoted tokens
    bool quoted = false;
};

struct ScenarioLine {
    ScenarioLocation where;
    std::string source; // the line as written, without its comment and outer blanks
    std::vector<ScenarioToken> tokens;
};

// Splits a script into its statement lines (blank and comment-only lines are dropped). Quoted texts
// take the escapes \" \\ \n \t and \xNN (any byte) and must end on their line; a script must be UTF-8. False
// with "file:line: reason" for the first line that cannot be read.
bool ReadScenarioText(std::string_view text, const std::string& fileName, std::vector<ScenarioLine>& lines,
                      std::string* error);

// Writes a text as a script writes it: bare when it is a plain word or number, quoted otherwise, its
// control characters as escapes (Platform::EscapeControlCharacters), so that it reads back the same.
std::string QuoteScenarioText(std::string_view text);
// The same, always in quotes (as the log and failures show texts).
std::string QuotedScenarioText(std::string_view text);
// A token of the script as an error shows it: in quotes, control characters (a NUL among them) as
// escapes so that they neither cut nor break the one-line message, and cut after kShownTokenBytes
// bytes (on a character boundary) with "..." so that a huge line does not become a huge message.
constexpr std::size_t kShownTokenBytes = 60;
std::string ShownScenarioToken(std::string_view text);

} // namespace Sandbox
