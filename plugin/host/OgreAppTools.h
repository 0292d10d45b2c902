// The host's box-selection tool: two cursor positions span a screen rectangle, and the tool lists
// the placed or committed objects inside it.
#pragma once

#include "platform/Window.h"
#include "plugin/host/KVTessaAPP.h"

#include <map>
#include <string>

namespace OgreAppTools {

class CBoxSelect {
public:
    CBoxSelect();
    CBoxSelect(const CBoxSelect&) = delete;
    CBoxSelect& operator=(const CBoxSelect&) = delete;
    ~CBoxSelect();

    // Take the cursor as the first or second corner.
    void SelectFirstPoint();
    void SelectSecondPoint();
    // The first corner and the cursor, in view pixels.
    Platform::Point GetFirstPoint() const;
    Platform::Point GetCurPoint() const;
    // Placed glb instances in the box, by instance name.
    bool GetSelectedModel(std::map<std::string, KVTessa::APP::CSlectResult>& models);
    // Committed objects in the box, by object name.
    bool GetSelectedModelInLib(std::map<std::string, KVTessa::APP::CSlectResult>& objects);

private:
    struct State; // the host's
    State* state = nullptr;
};

} // namespace OgreAppTools
