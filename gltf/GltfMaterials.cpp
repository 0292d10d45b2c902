// The writer's construction and materials: the two shader sets with their programs and techniques,
// material objects (version 1 technique values, version 2 metallic-roughness), and plain-colour
// materials.
#include "gltf/GltfWriter.h"
#include "gltf/ParallelFor.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "plugin/Config.h"

#include <algorithm>
#include <cmath>

using nlohmann::ordered_json;

// File names in the shader folder, in the order GLSL vertex, GLSL fragment, HLSL vertex, HLSL fragment.
struct GltfWriter::ShaderSet {
    // LoadShaderSet goes by position: entries 0 and 1 become the program's vertexShader and
    // fragmentShader, entries 2 and 3 its d3dvs and d3dfs. Reordering a table swaps shader stages
    // without any error here.
    const char* files[4];
};

namespace {

// Model faces are not reliably wound, so both versions draw them from both sides: the techniques
// enable the depth test and disable face culling, and every version 2 material is double-sided.
constexpr int kDepthTest = 2929;
constexpr int kCullFace = 2884;

constexpr int kVertexShader = 35633;
constexpr int kFragmentShader = 35632;

// The untextured set has no HLSL sources of its own; the textured ones serve both, driven by the mix.
constexpr const char* kTexturedFiles[4] = {"glsl_blocktexvs.txt", "glsl_texfs.txt", "hlsl_blocktexvs.txt",
                                           "hlsl_texfs.txt"};
constexpr const char* kUntexturedFiles[4] = {"glsl_blocknotexvs.txt", "glsl_notexfs.txt",
                                             "hlsl_blocktexvs.txt", "hlsl_texfs.txt"};

// Shader sources made on the original platform are in its ANSI code page; ours are UTF-8 (ASCII in
// practice, which is both). Text that is already valid UTF-8 is kept as it is.
std::string ShaderTextAsUtf8(const std::string& bytes) {
    // The test has to come first: running the code page conversion over text that is already UTF-8
    // would garble every character outside ASCII.
    if (Platform::IsValidUtf8(bytes))
        return bytes;
    std::string utf8;
    Platform::Cp936ToUtf8(bytes, utf8);
    return utf8;
}

// The object holds no source text, only the name of the buffer view that LoadShaderSet filled with
// it.
ordered_json ShaderObject(int type, const std::string& view) {
    ordered_json shader = ordered_json::object();
    shader["type"] = type;
    shader["extensions"]["KHR_binary_glTF"]["bufferView"] = view;
    return shader;
}

// Widening a float to double is exact but shows its rounding: 0.1f is written as
// 0.10000000149011612.
ordered_json ColourArray(const std::array<float, 4>& c) {
    return ordered_json::array({static_cast<double>(c[0]), static_cast<double>(c[1]),
                                static_cast<double>(c[2]), static_cast<double>(c[3])});
}

ordered_json MaterialObject(const ExportMaterial& m, const std::string& technique,
                            const std::string& texture) {
    ordered_json values = ordered_json::object();
    values["ObjAlpha"] = 1.0;
    values["Ogreflag"] = 0;
    // An empty texture name marks a plain material. It then carries no Mtl_tex or Mtl_mix value,
    // although its technique declares both parameters, because MakeTechnique builds the same list
    // for both sets.
    if (!texture.empty()) {
        values["Mtl_tex"] = texture;
        values["Mtl_mix"] = static_cast<double>(m.mix);
    }
    values["Mtl_ambient"] = ColourArray(m.ambient);
    values["Mtl_diffuse"] = ColourArray(m.diffuse);
    values["Mtl_specular"] = ColourArray(m.specular);
    values["Mtl_shininess"] = static_cast<double>(m.shininess);
    ordered_json material = ordered_json::object();
    material["technique"] = technique;
    material["values"] = std::move(values);
    return material;
}

// A colour channel or factor as version 2 takes it: within [0, 1], a value that is no number as 0.
double UnitValue(float value) {
    return std::isfinite(value) ? std::clamp(static_cast<double>(value), 0.0, 1.0) : 0.0;
}

// The version 1 shaders light with a Blinn-Phong highlight of exponent n (0: none). The exponent that
// matches a microfacet distribution of width a is n = 2 / a^2 - 2, and glTF's roughness r is the
// square root of that width (a = r^2), so r = (2 / (n + 2))^(1/4): no highlight gives r = 1, the
// colour materials' 20 gives 0.55, an exponent of 100 gives 0.37.
double RoughnessFromShininess(float shininess) {
    const double n = std::isfinite(shininess) ? std::max(static_cast<double>(shininess), 0.0) : 0.0;
    return std::pow(2.0 / (n + 2.0), 0.25);
}

// Version 2's base colour factor is linear, while version 1's diffuse colour (like the pictures) is an
// sRGB value, as readers of version 2 take it back.
double SrgbToLinear(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// The shaders mix the texture over the diffuse colour by the material's mix, which is 1 for every
// textured material the scene walk makes: the texture is the base colour then, with the diffuse
// colour's alpha. The shaders' alpha is the base colour's, so a translucent material blends.
ordered_json Material2Object(const ExportMaterial& m, int texture) {
    ordered_json pbr = ordered_json::object();
    const double alpha = UnitValue(m.diffuse[3]);
    if (texture >= 0) {
        pbr["baseColorFactor"] = ordered_json::array({1.0, 1.0, 1.0, alpha});
        pbr["baseColorTexture"] = {{"index", texture}};
    } else {
        pbr["baseColorFactor"] =
            ordered_json::array({SrgbToLinear(UnitValue(m.diffuse[0])), SrgbToLinear(UnitValue(m.diffuse[1])),
                                 SrgbToLinear(UnitValue(m.diffuse[2])), alpha});
    }
    pbr["metallicFactor"] = 0.0;
    pbr["roughnessFactor"] = RoughnessFromShininess(m.shininess);
    ordered_json material = ordered_json::object();
    material["name"] = m.name;
    material["pbrMetallicRoughness"] = std::move(pbr);
    if (alpha < 1.0)
        material["alphaMode"] = "BLEND";
    material["doubleSided"] = true; // as the techniques draw every face
    return material;
}

} // namespace

GltfWriter::GltfWriter(GlbFormat format)
    : format(format), pictureProbe(&GltfWriter::DecodePictureSize), threadCount(ConversionThreadCount()) {
    if (format != GlbFormat::Gltf1)
        return;
    static const ShaderSet textured{
        {kTexturedFiles[0], kTexturedFiles[1], kTexturedFiles[2], kTexturedFiles[3]}};
    static const ShaderSet untextured{
        {kUntexturedFiles[0], kUntexturedFiles[1], kUntexturedFiles[2], kUntexturedFiles[3]}};
    allShadersLoaded =
        LoadShaderSet(textured, texturedTechnique) && LoadShaderSet(untextured, untexturedTechnique);
}

// Each file's text becomes a view of the body; a file that cannot be read ends the set there, keeping
// the views already added.
bool GltfWriter::LoadShaderSet(const ShaderSet& set, std::string& technique) {
    const std::string folder = KVTessaModelManager::GetShaderFolder();
    std::string views[4];
    for (int i = 0; i < 4; ++i) {
        std::string bytes;
        if (!Platform::ReadWholeFile(folder + "/" + set.files[i], bytes))
            return false;
        views[i] = AddBufferView(ByteBlock(ShaderTextAsUtf8(bytes)), TargetNone);
    }
    // Names are taken only after all four files were read, so a failed set registers no shader,
    // program or technique. NextName shares one counter among all prefixes: if it stands at 0, the
    // set becomes vs0, fs1, d3dvs2, d3dfs3, program_4 and tech_5.
    const std::string vs = NextName("vs");
    shaders[vs] = ShaderObject(kVertexShader, views[0]);
    const std::string fs = NextName("fs");
    shaders[fs] = ShaderObject(kFragmentShader, views[1]);
    const std::string d3dvs = NextName("d3dvs");
    shaders[d3dvs] = ShaderObject(kVertexShader, views[2]);
    const std::string d3dfs = NextName("d3dfs");
    shaders[d3dfs] = ShaderObject(kFragmentShader, views[3]);

    const std::string program = NextName("program_");
    ordered_json& p = programs[program];
    // These names must equal the attribute keys that MakeTechnique writes. a_batchId is declared
    // even though EmitChunk gives its primitives no batch ids.
    p["attributes"] = ordered_json::array({"a_batchId", "a_position", "a_normal", "a_texcoord0"});
    p["vertexShader"] = vs;
    p["fragmentShader"] = fs;
    p["d3dvs"] = d3dvs;
    p["d3dfs"] = d3dfs;

    technique = NextName("tech_");
    techniques[technique] = MakeTechnique(program);
    return true;
}

ordered_json GltfWriter::MakeTechnique(const std::string& program) const {
    struct Parameter {
        const char* name;
        const char* semanticKey; // nullptr: none
        const char* semantic;
        int type;
    };
    static constexpr Parameter parameters[] = {
        {"Mtl_tex", nullptr, nullptr, 35678},
        {"Mtl_mix", nullptr, nullptr, 5126},
        {"Mtl_ambient", nullptr, nullptr, 35666},
        {"Mtl_diffuse", nullptr, nullptr, 35666},
        {"Mtl_specular", nullptr, nullptr, 35666},
        {"Mtl_shininess", nullptr, nullptr, 5126},
        {"modelViewMatrix", "semantic", "CESIUM_RTC_MODELVIEW", 35676},
        {"wv", "semantic", "MODELVIEWPROJECTION", 35676},
        {"projectionMatrix", "semantic", "PROJECTION", 35676},
        {"normalMatrix", "semantic", "MODELVIEWINVERSETRANSPOSE", 35675},
        {"Ogreflag", "ogresemantic", "OGREFLAG", 5126},
        {"ObjAlpha", "ogresemantic", "OGRETINALPHA", 5126},
        {"position", "semantic", "POSITION", 35665},
        {"normal", "semantic", "NORMAL", 35665},
        {"texcoord0", "semantic", "TEXCOORD_0", 35664},
        {"batchId", "semantic", "BATCHID", 5126},
    };
    ordered_json params = ordered_json::object();
    for (const Parameter& p : parameters) {
        ordered_json& o = params[p.name];
        if (p.semanticKey)
            o[p.semanticKey] = p.semantic;
        o["type"] = p.type;
    }

    static constexpr std::pair<const char*, const char*> attributes[] = {{"a_batchId", "batchId"},
                                                                         {"a_position", "position"},
                                                                         {"a_normal", "normal"},
                                                                         {"a_texcoord0", "texcoord0"}};
    static constexpr std::pair<const char*, const char*> uniforms[] = {
        {"u_tex", "Mtl_tex"},
        {"u_mix", "Mtl_mix"},
        {"u_ambient", "Mtl_ambient"},
        {"u_diffuse", "Mtl_diffuse"},
        {"u_specular", "Mtl_specular"},
        {"u_shininess", "Mtl_shininess"},
        {"u_modelViewMatrix", "modelViewMatrix"},
        {"u_worldViewProj", "wv"},
        {"u_projectionMatrix", "projectionMatrix"},
        {"u_normalMatrix", "normalMatrix"},
        {"u_cesium", "Ogreflag"},
        {"u_alpha", "ObjAlpha"},
    };

    ordered_json technique = ordered_json::object();
    technique["parameters"] = std::move(params);
    technique["program"] = program;
    technique["states"] = {{"enable", ordered_json::array({kDepthTest})},
                           {"disable", ordered_json::array({kCullFace})}};
    ordered_json& a = technique["attributes"] = ordered_json::object();
    for (const auto& [key, value] : attributes)
        a[key] = value;
    ordered_json& u = technique["uniforms"] = ordered_json::object();
    for (const auto& [key, value] : uniforms)
        u[key] = value;
    return technique;
}

bool GltfWriter::AddMaterial(const ExportMaterial& material) {
    if (HasMaterial(material.name))
        return false;
    if (format == GlbFormat::Gltf2) {
        const int texture = material.texturePath.empty() ? -1 : AddTexture2(material.texturePath);
        if (!material.texturePath.empty() && texture < 0)
            return false;
        materialIndex.emplace(material.name, materials2.size());
        materials2.push_back(Material2Object(material, texture));
    } else if (material.texturePath.empty()) {
        materials[material.name] = MaterialObject(material, untexturedTechnique, std::string());
    } else {
        std::string texture;
        if (!AddTexture(material.texturePath, texture))
            return false;
        materials[material.name] = MaterialObject(material, texturedTechnique, texture);
    }
    materialTable.emplace(material.name, material);
    return true;
}

bool GltfWriter::AddColourMaterial(std::uint32_t colour, std::string& name) {
    // Red is the lowest byte: 0x80FF4000 gives r 0, g 64, b 255, a 128 and the name
    // CM(0,64,255,128).
    const unsigned r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF, a = colour >> 24;
    name = Platform::FormatText("CM(%u,%u,%u,%u)", r, g, b, a);
    // Unlike AddMaterial, a repeated colour counts as success, and the caller gets the name of the
    // existing material.
    if (HasMaterial(name))
        return true;
    ExportMaterial material;
    material.name = name;
    // The alpha byte only tells materials apart by name: colour materials are always opaque.
    const std::array<float, 4> rgba{r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
    material.ambient = material.diffuse = material.specular = rgba;
    material.shininess = 20.0f;
    // No texture path is set, so this takes the untextured branch and reads no picture.
    return AddMaterial(material);
}
