// The module's configuration file (Config.ini in the library folder): keys read with a default that
// is written back when the key is missing; and the shader folder of the installation. This is all
// the conversion core sees of the module's frame.
#pragma once

#include <string>

namespace KVTessaModelManager {

std::string ReadConfigText(const std::string& section, const std::string& key,
                           const std::string& defaultValue, bool writeBack = true);
bool ReadConfigSwitch(const std::string& section, const std::string& key, const std::string& defaultValue,
                      bool writeBack = true);
int ReadConfigInt(const std::string& section, const std::string& key, const std::string& defaultValue,
                  bool writeBack = true);
double ReadConfigReal(const std::string& section, const std::string& key, const std::string& defaultValue,
                      bool writeBack = true);
bool WriteConfigText(const std::string& section, const std::string& key, const std::string& value);

// moduleFolder + "/../Data/shaders"; empty when the module's folder is unknown.
std::string GetShaderFolder();

} // namespace KVTessaModelManager
