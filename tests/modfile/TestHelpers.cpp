// Test helpers, and the replaced global allocation functions that AllocationWatch reads.
#include "tests/modfile/TestHelpers.h"

#include "platform/FileSystem.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>
#include <stdexcept>

namespace {

// Both atomics are constant-initialised, so they are valid even when operator new runs during the
// construction of other globals.
std::atomic<bool> watching{false};
std::atomic<std::size_t> largest{0};

// Raises the peak without a lock. A failed exchange reloads seen: if another thread stores 120
// while this one tries to replace 40 by 100, seen becomes 120 and the loop ends.
void* Allocate(std::size_t size) {
    if (watching.load(std::memory_order_relaxed)) {
        std::size_t seen = largest.load(std::memory_order_relaxed);
        while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
        }
    }
    // malloc(0) may return null, which would look like exhausted memory, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
// The nothrow forms must answer null, so the exception from Allocate is stopped here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
// Memory comes from malloc, so each replaced delete has to hand it to free.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace ModTest {

// Binary mode keeps line ends as stored. A file that cannot be opened gives an empty string.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

DebugCapture::DebugCapture() {
    // The sink holds this object's address, so the destructor must put the previous sink back.
    // Nested captures have to end in reverse order.
    previous = Platform::SetDebugOutputSink([this](std::string_view t) { text += t; });
}

DebugCapture::~DebugCapture() {
    Platform::SetDebugOutputSink(previous);
}

AllocationWatch::AllocationWatch() {
    // The old peak is cleared before watching starts. Both values are global, so a second watch
    // would reset the first one's peak.
    largest = 0;
    watching = true;
}

AllocationWatch::~AllocationWatch() {
    watching = false;
}

std::size_t AllocationWatch::Largest() const {
    return largest.load();
}

} // namespace ModTest
