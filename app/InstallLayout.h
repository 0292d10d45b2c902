// Where modelmanager finds the module and its data: the install layout it runs from, with programs
// in bin/, the module in lib/ and the data in Data/.
#pragma once

#include <string>

namespace ModelManagerApp {

// The module beside this program: <program folder>/../lib/libKVTessaAppModelManagerClient.so.
std::string DefaultModulePath();
// The Data folder beside the lib folder of DefaultModulePath(); empty when that has no lib folder.
std::string InstalledDataFolder();

} // namespace ModelManagerApp
