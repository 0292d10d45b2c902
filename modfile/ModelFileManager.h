// The process-wide registry of model files and their materials: file indices by path, material
// tables by file index, and the group names that tie scene nodes to materials.
#pragma once

#include "modfile/ModelMaterial.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CModelFileManager {
public:
    // Created on first use (already reset), destroyed at process exit.
    static CModelFileManager& Shared();

    // Forgets every file and material; the next new path gets index 1.
    void Reset();
    // The index of the path (compared byte for byte); a new path gets the next index and an empty
    // material table.
    std::int32_t GetFileIndex(const std::string& path);
    // Stores a copy. False when the index is unknown or the id is already registered (the first
    // registration wins).
    bool RegisterMaterial(std::int32_t fileIndex, const ModelMaterial& material);
    bool FindMaterial(std::int32_t fileIndex, std::uint64_t materialId, ModelMaterial& material) const;

    // "3dsms[<file index>][<low 32 bits of the id>]": ids of 2^32 and above cannot be found again
    // through a group name.
    static std::string MakeGroupName(std::int32_t fileIndex, std::uint64_t materialId);
    // Accepts a group name, with or without a suffix such as "_MaterialGroup".
    static bool ParseGroupName(const std::string& name, std::int32_t& fileIndex, std::uint64_t& materialId);

    static constexpr const char* groupPrefix = "3dsms";

    // Texture names of the files read since the last reset that were found nowhere, each once, in the
    // order met: the conversion goes on without them, and the tools tell the user.
    void NoteMissingTexture(const std::string& storedName);
    const std::vector<std::string>& MissingTextures() const { return missingTextures; }

private:
    CModelFileManager() { Reset(); }

    // Keys are the paths with their characters reversed.
    std::map<std::string, std::int32_t> indexByPath;
    std::map<std::int32_t, std::string> pathByIndex;
    std::map<std::int32_t, std::map<std::uint64_t, ModelMaterial>> materialsByIndex;
    std::int32_t nextIndex = 1;
    std::vector<std::string> missingTextures;
};
