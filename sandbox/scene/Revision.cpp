// The process's revision counter.
#include "sandbox/scene/Revision.h"

namespace Sandbox {

std::uint64_t NextRevision() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace Sandbox
