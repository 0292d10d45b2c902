// The host's public service: where the 3D view is installed.
#pragma once

#include <string>

namespace KVTessaPublic {

class IInstallInfo {
public:
    virtual ~IInstallInfo() = default;
    // Fills `folder` with the 3D view's installation folder; false when the host does not know it.
    virtual bool GetInstallFolder(std::string& folder, int reserved) = 0;
};

class IKVTessaPublic {
public:
    virtual ~IKVTessaPublic() = default;
    virtual IInstallInfo* GetInstallInfo() = 0;
};

// The host's public service object (null outside a host).
IKVTessaPublic* _Get();

} // namespace KVTessaPublic
