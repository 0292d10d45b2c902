// The box-selection tool of the view: two corners taken at the cursor, and the instances or committed
// objects whose projected box centre lies between them.
#pragma once

#include "sandbox/scene/Scene.h"

#include <Eigen/Core>

#include <string>
#include <vector>

namespace Sandbox {

class BoxSelectTool {
public:
    explicit BoxSelectTool(const Scene& scene) : scene(&scene) {}

    // Each takes the cursor's current pixel; taking a first corner forgets an earlier second one.
    void SelectFirstPoint();
    void SelectSecondPoint();
    bool HasFirstPoint() const { return hasFirst; }
    bool HasBox() const { return hasFirst && hasSecond; }
    Eigen::Vector2d GetFirstPoint() const { return first; }
    Eigen::Vector2d GetSecondPoint() const { return second; }
    Eigen::Vector2d GetCurPoint() const { return scene->Cursor(); }

    // False until both corners have been taken.
    bool SelectedInstances(std::vector<std::string>& names) const;
    bool SelectedCommitted(std::vector<CommittedRef>& objects) const;

private:
    const Scene* scene;
    Eigen::Vector2d first = Eigen::Vector2d::Zero(), second = Eigen::Vector2d::Zero();
    bool hasFirst = false, hasSecond = false;
};

} // namespace Sandbox
