// modelmanager inspect FILE: the scene tree of a .mod file, or a summary of a .glb file.
#include "app/Commands.h"
#include "modfile/ModelFileManager.h"
#include "modfile/ModelFileReader.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/Image.h"
#include "platform/PathPieces.h"
#include "platform/Text.h"
#include "sandbox/scene/GlbDocument.h"
#include "sandbox/scene/GlbModel.h"

#include <cstdio>
#include <map>
#include <set>

namespace ModelManagerApp {
namespace {

// Prints a text report of one model file to stdout and returns 0, or writes one line to stderr and
// returns 1 when the file cannot be read. The file extension picks the path. A .mod file is read
// into a scene tree that PrintNode walks depth first, adding to one shared Totals and gathering
// the material ids that group names mention; those ids are then looked up in the shared registry
// and printed by PrintMaterial. A .glb file is parsed into a document and then a model, and the
// summary draws on both.
struct Totals {
    std::uint64_t nodes = 0, groups = 0, vertices = 0, triangles = 0;
};

// Prints the node before its children, so the output reads as an indented tree. The set in `used`
// keeps one entry per material id under each file index, so a material shared by many groups is
// listed once later.
void PrintNode(const SceneNode& node, int depth, Totals& totals,
               std::map<std::int32_t, std::set<std::uint64_t>>& used) {
    ++totals.nodes;
    // These two counts cover this node alone, not its children; only `totals` adds up over the
    // tree.
    std::uint64_t vertices = node.triangles.size() * 3, triangles = node.triangles.size();
    for (const SceneMesh& mesh : node.meshes) {
        // With shared corners each triangle counts as three vertices, so two triangles count as 6
        // however many corners they share. The 64-bit 3 keeps the product from overflowing a
        // narrower type.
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
    // The order decides which single tag is shown: a transform node whose name also parses as a
    // group prints [transform], yet it was already counted as a material group above.
    if (node.IsTransformNode())
        line += "  [transform]";
    else if (group)
        line += "  [material group]";
    else if (node.isGenerated)
        line += "  [group]";
    if (!node.meshes.empty())
        line += Platform::FormatText("  meshes %zu", node.meshes.size());
    // A node without triangles prints no counts, though any vertices it has are still in the
    // totals.
    if (triangles > 0)
        line +=
            Platform::FormatText("  vertices %llu  triangles %llu", static_cast<unsigned long long>(vertices),
                                 static_cast<unsigned long long>(triangles));
    std::printf("%s\n", line.c_str());
    for (const SceneNode& child : node.children)
        PrintNode(child, depth + 1, totals, used);
}

// Sub-materials recurse one level deeper. At depth 1 the material is indented by two spaces, its
// maps and its sub-materials by four.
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
    // The registry is one object shared by the process, so it is reset before the read; the
    // material lookups further down use this same object.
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
    // The format line is left out when the header cannot be read, so the placeholder values above
    // are not printed.
    if (ModelFileRead::ReadModelFileFormat(path, format, version))
        std::printf("model file format %c, version %u\n", format, version);
    Totals totals;
    std::map<std::int32_t, std::set<std::uint64_t>> used;
    // The root itself is neither printed nor counted; its children start at depth 0.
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
            // An id that is not found is reported only when it belongs to the inspected file's own
            // index. Missing ids under another file's index are passed over silently.
            if (registry.FindMaterial(index, id, material))
                PrintMaterial(material, 1);
            else if (index == fileIndex)
                std::printf("  %llu (not registered: the default colour applies)\n",
                            static_cast<unsigned long long>(id));
        }
    return 0;
}

// An embedded picture's format from its bytes rather than its declared type.
std::string ImageFormatOf(const Sandbox::GlbImage& image) {
    // Sixteen bytes are enough for the check, and a shorter picture simply passes what it has. The
    // declared type is used only when the bytes match none of the cases.
    switch (Platform::SniffPictureFormat(image.bytes.substr(0, 16))) {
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
        return image.mimeType.empty() ? "unknown" : image.mimeType;
    }
}

int InspectGlb(const std::string& path) {
    std::string bytes, error;
    Sandbox::GlbModel model;
    Sandbox::GlbDocument document;
    bool ok = Platform::ReadWholeFile(path, bytes);
    if (!ok)
        error = Platform::ReadFailureReason(path);
    // Each step runs only if the one before succeeded, so `error` describes the first failure.
    ok = ok && document.Parse(bytes, &error) && Sandbox::ReadGlb(document, model, &error);
    if (!ok) {
        std::fprintf(stderr, "modelmanager: cannot read %s: %s\n", path.c_str(),
                     error.empty() ? "not a valid glb file" : error.c_str());
        return 1;
    }
    std::printf("binary glTF version %u, %zu bytes\n", document.version, bytes.size());
    std::printf("materials %zu\n", document.materials.size());
    for (std::size_t i = 0; i < document.materials.size(); ++i) {
        const Sandbox::GlbMaterial& material = document.materials[i];
        // An unnamed material is shown by its zero-based position in the document.
        const std::string name = material.name.empty() ? std::to_string(i) : material.name;
        const std::string technique = document.version == 1 ? "  technique " + material.technique : "";
        const std::string texture = material.textureName.empty() ? "" : "  texture " + material.textureName;
        std::printf("  %s%s%s\n", name.c_str(), technique.c_str(), texture.c_str());
    }
    // The map sorts the formats by name: two PNG pictures and one JPEG print as "images 3  JPEG 1
    // PNG 2".
    std::map<std::string, int> formats;
    for (const Sandbox::GlbImage& image : document.images)
        formats[ImageFormatOf(image)]++;
    std::string formatList;
    for (const auto& [format, count] : formats)
        formatList += Platform::FormatText("  %s %d", format.c_str(), count);
    std::printf("images %zu%s\n", document.images.size(), formatList.c_str());
    std::printf("meshes %zu  vertices %zu  triangles %zu\n", document.meshes.size(), model.vertices.size(),
                model.triangles.size());
    // The extent is printed only for a model that is not empty.
    if (!model.Empty())
        std::printf("extent (z-up) min %.3f %.3f %.3f  max %.3f %.3f %.3f\n", model.bounds.min().x(),
                    model.bounds.min().y(), model.bounds.min().z(), model.bounds.max().x(),
                    model.bounds.max().y(), model.bounds.max().z());
    return 0;
}

// The comparison ignores case, so "A.GLB" is read as glb. Every other extension, or none, goes to
// the .mod reader.
int RunInspect(const std::string& path) {
    return Platform::EqualsNoCase(KVTessaModelManager::GetExtension(path), "glb") ? InspectGlb(path)
                                                                                  : InspectMod(path);
}

CommandRegistration registration{
    {"inspect", "Show the scene tree of a .mod file or a summary of a .glb file", [](CLI::App& sub) {
         // The option writes into this string during parsing, after this function has returned, so
         // the string is shared with the returned action, which keeps it alive.
         auto file = std::make_shared<std::string>();
         sub.add_option("FILE", *file, ".mod or .glb file")->required();
         return [file] { return RunInspect(*file); };
     }}};

} // namespace
} // namespace ModelManagerApp
