// Configuration reader with default write-back.
#include "plugin/Config.h"

#include "platform/ProfileFile.h"
#include "plugin/Paths.h"

#include <cstdlib>

namespace KVTessaModelManager {
namespace {

// Reads settings as text from the configuration file and turns them into switches, integers or
// reals. The typed readers all go through ReadConfigText, which passes this marker as the profile
// default: getting it back means the key is missing. The caller's default is then returned, and
// first written to the file if writeBack is set.
constexpr const char* kMissingMarker = "<UnexistFlag!>";
// The original reader's buffer holds 1024 characters with the terminator.
constexpr std::size_t kValueLimit = 1023;

std::string Truncate(std::string text) {
    if (text.size() <= kValueLimit)
        return text;
    std::size_t cut = kValueLimit;
    // text[cut] is the first byte dropped. A three-byte character at 1022 to 1024 moves the cut
    // from 1023 to 1022, so it goes as a whole.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut; // keep whole UTF-8 characters
    text.resize(cut);
    return text;
}

} // namespace

std::string ReadConfigText(const std::string& section, const std::string& key,
                           const std::string& defaultValue, bool writeBack) {
    std::string value = Truncate(Platform::GetProfileText(GetConfigFile(), section, key, kMissingMarker));
    if (value != kMissingMarker)
        return value;
    // The caller gets its default whether or not this write succeeds.
    if (writeBack)
        WriteConfigText(section, key, defaultValue);
    return defaultValue;
}

bool ReadConfigSwitch(const std::string& section, const std::string& key, const std::string& defaultValue,
                      bool writeBack) {
    // Only the exact text "0" is off; an empty value, "00" or "false" reads as on.
    return ReadConfigText(section, key, defaultValue, writeBack) != "0";
}

int ReadConfigInt(const std::string& section, const std::string& key, const std::string& defaultValue,
                  bool writeBack) {
    return static_cast<int>(
        std::strtol(ReadConfigText(section, key, defaultValue, writeBack).c_str(), nullptr, 10));
}

double ReadConfigReal(const std::string& section, const std::string& key, const std::string& defaultValue,
                      bool writeBack) {
    return std::strtod(ReadConfigText(section, key, defaultValue, writeBack).c_str(), nullptr);
}

bool WriteConfigText(const std::string& section, const std::string& key, const std::string& value) {
    return Platform::WriteProfileText(GetConfigFile(), section, key, value);
}

std::string GetShaderFolder() {
    const std::string module = GetModuleFolder();
    return module.empty() ? module : module + "/../Data/shaders";
}

} // namespace KVTessaModelManager
