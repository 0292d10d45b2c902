// Parsed glb files kept by path, modification time and size, so that placing a model many times parses
// its file once and a changed file is parsed again.
#pragma once

#include "sandbox/scene/GlbModel.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Sandbox {

class GlbCache {
public:
    // The parsed model of the file as it is now. A file whose time or size differs from the cached
    // one is read again; instances made from the older model keep it.
    bool Load(const std::string& path, std::shared_ptr<const GlbModel>& model, std::string* error = nullptr);

    void Clear();
    std::size_t Size() const;

    // Entries that no instance holds any more are dropped once the cache holds more than this.
    static constexpr std::size_t kSoftLimit = 64;

private:
    struct Entry {
        std::filesystem::file_time_type time;
        std::uintmax_t size = 0;
        std::shared_ptr<const GlbModel> model;
    };
    void Trim();

    mutable std::mutex mutex;
    std::map<std::string, Entry> entries;
};

} // namespace Sandbox
