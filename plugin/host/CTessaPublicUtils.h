// The host's highlighting of committed objects, user rights, device id and layer refresh.
#pragma once

#include "plugin/host/KVTessaAPP.h"

#include <string>

class CTessaPublicUtils {
public:
    static void HighlightEntity2(const KVTessa::APP::CSlectResult& object);
    static void UnHighlightEntity2(const KVTessa::APP::CSlectResult& object);
    static void UnHighlightAllEntity2();
    static bool HasPermission(const std::string& rightName);
    static std::string GetServerDeviceId();
    // Reloads the layer from the server; false with the host's reason in `error`.
    static bool UpdateLayers(const std::string& layerPath, std::string& error);
};
