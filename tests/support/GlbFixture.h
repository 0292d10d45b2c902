// Small glb files for the readers' tests, of version 1 (the binary-body extension) and version 2 (JSON
// and BIN chunks): one triangle to be varied by each case, and the container around any JSON and body.
#pragma once

#include <nlohmann/json.hpp>

#include <cstring>
#include <initializer_list>
#include <string>

namespace GlbFixture {

using Json = nlohmann::ordered_json;

template <class T> std::string Raw(std::initializer_list<T> values) {
    std::string bytes(values.size() * sizeof(T), '\0');
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

// Version 2's container: the 12-byte header, the JSON chunk padded with spaces and the BIN chunk padded
// with zeros to four bytes (no BIN chunk for an empty body).
std::string LayGlb2(const std::string& json, const std::string& body = {});

// The z-up triangle (1, 2, 3), (4, 2, 3), (1, 6, 8) as our writer stores it: the data as it is, with the
// node's matrix turning it to glTF's y-up; 36 bytes of positions, then three 16-bit indices.
extern const std::string kPositions;

struct Doc {
    int version = 1;
    Json json;
    std::string body;

    std::string File() const;
    // Version 1 names objects by id, version 2 by index: "accessor 1" is "accessor_1" or 1.
    Json Id(const char* kind, int index) const;
    Json& Accessor(int index);
    Json& View(int index);
    Json& Buffer();
    Json& Node(int index);
    Json& Primitive();
    // Replaces the index view's bytes (the last view), its length and the index accessor's type and count.
    void SetIndices(const std::string& bytes, int componentType, int count);
};

Doc Triangle(int version);

} // namespace GlbFixture
