// The host operations looked up at run time.
#include "plugin/HostOperations.h"

#include "platform/DebugOutput.h"
#include "plugin/host/KVTessaAPP.h"

#include <dlfcn.h>

namespace KVTessaModelManager {
namespace {

// Host functions are looked up by name on each call and not cached. Lookup holds one process-wide
// replacement pointer; FindHostOperation asks it first and the process's symbols only when it is
// null, and RenderModelPicture calls the address it gets. A replacement that answers null is
// final: dlsym is not tried after it.
HostOperationLookup& Lookup() {
    static HostOperationLookup lookup = nullptr;
    return lookup;
}

} // namespace

void* FindHostOperation(const char* name) {
    if (HostOperationLookup lookup = Lookup())
        return lookup(name);
    return dlsym(RTLD_DEFAULT, name);
}

HostOperationLookup SetHostOperationLookup(HostOperationLookup lookup) {
    HostOperationLookup previous = Lookup();
    Lookup() = lookup;
    return previous;
}

bool RenderModelPicture(const std::string& model, const std::string& target, int width, int height) {
    // The cast is unchecked, so the symbol found must have exactly this signature.
    auto render = reinterpret_cast<KVTessa::APP::RenderModelPictureFunction>(
        FindHostOperation(KVTessa::APP::kRenderModelPictureName));
    if (!render) {
        Platform::OutputDebugText(std::string("ModelManager 自动生成预览图: 主程序没有") +
                                  KVTessa::APP::kRenderModelPictureName + ", 用默认预览图\n");
        return false;
    }
    return render(model.c_str(), target.c_str(), width, height);
}

} // namespace KVTessaModelManager
