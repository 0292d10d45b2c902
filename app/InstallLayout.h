// Where modelmanager finds the module and its data, from the program's own file. Two layouts:
//
//   the build tree          bin/modelmanager, lib/<module and libraries>, Data/
//   an installation prefix  bin/modelmanager, lib/<module and libraries>, share/modelmanager/Data/
//
// Both keep the module in lib/ beside bin/; the data is the installation's when that folder exists,
// else the build tree's.
#pragma once

#include <string>

namespace ModelManagerApp {

// The folder of this program's own file (links resolved); empty when it cannot be read.
std::string ProgramFolder();
// The module beside this program: <program folder>/../lib/libKVTessaAppModelManagerClient.so.
std::string DefaultModulePath();
// <root>/share/modelmanager/Data when that is a folder, else <root>/Data, where <root> is the
// folder above the program's; empty when the program's own file cannot be found.
std::string InstalledDataFolder();

} // namespace ModelManagerApp
