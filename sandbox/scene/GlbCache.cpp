// The glb parse cache: keyed by the file's absolute path, checked against its time and size.
#include "sandbox/scene/GlbCache.h"

namespace Sandbox {

bool GlbCache::Load(const std::string& path, std::shared_ptr<const GlbModel>& model, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(path), ec).lexically_normal();
    const std::string key = ec ? path : absolute.string();
    const fs::file_time_type time = fs::last_write_time(fs::path(path), ec);
    const std::uintmax_t size = ec ? 0 : fs::file_size(fs::path(path), ec);
    if (ec) {
        if (error)
            *error = "cannot open " + path + ": " + ec.message();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = entries.find(key);
        if (it != entries.end() && it->second.time == time && it->second.size == size) {
            model = it->second.model;
            return true;
        }
    }
    // Parsed outside the lock: a large file must not stall other users of the cache.
    auto parsed = std::make_shared<GlbModel>();
    if (!ReadGlbFile(path, *parsed, error))
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    entries[key] = Entry{time, size, parsed};
    Trim();
    model = std::move(parsed);
    return true;
}

void GlbCache::Trim() {
    if (entries.size() <= kSoftLimit)
        return;
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->second.model.use_count() == 1)
            it = entries.erase(it);
        else
            ++it;
    }
}

void GlbCache::Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    entries.clear();
}

std::size_t GlbCache::Size() const {
    std::lock_guard<std::mutex> lock(mutex);
    return entries.size();
}

} // namespace Sandbox
