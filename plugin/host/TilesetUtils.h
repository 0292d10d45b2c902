// The host's queries of committed objects in its tiled scene data.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace TilesetUtils {

struct TILESET_ATTR_QUERY_DATA {
    std::int32_t objId = 0;
    std::string dataUrl; // the object's data address; empty when the object has none
    std::map<std::string, std::string> attributes;
};

struct TILESET_MODEL_DATA {
    std::string text;
    std::int32_t dataId = 0;
    std::int32_t modelId = 0;
    std::string layerPath; // parts separated by "/"
};

bool GetAttrQueryData(std::int32_t objId, TILESET_ATTR_QUERY_DATA& data);
bool GetModelData(const TILESET_ATTR_QUERY_DATA& attributes, TILESET_MODEL_DATA& model);

} // namespace TilesetUtils
