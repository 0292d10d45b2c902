// Resource modules keyed by the loaded binary, and the current resource handle.
#include "platform/Resources.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>

// Keeps dialog templates, icons and strings in one record per loaded binary and remembers which
// record is current. An address leads through the dynamic linker to its binary's record, which is
// created on first request; the Add functions fill the record and the Find and Load functions
// search it. One registry mutex guards the table of records, the maps inside them and the current
// handle. It is not recursive, so handles are resolved before it is taken.
struct Platform::ResourceModuleTag {
    std::string fileName;
    std::map<int, DialogTemplate> dialogs;
    std::map<int, IconResource> icons;
    std::map<int, std::string> strings;
};

namespace Platform {
namespace {

struct Registry {
    std::mutex mutex;
    // Keyed by the dynamic linker's record of the binary, the same for every address inside it.
    std::map<const void*, std::unique_ptr<ResourceModuleTag>> modules;
    // Null stands for the main program; GetResourceHandle resolves it on reading.
    HINSTANCE current = nullptr;
};

// Never destroyed: static objects of modules may use it while the process exits.
Registry& TheRegistry() {
    // Built on the first call, so static constructors of any module can register resources
    // whatever their order of initialisation.
    static Registry* registry = new Registry;
    return *registry;
}

// Takes the registry mutex itself, so a caller must not hold it. The file name is stored only when
// the record is created; later calls with the same key ignore it.
HINSTANCE ModuleFor(const void* linkMap, const char* fileName) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto& slot = registry.modules[linkMap];
    if (!slot) {
        slot = std::make_unique<ResourceModuleTag>();
        if (fileName)
            slot->fileName = fileName;
    }
    return slot.get();
}

} // namespace

HINSTANCE ModuleHandleOf(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (!address || dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map)
        return nullptr;
    // The linker leaves the main program's name empty, so that case goes to MainProgramHandle,
    // which finds the path another way.
    if (map->l_name && *map->l_name)
        return ModuleFor(map, map->l_name);
    return MainProgramHandle();
}

HINSTANCE MainProgramHandle() {
    static HINSTANCE main = [] {
        void* self = dlopen(nullptr, RTLD_NOW | RTLD_NOLOAD);
        link_map* map = nullptr;
        if (self)
            dlinfo(self, RTLD_DI_LINKMAP, &map);
        char path[4096] = {};
        // readlink writes no terminator; the zeroed buffer and the byte held back supply it. On
        // failure the module gets an empty file name.
        ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
        return ModuleFor(map, n > 0 ? path : nullptr);
    }();
    return main;
}

std::string GetModuleFileName(HINSTANCE module) {
    return module ? module->fileName : std::string();
}

HINSTANCE GetResourceHandle() {
    Registry& registry = TheRegistry();
    {
        std::lock_guard<std::mutex> lock(registry.mutex);
        if (registry.current)
            return registry.current;
    }
    // Reached with the lock released, because the first call of MainProgramHandle locks the same
    // mutex in ModuleFor and would deadlock.
    return MainProgramHandle();
}

HINSTANCE SetResourceHandle(HINSTANCE module) {
    HINSTANCE previous = GetResourceHandle();
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Null is stored as it is, while the returned previous handle is already resolved to a real
    // module.
    registry.current = module;
    return previous;
}

void AddDialogTemplate(HINSTANCE module, DialogTemplate dialog) {
    if (!module)
        return;
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    int id = dialog.id;
    module->dialogs[id] = std::move(dialog);
}

void AddIcon(HINSTANCE module, IconResource icon) {
    if (!module)
        return;
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    int id = icon.id;
    module->icons[id] = std::move(icon);
}

void AddString(HINSTANCE module, int id, std::string text) {
    if (!module)
        return;
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    module->strings[id] = std::move(text);
}

const DialogTemplate* FindDialogTemplate(HINSTANCE module, int id) {
    if (!module)
        return nullptr;
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    auto it = module->dialogs.find(id);
    // The pointer leads into a map node, so adding other ids leaves it valid; adding the same id
    // again overwrites the object it points to.
    return it == module->dialogs.end() ? nullptr : &it->second;
}

std::vector<int> DialogTemplateIds(HINSTANCE module) {
    std::vector<int> ids;
    if (!module)
        return ids;
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    for (const auto& entry : module->dialogs)
        ids.push_back(entry.first);
    return ids;
}

HICON FindIcon(HINSTANCE module, int id) {
    if (!module)
        return nullptr;
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    auto it = module->icons.find(id);
    return it == module->icons.end() ? nullptr : &it->second;
}

HICON LoadIcon(int id) {
    return FindIcon(GetResourceHandle(), id);
}

bool LoadResourceString(int id, std::string& text) {
    HINSTANCE module = GetResourceHandle();
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    auto it = module->strings.find(id);
    if (it == module->strings.end())
        return false;
    // Copied while the lock is held; when the id is missing, the caller's text stays untouched.
    text = it->second;
    return true;
}

CDialogTemplateRegistration::CDialogTemplateRegistration(DialogTemplate dialog) {
    // The object's own address selects the module, so it must be a static object. One on the heap
    // or stack lies in no binary, the handle is null and the template is dropped.
    AddDialogTemplate(ModuleHandleOf(this), std::move(dialog));
}

} // namespace Platform
