// A fresh folder for one test, removed with everything in it when the test ends.
#pragma once

#include <string>

namespace TestSupport {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "kv-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path; }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    // Creates the parent folders as needed; a plain write (tests rewrite files in tight loops).
    std::string Write(const std::string& name, const std::string& bytes) const;

private:
    std::string path;
};

} // namespace TestSupport
