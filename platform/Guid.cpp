// GUID creation (random, libuuid), registry text form and ordering.
#include "platform/Guid.h"

#include "platform/Text.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <uuid/uuid.h>

namespace Platform {
namespace {

// Makes GUIDs, either from a queue filled in advance or at random, and converts them to and from
// text. The queue is shared by the whole process and guarded by one mutex. Creation and parsing
// both assemble the first three fields from big-endian bytes and copy the last eight unchanged, so
// text that is parsed and formatted again keeps its digits.
std::uint64_t Data4AsLittleEndian(const GUID& g) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | g.Data4[i];
    return v;
}

std::mutex queueMutex;
std::deque<GUID> queued;

} // namespace

void QueueNextGuids(const std::vector<GUID>& guids) {
    std::lock_guard<std::mutex> lock(queueMutex);
    // assign drops leftovers from an earlier call, so an empty vector switches back to random
    // GUIDs.
    queued.assign(guids.begin(), guids.end());
}

std::size_t QueuedGuidCount() {
    std::lock_guard<std::mutex> lock(queueMutex);
    return queued.size();
}

GUID CreateGuid() {
    {
        // The inner block releases the lock before random generation, which needs no shared state.
        std::lock_guard<std::mutex> lock(queueMutex);
        if (!queued.empty()) {
            GUID next = queued.front();
            queued.pop_front();
            return next;
        }
    }
    uuid_t raw;
    uuid_generate_random(raw);
    // uuid_t is big-endian text order; the platform layout keeps the first three fields as integers.
    GUID g;
    // Shifting makes the result independent of the host's byte order: bytes 12 34 56 78 become
    // 0x12345678, which prints as "12345678".
    g.Data1 =
        (std::uint32_t{raw[0]} << 24) | (std::uint32_t{raw[1]} << 16) | (std::uint32_t{raw[2]} << 8) | raw[3];
    g.Data2 = static_cast<std::uint16_t>((raw[4] << 8) | raw[5]);
    g.Data3 = static_cast<std::uint16_t>((raw[6] << 8) | raw[7]);
    std::memcpy(g.Data4, raw + 8, 8);
    return g;
}

std::string GuidToString(const GUID& g) {
    return FormatText("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                      g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                      g.Data4[7]);
}

bool GuidFromString(std::string_view text, GUID& guid) {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return false;
    std::string hex;
    for (char c : text)
        if (c != '-')
            hex += c;
    // The four dashes were checked by position only. A further dash elsewhere would leave fewer
    // than 32 digits and is rejected here, which also keeps the indexing below in range.
    if (hex.size() != 32)
        return false;
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i) {
        unsigned v = 0;
        for (int k = 0; k < 2; ++k) {
            char c = hex[static_cast<std::size_t>(2 * i + k)];
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0)
                return false;
            v = v * 16 + static_cast<unsigned>(d);
        }
        bytes[i] = static_cast<unsigned char>(v);
    }
    GUID g;
    g.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
              (std::uint32_t{bytes[2]} << 8) | bytes[3];
    g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(g.Data4, bytes + 8, 8);
    // Written only after every digit has been accepted, so a failed parse leaves the caller's GUID
    // alone.
    guid = g;
    return true;
}

bool operator==(const GUID& a, const GUID& b) {
    // Comparing raw memory works because the fields add up to 4 + 2 + 2 + 8 = 16 bytes, leaving no
    // padding.
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

bool operator<(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1)
        return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2)
        return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3)
        return a.Data3 < b.Data3;
    // The last byte weighs most: Data4 of 01 followed by seven zeros reads as 1 and sorts before
    // seven zeros followed by 01. This order therefore differs from that of the text form.
    return Data4AsLittleEndian(a) < Data4AsLittleEndian(b);
}

} // namespace Platform
