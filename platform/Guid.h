// GUIDs in the platform's in-memory layout, their registry text form and their order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::uint8_t Data4[8] = {};
};
static_assert(sizeof(GUID) == 16, "GUID must keep the 16-byte platform layout");

GUID CreateGuid();
// The next CreateGuid calls of the process return these, in order, before random ones again, so
// that a script or test can know the keys of what it makes. Replaces what was still queued.
void QueueNextGuids(const std::vector<GUID>& guids);
// How many queued GUIDs are still to be handed out.
std::size_t QueuedGuidCount();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::string GuidToString(const GUID& guid);
// Accepts the registry form with or without braces, either case.
bool GuidFromString(std::string_view text, GUID& guid);

bool operator==(const GUID& a, const GUID& b);
// Data1, Data2, Data3, then Data4 read as a little-endian 64-bit number.
bool operator<(const GUID& a, const GUID& b);

} // namespace Platform
