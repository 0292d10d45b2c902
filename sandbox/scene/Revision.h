// Revision stamps of the scene's parts. Every stamp comes from one counter for the whole process, so no
// two states of any scenes share one: a reader that kept a stamp sees a change, or another scene, by it.
#pragma once

#include <atomic>
#include <cstdint>

namespace Sandbox {

// A stamp never handed out before; never zero.
std::uint64_t NextRevision();

// The latest stamp of one part, read without the part's lock. Writers bump it under their lock, after the
// change, so a reader holding that lock reads the stamp of exactly what it sees.
class Revision {
public:
    Revision() : value(NextRevision()) {}
    Revision(const Revision&) = delete;
    Revision& operator=(const Revision&) = delete;

    void Bump() { value.store(NextRevision(), std::memory_order_release); }
    std::uint64_t Get() const { return value.load(std::memory_order_acquire); }

private:
    std::atomic<std::uint64_t> value;
};

} // namespace Sandbox
