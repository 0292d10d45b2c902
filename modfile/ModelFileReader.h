// Reading ".mod" model files (format A versions 100 to 103, format B versions 101 and 102) into a
// model scene; the materials go to the model file registry.
#pragma once

#include "modfile/SceneNode.h"

#include <cstdint>
#include <string>

namespace ModelFileRead {

// The format ('A' or 'B') and version a file's header names; false when it names neither format
// (or cannot be read), with the reason.
bool ReadModelFileFormat(const std::string& path, char& format, std::uint32_t& version,
                         std::string* error = nullptr);

class CModelFileReader_Main {
public:
    // Reads the whole file into root's children. On false, `error` (when given) holds a short reason
    // for the user and root may hold a partly read tree, which the caller discards.
    //
    // What a successful read guarantees to the stages after it: every triangle index of a mesh is
    // below the mesh's vertex count, every material group node is named with the registry's group
    // name of its material, and the materials of the file are registered under its file index.
    bool ReadModelFile(const std::string& path, SceneNode& root, std::string* error = nullptr);
};

} // namespace ModelFileRead
