// modelmanager inspect FILE: the scene tree of a .mod file, or a summary of a .glb file.
#include "app/Commands.h"
#include "modfile/ModelFileManager.h"
#include "modfile/ModelFileReader.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/PathPieces.h"
#include "platform/Text.h"
#include "sandbox/scene/GlbModel.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace ModelManagerApp {
namespace {

struct Totals {
    std::uint64_t nodes = 0, groups = 0, vertices = 0, triangles = 0;
};

void PrintNode(const SceneNode& node, int depth, Totals& totals,
               std::map<std::int32_t, std::set<std::uint64_t>>& used) {
    ++totals.nodes;
    std::uint64_t vertices = node.triangles.size() * 3, triangles = node.triangles.size();
    for (const SceneMesh& mesh : node.meshes) {
        vertices += mesh.sharedCorners ? std::uint64_t{3} * mesh.TriangleCount() : mesh.VertexCount();
        triangles += mesh.TriangleCount();
    }
    std::int32_t fileIndex = 0;
    std::uint64_t materialId = 0;
    const bool group = CModelFileManager::ParseGroupName(node.name, fileIndex, materialId);
    if (group) {
        ++totals.groups;
        used[fileIndex].insert(materialId);
    }
    totals.vertices += vertices;
    totals.triangles += triangles;
    std::string line =
        std::string(static_cast<std::size_t>(depth) * 2, ' ') + (node.name.empty() ? "(unnamed)" : node.name);
    if (node.IsTransformNode())
        line += "  [transform]";
    else if (group)
        line += "  [material group]";
    else if (node.isGenerated)
        line += "  [group]";
    if (!node.meshes.empty())
        line += Platform::FormatText("  meshes %zu", node.meshes.size());
    if (triangles > 0)
        line +=
            Platform::FormatText("  vertices %llu  triangles %llu", static_cast<unsigned long long>(vertices),
                                 static_cast<unsigned long long>(triangles));
    std::printf("%s\n", line.c_str());
    for (const SceneNode& child : node.children)
        PrintNode(child, depth + 1, totals, used);
}

void PrintMaterial(const ModelMaterial& m, int depth) {
    std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    const std::string className = m.className.empty() ? std::string() : " (" + m.className + ")";
    std::printf("%s%llu \"%s\"%s  diffuse %.3f %.3f %.3f %.3f  opacity %.3f\n", indent.c_str(),
                static_cast<unsigned long long>(m.id), m.name.c_str(), className.c_str(), m.diffuse[0],
                m.diffuse[1], m.diffuse[2], m.diffuse[3], m.opacity);
    for (const MaterialMap& map : m.maps)
        std::printf("%s  map \"%s\" channel %d %s  %s\n", indent.c_str(), map.slotName.c_str(), map.channel,
                    map.enabled ? "enabled" : "disabled",
                    map.fileName.empty() ? "(no file)" : map.fileName.c_str());
    for (const ModelMaterial& sub : m.subMaterials)
        PrintMaterial(sub, depth + 1);
}

int InspectMod(const std::string& path) {
    CModelFileManager& registry = CModelFileManager::Shared();
    registry.Reset();
    SceneNode root;
    std::string error;
    Platform::DebugOutputHold debugTexts; // a failure is one line
    if (!ModelFileRead::CModelFileReader_Main().ReadModelFile(path, root, &error)) {
        std::fprintf(stderr, "modelmanager: cannot read %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    debugTexts.Release();
    char format = '?';
    std::uint32_t version = 0;
    if (ModelFileRead::ReadModelFileFormat(path, format, version))
        std::printf("model file format %c, version %u\n", format, version);
    Totals totals;
    std::map<std::int32_t, std::set<std::uint64_t>> used;
    for (const SceneNode& child : root.children)
        PrintNode(child, 0, totals, used);
    std::printf("nodes %llu  material groups %llu  vertices %llu  triangles %llu\n",
                static_cast<unsigned long long>(totals.nodes), static_cast<unsigned long long>(totals.groups),
                static_cast<unsigned long long>(totals.vertices),
                static_cast<unsigned long long>(totals.triangles));
    std::printf("materials:\n");
    const std::int32_t fileIndex = registry.GetFileIndex(path);
    for (const auto& [index, ids] : used)
        for (std::uint64_t id : ids) {
            ModelMaterial material;
            if (registry.FindMaterial(index, id, material))
                PrintMaterial(material, 1);
            else if (index == fileIndex)
                std::printf("  %llu (not registered: the default colour applies)\n",
                            static_cast<unsigned long long>(id));
        }
    return 0;
}

std::string ImageFormatOf(const Platform::JsonDocument& image, const Platform::JsonDocument& document,
                          const std::string& bytes) {
    const auto* view = &image;
    for (const char* key : {"extensions", "KHR_binary_glTF"})
        view = view->is_object() && view->contains(key) ? &(*view)[key] : nullptr;
    const std::string declared = image.value("extensions", Platform::JsonDocument::object())
                                     .value("KHR_binary_glTF", Platform::JsonDocument::object())
                                     .value("mimeType", std::string("unknown"));
    if (!view || !view->contains("bufferView") || !(*view)["bufferView"].is_string())
        return declared;
    const auto views = document.value("bufferViews", Platform::JsonDocument::object());
    const auto it = views.find((*view)["bufferView"].get<std::string>());
    std::uint32_t contentLength = 0;
    std::memcpy(&contentLength, bytes.data() + 12, 4);
    if (it == views.end())
        return declared;
    const std::uint64_t offset = 20ull + contentLength + it->value("byteOffset", 0ull);
    if (offset >= bytes.size())
        return declared;
    switch (Platform::SniffPictureFormat(std::string_view(bytes).substr(offset, 16))) {
    case Platform::PictureFormat::Jpeg:
        return "JPEG";
    case Platform::PictureFormat::Png:
        return "PNG";
    case Platform::PictureFormat::Bmp:
        return "BMP";
    case Platform::PictureFormat::Gif:
        return "GIF";
    case Platform::PictureFormat::Tiff:
        return "TIFF";
    default:
        return declared;
    }
}

int InspectGlb(const std::string& path) {
    std::string bytes, error;
    Sandbox::GlbModel model;
    Platform::JsonDocument document;
    bool ok = Platform::ReadWholeFile(path, bytes);
    if (!ok)
        error = Platform::ReadFailureReason(path);
    ok = ok && Sandbox::ReadGlb(bytes, model, &error) && Sandbox::ReadGlbDocument(bytes, document, &error);
    if (!ok) {
        std::fprintf(stderr, "modelmanager: cannot read %s: %s\n", path.c_str(),
                     error.empty() ? "not a valid glb file" : error.c_str());
        return 1;
    }
    std::printf("binary glTF version 1, %zu bytes\n", bytes.size());
    const auto& materials = document.value("materials", Platform::JsonDocument::object());
    std::printf("materials %zu\n", materials.size());
    for (const auto& [name, material] : materials.items()) {
        const auto& values = material.value("values", Platform::JsonDocument::object());
        const std::string texture = values.contains("Mtl_tex") && values["Mtl_tex"].is_string()
                                        ? "  texture " + values["Mtl_tex"].get<std::string>()
                                        : "";
        std::printf("  %s  technique %s%s\n", name.c_str(),
                    material.value("technique", std::string()).c_str(), texture.c_str());
    }
    // The embedded pictures' formats, from their bytes rather than their declared types.
    const auto& images = document.value("images", Platform::JsonDocument::object());
    std::map<std::string, int> formats;
    for (const auto& [name, image] : images.items())
        formats[ImageFormatOf(image, document, bytes)]++;
    std::string formatList;
    for (const auto& [format, count] : formats)
        formatList += Platform::FormatText("  %s %d", format.c_str(), count);
    std::printf("images %zu%s\n", images.size(), formatList.c_str());
    const auto& meshes = document.value("meshes", Platform::JsonDocument::object());
    std::printf("meshes %zu  vertices %zu  triangles %zu\n", meshes.size(), model.vertices.size(),
                model.triangles.size());
    if (!model.Empty())
        std::printf("extent (z-up) min %.3f %.3f %.3f  max %.3f %.3f %.3f\n", model.bounds.min().x(),
                    model.bounds.min().y(), model.bounds.min().z(), model.bounds.max().x(),
                    model.bounds.max().y(), model.bounds.max().z());
    return 0;
}

int RunInspect(const std::string& path) {
    return Platform::EqualsNoCase(KVTessaModelManager::GetExtension(path), "glb") ? InspectGlb(path)
                                                                                  : InspectMod(path);
}

CommandRegistration registration{
    {"inspect", "Show the scene tree of a .mod file or a summary of a .glb file", [](CLI::App& sub) {
         auto file = std::make_shared<std::string>();
         sub.add_option("FILE", *file, ".mod or .glb file")->required();
         return [file] { return RunInspect(*file); };
     }}};

} // namespace
} // namespace ModelManagerApp
