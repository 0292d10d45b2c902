// The placement list of a layout import file, read on its own so that the file's checks can be tried
// without the library window.
#pragma once

#include "plugin/host/HostGeometry.h"

#include <string>
#include <vector>

namespace KVTessaModelManager {

struct LayoutPlacement {
    std::string name;
    double angle = 0; // radians
    AcGePoint3d center = AcGePoint3d::Zero();
};

// The import file's placements, or false after the debug text naming what is wrong (a file that is
// no UTF-8 JSON object, of another type, without version or without its list of placements).
bool ReadLayoutPlacements(const std::string& path, std::vector<LayoutPlacement>& placements);

} // namespace KVTessaModelManager
