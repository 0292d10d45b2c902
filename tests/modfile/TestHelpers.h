// Helpers of the model file tests: a temporary folder, raw file access, capturing debug output
// and watching the largest single allocation.
#pragma once

#include "platform/DebugOutput.h"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace ModTest {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path; }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    // Creates the parent folders as needed; plain write (tests rewrite files in tight loops).
    std::string Write(const std::string& name, const std::string& bytes) const;

private:
    std::string path;
};

std::string ReadBytes(const std::string& path);

// Collects the debug output while alive.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    std::string text;

private:
    std::function<void(std::string_view)> previous;
};

// The size of the largest single operator-new allocation since the watch started.
class AllocationWatch {
public:
    AllocationWatch();
    ~AllocationWatch();
    std::size_t Largest() const;
};

} // namespace ModTest
