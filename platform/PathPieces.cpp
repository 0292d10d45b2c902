// Path pieces on text alone: nothing here looks at the file system.
#include "platform/PathPieces.h"

#include <vector>

namespace KVTessaModelManager {

// Splits and normalizes paths as plain strings. The other functions start from this conversion,
// directly or through GetFileName, so they search for "/" alone.
std::string ToNativePath(const std::string& path) {
    std::string out = path;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::string GetParentFolder(const std::string& path) {
    std::string native = ToNativePath(path);
    std::size_t slash = native.rfind('/');
    if (slash == std::string::npos || slash + 1 == native.size())
        return {};
    return native.substr(0, slash);
}

std::string GetFileName(const std::string& path) {
    std::string native = ToNativePath(path);
    std::size_t slash = native.rfind('/');
    // Same test as in GetParentFolder: a path ending in a separator has no parent there and comes
    // back whole here.
    if (slash == std::string::npos || slash + 1 == native.size())
        return native;
    return native.substr(slash + 1);
}

std::string GetFileTitle(const std::string& path) {
    std::string name = GetFileName(path);
    std::size_t dot = name.rfind('.');
    // A leading dot starts a name, not an extension: ".profile" is its own title. Only the last
    // dot splits, so "a.tar.gz" gives "a.tar".
    if (dot == std::string::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

std::string GetExtension(const std::string& path) {
    std::string name = GetFileName(path);
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return {};
    return name.substr(dot + 1);
}

std::string CanonicalPath(const std::string& path) {
    std::string native = ToNativePath(path);
    bool absolute = !native.empty() && native.front() == '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    // start may equal the size, which yields one last empty piece; the next start lies beyond the
    // size and ends the loop.
    while (start <= native.size()) {
        std::size_t end = native.find('/', start);
        if (end == std::string::npos)
            end = native.size();
        std::string part = native.substr(start, end - start);
        if (part == "..") {
            // ".." removes the last real piece. With none left, a relative path keeps it and an
            // absolute one drops it: "a/../../b" becomes "../b", "/../b" becomes "/b".
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i)
        out += (i ? "/" : "") + parts[i];
    return out.empty() ? (absolute ? "/" : ".") : out;
}

} // namespace KVTessaModelManager
