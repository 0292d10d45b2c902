// Profile file reading and atomic write-back. Reading and writing share one parse, so a write
// changes exactly the line a later read finds, and every other line keeps its bytes.
#include "platform/ProfileFile.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <vector>

namespace Platform {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct ProfileLine {
    std::string raw;  // the bytes of the file, line end included
    std::string text; // decoded, without the line end (and without the file's byte-order mark)
};

struct Profile {
    std::vector<ProfileLine> lines;
    bool cp936 = false;
    std::string lineEnd = "\n";
};

Profile LoadProfile(const std::string& file) {
    Profile profile;
    std::string bytes;
    if (!ReadWholeFile(file, bytes))
        return profile;
    const std::size_t bom = bytes.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0 ? 3 : 0;
    // New lines are written in CP936 when any line is not UTF-8. Each line is read in its own
    // encoding, so that a write, which may take away the only line that is not UTF-8, cannot change
    // how the other lines read.
    profile.cp936 = !IsValidUtf8(std::string_view(bytes).substr(bom));
    if (bytes.find("\r\n") != std::string::npos)
        profile.lineEnd = "\r\n";
    // A line end byte is never part of a CP936 character, so the raw bytes split like the text.
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        end = end == std::string::npos ? bytes.size() : end + 1;
        ProfileLine line;
        line.raw = bytes.substr(start, end - start);
        std::string_view content(line.raw);
        if (start == 0)
            content.remove_prefix(bom);
        if (!content.empty() && content.back() == '\n')
            content.remove_suffix(1);
        if (!content.empty() && content.back() == '\r')
            content.remove_suffix(1);
        if (IsValidUtf8(content))
            line.text.assign(content);
        else
            Cp936ToUtf8(content, line.text);
        profile.lines.push_back(std::move(line));
        start = end;
    }
    return profile;
}

// Section name of a "[name]" line, or false.
bool SectionOf(const std::string& line, std::string& name) {
    std::string t = TrimText(line);
    if (t.size() < 2 || t.front() != '[')
        return false;
    std::size_t close = t.find(']');
    if (close == std::string::npos)
        return false;
    name = TrimText(std::string_view(t).substr(1, close - 1));
    return true;
}

// Key and value of a "key=value" line, or false for comments, blanks and other lines.
bool KeyOf(const std::string& line, std::string& key, std::string& value) {
    std::string t = TrimText(line);
    if (t.empty() || t.front() == ';')
        return false;
    std::size_t eq = t.find('=');
    if (eq == std::string::npos)
        return false;
    key = TrimText(std::string_view(t).substr(0, eq));
    value = TrimText(std::string_view(t).substr(eq + 1));
    if (value.size() >= 2 &&
        ((value.front() == '"' && value.back() == '"') || (value.front() == '\'' && value.back() == '\'')))
        value = value.substr(1, value.size() - 2);
    return true;
}

struct Lookup {
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t keyLine = none;  // the line a read returns
    std::size_t insertAt = none; // else: after the last key line of the first matching section
    std::string value;
};

// The first key line in any section of that name, the way the profile API reads it.
Lookup Find(const Profile& profile, std::string_view section, std::string_view key) {
    Lookup found;
    bool inSection = false, inFirstSection = false, firstSectionSeen = false;
    for (std::size_t i = 0; i < profile.lines.size(); ++i) {
        const std::string& line = profile.lines[i].text;
        std::string name, k, v;
        if (SectionOf(line, name)) {
            inSection = EqualsNoCase(name, section);
            inFirstSection = inSection && !firstSectionSeen;
            if (inFirstSection) {
                firstSectionSeen = true;
                found.insertAt = i + 1;
            }
        } else if (inSection && KeyOf(line, k, v)) {
            if (EqualsNoCase(k, key)) {
                found.keyLine = i;
                found.value = std::move(v);
                return found;
            }
            if (inFirstSection)
                found.insertAt = i + 1;
        }
    }
    return found;
}

} // namespace

std::string GetProfileText(const std::string& file, std::string_view section, std::string_view key,
                           std::string_view defaultValue) {
    Lookup found = Find(LoadProfile(file), section, key);
    return found.keyLine == Lookup::none ? std::string(defaultValue) : found.value;
}

bool WriteProfileText(const std::string& file, std::string_view section, std::string_view key,
                      std::string_view value, std::string* error) {
    for (std::string_view text : {section, key, value})
        if (text.find_first_of("\r\n") != std::string_view::npos) {
            if (error)
                *error = "a profile section, key or value cannot hold a line break";
            return false;
        }
    Profile profile = LoadProfile(file);
    auto encode = [&](const std::string& text) {
        std::string bytes;
        if (profile.cp936)
            Utf8ToCp936(text, bytes);
        else
            bytes = text;
        return bytes + profile.lineEnd;
    };
    const Lookup found = Find(profile, section, key);
    std::vector<ProfileLine>& lines = profile.lines;
    if (found.keyLine != Lookup::none) {
        // The line keeps the key as written and its own line end.
        ProfileLine& line = lines[found.keyLine];
        std::string k, v;
        KeyOf(line.text, k, v);
        const bool crlf = line.raw.size() >= 2 && line.raw.compare(line.raw.size() - 2, 2, "\r\n") == 0;
        const bool lf = !line.raw.empty() && line.raw.back() == '\n';
        std::string bytes = encode(k + "=" + std::string(value));
        bytes.resize(bytes.size() - profile.lineEnd.size());
        bytes += crlf ? "\r\n" : lf ? "\n" : "";
        if (found.keyLine == 0 && line.raw.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0)
            bytes.insert(0, kByteOrderMark);
        line.raw = std::move(bytes);
    } else {
        std::vector<std::string> added;
        std::size_t at = found.insertAt;
        if (at == Lookup::none) {
            at = lines.size();
            added.push_back(encode("[" + std::string(section) + "]"));
        }
        added.push_back(encode(std::string(key) + "=" + std::string(value)));
        // A last line without its line end gets one before anything follows it.
        if (at > 0 && !lines[at - 1].raw.empty() && lines[at - 1].raw.back() != '\n')
            lines[at - 1].raw += profile.lineEnd;
        std::vector<ProfileLine> inserted;
        for (std::string& bytes : added)
            inserted.push_back({std::move(bytes), {}});
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
    }

    std::string bytes;
    for (const ProfileLine& line : lines)
        bytes += line.raw;
    return WriteFileAtomically(file, bytes, error);
}

} // namespace Platform
