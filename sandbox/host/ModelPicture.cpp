// The host's model pictures for the module: the sandbox's OpenGL drawing of one model, exported under
// the C name a module looks up.
#include "plugin/host/KVTessaAPP.h"

#include "sandbox/render/ViewPicture.h"

#include "platform/DebugOutput.h"

#include <type_traits>

extern "C" __attribute__((visibility("default"))) bool
KVTessaAPP_RenderModelPicture(const char* model, const char* target, int width, int height) {
    std::string error;
    if (model && target && Sandbox::DrawModelPictureToFile(model, width, height, target, &error))
        return true;
    Platform::OutputDebugText("RenderModelPicture: " + (error.empty() ? "no model or target" : error) + "\n");
    return false;
}

static_assert(
    std::is_same_v<decltype(&KVTessaAPP_RenderModelPicture), KVTessa::APP::RenderModelPictureFunction>);
