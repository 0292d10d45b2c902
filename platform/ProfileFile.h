// Profile (INI) files that behave like the Windows profile API: sections and keys compare without
// regard to ASCII case, values are trimmed, a missing file reads as empty, a write keeps every other
// line, creates the section when missing and replaces the file atomically. Lines are read as UTF-8,
// or as CP936 when they are not valid UTF-8 (files brought from the original platform); a file with
// such a line gets its new lines in CP936. Lines a write does not change keep their bytes.
#pragma once

#include <string>
#include <string_view>

namespace Platform {

// The value of `key` in `section`, or `defaultValue` when the file, the section or the key is missing.
std::string GetProfileText(const std::string& file, std::string_view section, std::string_view key,
                           std::string_view defaultValue);

// Sets `key` in `section` to `value`. False (with a reason) when the file cannot be replaced.
bool WriteProfileText(const std::string& file, std::string_view section, std::string_view key,
                      std::string_view value, std::string* error = nullptr);

} // namespace Platform
