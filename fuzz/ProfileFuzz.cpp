// The profile reader and writer on any file: after a write the key reads back the written value and
// every other line of the file keeps its bytes (at most the last line gains its missing line end).
// The input is "section\nkey\nvalue\n" followed by the file's bytes; the texts are made into what a
// program writes (one line each, trimmed, a key without "=" that reads as a key).
#include "fuzz/FuzzSupport.h"
#include "platform/ProfileFile.h"
#include "platform/Text.h"

#include <vector>

namespace {

std::string_view TakeLine(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return line;
}

// Printable ASCII only, trimmed; `forbidden` characters dropped.
std::string Clean(std::string_view text, std::string_view forbidden) {
    std::string out;
    for (char c : text)
        if (c >= 0x20 && c < 0x7F && forbidden.find(c) == std::string_view::npos)
            out += c;
    return Platform::TrimText(out);
}

std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        end = end == std::string::npos ? bytes.size() : end + 1;
        lines.push_back(bytes.substr(start, end - start));
        start = end;
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = FuzzSupport::Bytes(data, size);
    const std::string section = Clean(TakeLine(rest), "[]");
    std::string key = Clean(TakeLine(rest), "=[;");
    std::string value = Clean(TakeLine(rest), "");
    // Quotes around a value are the file's quoting, not the value's.
    while (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
           value.back() == value.front())
        value = Platform::TrimText(value.substr(0, value.size() - 1));
    const std::string before(rest);
    const std::string path = FuzzSupport::WriteInput("Config.ini", before);

    std::string error;
    FuzzSupport::Require(Platform::WriteProfileText(path, section, key, value, &error), "the write succeeds");
    FuzzSupport::Require(Platform::GetProfileText(path, section, key, "<missing>") == value,
                         "the written value reads back");

    std::string after;
    FuzzSupport::Require(Platform::ReadWholeFile(path, after), "the file is there");
    const std::vector<std::string> old = Lines(before), now = Lines(after);
    std::size_t prefix = 0, suffix = 0;
    while (prefix < old.size() && prefix < now.size() && old[prefix] == now[prefix])
        ++prefix;
    while (suffix < old.size() - prefix && suffix < now.size() - prefix &&
           old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    const std::size_t removed = old.size() - prefix - suffix, added = now.size() - prefix - suffix;
    // One line replaced, or up to two lines (section and key) inserted; a last line without its end
    // counts as replaced by itself with the end.
    const bool lastGainedEnd = removed == 1 && !old[prefix].empty() && old[prefix].back() != '\n' &&
                               now[prefix].compare(0, old[prefix].size(), old[prefix]) == 0;
    FuzzSupport::Require(removed == 0 || (removed == 1 && (added == 1 || lastGainedEnd)),
                         "no line is removed or changed but the key's");
    FuzzSupport::Require(added <= 3, "at most a section and a key are added");
    return 0;
}
