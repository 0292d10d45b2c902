// Helpers of the model file tests: a temporary folder, raw file access, capturing debug output
// and watching the largest single allocation.
#pragma once

#include "platform/DebugOutput.h"
#include "tests/support/TempFolder.h"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace ModTest {

using TempFolder = TestSupport::TempFolder;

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
