// Profile file reading and atomic write-back.
#include "platform/ProfileFile.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <vector>

namespace Platform {
namespace {

struct ProfileLines {
    std::vector<std::string> lines; // UTF-8, without line ends
    bool cp936 = false;
    std::string lineEnd = "\n";
};

ProfileLines LoadProfile(const std::string& file) {
    ProfileLines profile;
    std::string bytes;
    if (!ReadWholeFile(file, bytes))
        return profile;
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    std::string text;
    if (IsValidUtf8(bytes)) {
        text = std::move(bytes);
    } else {
        profile.cp936 = true;
        Cp936ToUtf8(bytes, text);
    }
    if (text.find("\r\n") != std::string::npos)
        profile.lineEnd = "\r\n";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        profile.lines.push_back(std::move(line));
        if (end == std::string::npos)
            break;
        start = end + 1;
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

} // namespace

std::string GetProfileText(const std::string& file, std::string_view section, std::string_view key,
                           std::string_view defaultValue) {
    ProfileLines profile = LoadProfile(file);
    bool inSection = false;
    for (const std::string& line : profile.lines) {
        std::string name, k, v;
        if (SectionOf(line, name))
            inSection = EqualsNoCase(name, section);
        else if (inSection && KeyOf(line, k, v) && EqualsNoCase(k, key))
            return v;
    }
    return std::string(defaultValue);
}

bool WriteProfileText(const std::string& file, std::string_view section, std::string_view key,
                      std::string_view value, std::string* error) {
    ProfileLines profile = LoadProfile(file);
    std::vector<std::string>& lines = profile.lines;
    const std::string newLine = std::string(key) + "=" + std::string(value);

    bool inSection = false, sectionFound = false, written = false;
    std::size_t insertAt = lines.size(); // after the last key line of the section
    for (std::size_t i = 0; i < lines.size() && !written; ++i) {
        std::string name, k, v;
        if (SectionOf(lines[i], name)) {
            if (inSection)
                break;
            inSection = EqualsNoCase(name, section);
            if (inSection) {
                sectionFound = true;
                insertAt = i + 1;
            }
        } else if (inSection && KeyOf(lines[i], k, v)) {
            if (EqualsNoCase(k, key)) {
                lines[i] = k + "=" + std::string(value);
                written = true;
            }
            insertAt = i + 1;
        }
    }
    if (!written) {
        if (sectionFound) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), newLine);
        } else {
            lines.push_back("[" + std::string(section) + "]");
            lines.push_back(newLine);
        }
    }

    std::string text;
    for (const std::string& line : lines)
        text += line + profile.lineEnd;
    std::string bytes;
    if (profile.cp936)
        Utf8ToCp936(text, bytes);
    else
        bytes = std::move(text);
    return WriteFileAtomically(file, bytes, error);
}

} // namespace Platform
