// The host's glb instances in the 3D view: created from a glb file with a placement matrix and
// named by the host; transformed, measured and deleted by that name.
#pragma once

#include "plugin/host/HostGeometry.h"

#include <string>

class CLmDrawGlbManager {
public:
    // The one manager of the process.
    static CLmDrawGlbManager* Instance();

    virtual ~CLmDrawGlbManager() = default;
    virtual bool Create(const AcGeMatrix3d& matrix, const std::string& glbFile,
                        std::string& instanceName) = 0;
    // The instance's axis-aligned box in world space.
    virtual bool Extent(const std::string& instanceName, AcGePoint3d& minimum, AcGePoint3d& maximum) = 0;
    virtual bool TransformByEx(const std::string& instanceName, const AcGeMatrix3d& matrix) = 0;
    virtual bool Delete(const std::string& instanceName) = 0;
};
