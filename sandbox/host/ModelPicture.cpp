// The host's model pictures for the module: the sandbox's OpenGL drawing of one model.
#include "plugin/host/KVTessaAPP.h"

#include "sandbox/render/ViewPicture.h"

#include "platform/DebugOutput.h"

namespace KVTessa::APP {

bool RenderModelPicture(const std::string& model, const std::string& target, int width, int height) {
    std::string error;
    if (Sandbox::DrawModelPictureToFile(model, width, height, target, &error))
        return true;
    Platform::OutputDebugText("RenderModelPicture: " + error + "\n");
    return false;
}

} // namespace KVTessa::APP
