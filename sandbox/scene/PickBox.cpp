// The box-selection tool.
#include "sandbox/scene/PickBox.h"

namespace Sandbox {

// Stores cursor positions as two corners and asks the scene for what lies between them afresh on
// each query.
void BoxSelectTool::SelectFirstPoint() {
    first = scene->Cursor();
    hasFirst = true;
    hasSecond = false;
}

void BoxSelectTool::SelectSecondPoint() {
    second = scene->Cursor();
    // Without a first corner the position is stored but does not complete a box.
    hasSecond = hasFirst;
}

bool BoxSelectTool::SelectedInstances(std::vector<std::string>& names) const {
    if (!HasBox())
        return false;
    names = scene->InstancesInRect(first, second);
    return true;
}

bool BoxSelectTool::SelectedCommitted(std::vector<CommittedRef>& objects) const {
    if (!HasBox())
        return false;
    objects = scene->CommittedInRect(first, second);
    return true;
}

} // namespace Sandbox
