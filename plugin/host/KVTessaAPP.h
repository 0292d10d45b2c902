// Declarations of the host's scene-application services (KVTessa::APP): picking and view queries
// and the picture compressor. The sandbox implements them.
#pragma once

#include "plugin/host/HostGeometry.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace KVTessa::APP {

// A committed object found under the cursor or in a box.
class CSlectResult {
public:
    CSlectResult() = default;
    CSlectResult(std::int32_t objId, std::string objName) : objId(objId), objName(std::move(objName)) {}
    std::int32_t ObjId() const { return objId; }
    const std::string& ObjName() const { return objName; }

private:
    std::int32_t objId = 0;
    std::string objName;
};

// Screen positions passed in are fractions (0..1) of the view's width and height.
bool GetScenePointByScreen(double x, double y, AcGePoint3d& point);
// 1 and the model name and hit point under the cursor; other values when nothing was hit. Models
// whose names are in `excluded` are looked through.
int GetMouseSelectedModel(std::string& name, AcGePoint3d& point, const std::vector<std::string>& excluded);
// 1 and the committed object under the cursor.
int GetMouseSelectedModel(CSlectResult& result, const std::vector<std::string>& excluded);
// 1 and the scene surface point (and the model there) on the vertical through `scenePoint`.
int GetSelectedModel(const AcGePoint3d& scenePoint, std::string& name, AcGePoint3d& hit,
                     const std::vector<std::string>& excluded);
// The view's size in pixels.
void GetWindowSize(int& width, int& height);
void GetCameraClipDistance(double& nearDistance, double& farDistance);
// The mouse movement in pixels since the last call: x to the right, y downwards.
void GetMouseMoveDistRel(AcGeVector3d& movement);

// Writes a copy of the picture at `source` to `target`, its longer side scaled down to `maxSize`
// pixels, in the same format. False when it wrote nothing; the caller then uses the source.
bool CompressPicture(const std::string& source, const std::string& target, int maxSize);

// Draws the glb model at `model` from a three-quarter view, fitted to a picture of width x height
// pixels, into `target` (its extension names the format). False when it wrote nothing: the model
// cannot be read or the host cannot draw; the caller then keeps its default picture.
// Our host's own operation, which the original host's operation list lacks: a module finds it by
// this C name at run time (plugin/HostOperations.h) and links against nothing of it, so that it
// loads in a host without it.
using RenderModelPictureFunction = bool (*)(const char* model, const char* target, int width, int height);
inline constexpr const char* kRenderModelPictureName = "KVTessaAPP_RenderModelPicture";

} // namespace KVTessa::APP
