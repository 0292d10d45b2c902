// Materials read from model files. The scene does not hold them: the registry does, and material
// group nodes refer to them by name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct MaterialMap {
    std::string slotName;
    // A stored -1 means 12; format B maps are channel 1; enabled channel-6 maps are opacity maps.
    std::int32_t channel = 12;
    bool enabled = false;
    std::int32_t mapKind = -1;
    std::string mapName;
    // Resolved to a usable path while reading, or empty when the texture was not found.
    std::string fileName;
    std::array<float, 4> parameters{};
};

struct ModelMaterial {
    std::uint64_t id = 0;
    // The id that legacy faces refer to.
    std::int32_t subId = -1;
    std::string name;
    // "Double Sided" changes which sub-materials legacy geometry uses.
    std::string className;
    std::array<float, 4> ambient{}; // red, green, blue, alpha
    std::array<float, 4> diffuse{};
    std::array<float, 4> specular{};
    float specularLevel = 0.0f; // 0: the specular colour is ignored
    std::array<float, 4> selfIllumination{};
    float selfIlluminationAmount = 0.0f;
    float extraScalar = 0.0f;
    float opacity = 1.0f;
    std::vector<MaterialMap> maps;
    std::vector<ModelMaterial> subMaterials;
};
