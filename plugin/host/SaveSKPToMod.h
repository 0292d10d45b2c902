// The host's SketchUp converter: writes the model of a ".skp" file as ".mod" files.
#pragma once

#include <string>

// True and the folder that holds the written ".mod" files (one named like the folder).
bool SaveSKPToMod(const std::string& skpPath, std::string& modFolder);
