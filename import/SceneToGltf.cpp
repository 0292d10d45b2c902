// Scene walk to glTF meshes.
#include "import/SceneToGltf.h"

#include "gltf/GltfWriter.h"
#include "modfile/ModelFileManager.h"

#include <Eigen/Geometry>

namespace {

// Packs the first three bytes with byte 0 lowest: 0x10, 0x20, 0x30 give 0x302010. Three zero bytes
// give 0, which the colour stack takes as "no colour of its own", so the node inherits from above.
std::uint32_t NodeColour(const SceneNode& node) {
    return std::uint32_t{node.objectBytes[0]} | (std::uint32_t{node.objectBytes[1]} << 8) |
           (std::uint32_t{node.objectBytes[2]} << 16);
}

// The text after the last "." of a node name, cut before its first "_" unless that is its first character.
std::string GroupPart(const std::string& name) {
    std::size_t dot = name.rfind('.');
    // "a.b_c" gives "b", "a._c" gives "_c", and a name without a dot is searched whole.
    std::string part = dot == std::string::npos ? name : name.substr(dot + 1);
    std::size_t underscore = part.find('_');
    if (underscore != std::string::npos && underscore > 0)
        part.resize(underscore);
    return part;
}

// The material of a run of geometry under the group node named `nodeName`.
std::string WorkOutMaterial(const std::string& nodeName, GltfWriter& writer, bool& textured) {
    textured = false;
    int fileIndex = 0;
    std::uint64_t materialId = 0;
    std::string name;
    // A name that does not parse, or a material that cannot be supplied, falls through to a plain
    // material in the current stack colour. Callers therefore push their colour before calling.
    if (!nodeName.empty() && CModelFileManager::ParseGroupName(GroupPart(nodeName), fileIndex, materialId) &&
        MaterialFromRegistry(fileIndex, materialId, writer, name, textured))
        return name;
    writer.AddColourMaterial(CStackColor::Shared().Current(), name);
    return name;
}

void Report(WalkProgress* progress, std::uint64_t triangles) {
    if (!progress)
        return;
    progress->doneTriangles += triangles;
    // The total is checked first because it is the divisor. With base 0.35 and span 0.55, 25 of
    // 100 triangles store 0.4875.
    if (progress->fraction && progress->totalTriangles > 0)
        progress->fraction->store(progress->base + progress->span *
                                                       static_cast<double>(progress->doneTriangles) /
                                                       static_cast<double>(progress->totalTriangles));
}

} // namespace

// One instance serves the whole process and has no lock, so two walks must not run at the same
// time.
CStackColor& CStackColor::Shared() {
    static CStackColor stack;
    return stack;
}

// Searches from the innermost entry outwards and skips zeros: with 0xFF, 0, 0 pushed in that order
// the result is 0xFF. An empty or all-zero stack gives the default.
std::uint32_t CStackColor::Current() const {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (*it != 0)
            return *it;
    return defaultColour;
}

CStackTransform16& CStackTransform16::Shared() {
    static CStackTransform16 stack;
    return stack;
}

// Each entry of `products` holds the full product from the outermost transform down to its level,
// so popping restores the parent's without an inverse. The new matrix goes on the right, which
// applies it to a point before its parents' matrices.
void CStackTransform16::Push(const Eigen::Matrix4d& local) {
    locals.push_back(local);
    products.push_back(products.empty() ? local : Eigen::Matrix4d(products.back() * local));
}

// Both vectors shrink together to stay the same length. The stack must not be empty, so each pop
// needs its own earlier push.
void CStackTransform16::Pop() {
    locals.pop_back();
    products.pop_back();
}

bool MaterialFromRegistry(int fileIndex, std::uint64_t materialId, GltfWriter& writer, std::string& name,
                          bool& textured) {
    ModelMaterial material;
    if (!CModelFileManager::Shared().FindMaterial(fileIndex, materialId, material))
        return false;
    // Set before the early return for a known material, because later geometry using that material
    // needs the flag too.
    textured = !material.maps.empty();
    name = CModelFileManager::MakeGroupName(fileIndex, materialId) + "_" + material.name;

    // A two-sided material with exactly two parts is represented by its first part, though the
    // exported name still comes from the outer material.
    const ModelMaterial& source = (material.className == "Double Sided" && material.subMaterials.size() == 2)
                                      ? material.subMaterials[0]
                                      : material;
    if (writer.HasMaterial(name))
        return true;

    const MaterialMap* diffuseMap = nullptr;
    bool anyEnabled = false;
    for (const MaterialMap& map : source.maps) {
        if (!map.enabled)
            continue;
        anyEnabled = true;
        // The last enabled match wins: channel 1 followed by channel 12 leaves the map of channel
        // 12.
        if (map.channel == 1 || map.channel == 12)
            diffuseMap = &map;
        // Channel 6 is the opacity slot; it only counts as an enabled map here.
    }

    ExportMaterial exported;
    exported.name = name;
    exported.texturePath = diffuseMap ? diffuseMap->fileName : std::string();
    const bool specularOn = source.specularLevel != 0.0f;
    const float opacity = source.opacity;
    // Any enabled map selects this branch, even if none supplies a diffuse texture; the path is
    // then empty but the mix is still 1.
    if (anyEnabled) {
        exported.ambient = {source.ambient[0], source.ambient[1], source.ambient[2], 1.0f};
        exported.diffuse = {source.diffuse[0], source.diffuse[1], source.diffuse[2], 1.0f};
        exported.specular = specularOn ? decltype(exported.specular){source.specular[0], source.specular[1],
                                                                     source.specular[2], 1.0f}
                                       : decltype(exported.specular){0.0f, 0.0f, 0.0f, 1.0f};
        exported.mix = 1.0f;
        // Opacity 0 counts as opaque just like 1, so only other values reach alpha: 0.4 gives
        // alpha 0.4, while 0 leaves it at 1.
        if (opacity != 1.0f && opacity != 0.0f) {
            exported.diffuse[3] = opacity;
            exported.specular[3] = opacity;
        }
    } else {
        const float alpha = (opacity == 1.0f || opacity == 0.0f) ? 1.0f : opacity;
        exported.ambient = {source.ambient[0], source.ambient[1], source.ambient[2], 1.0f};
        exported.diffuse = {source.diffuse[0], source.diffuse[1], source.diffuse[2], alpha};
        exported.specular = specularOn ? decltype(exported.specular){source.specular[0], source.specular[1],
                                                                     source.specular[2], alpha}
                                       : decltype(exported.specular){0.0f, 0.0f, 0.0f, alpha};
        exported.shininess = source.specularLevel;
    }
    return writer.AddMaterial(exported);
}

// Cuts the records into runs of equal effective colour and sends each run to the writer as one
// mesh. Only neighbours are joined, so colours A, A, B, A make three meshes. On success the
// records are emptied.
bool ConvertTriangleRecords(std::vector<TriangleRecord>& records, GltfWriter& writer,
                            const std::string& nodeName, WalkProgress* progress) {
    CStackColor& colours = CStackColor::Shared();
    bool open = false;
    std::uint32_t groupColour = 0;
    bool textured = false;
    MeshInput input;
    std::uint64_t pending = 0;

    auto flush = [&]() {
        bool ok = writer.AddMesh(std::move(input));
        // The moved-from input is replaced so that the next run starts from a known empty state.
        input = MeshInput();
        Report(progress, pending);
        pending = 0;
        return ok;
    };

    for (const TriangleRecord& record : records) {
        colours.Push(record.colour);
        std::uint32_t colour = colours.Current();
        if (!open || colour != groupColour) {
            if (open && !flush()) {
                // The current record's colour is already pushed here, so it has to come off before
                // leaving.
                colours.Pop();
                return false;
            }
            input.materialName = WorkOutMaterial(nodeName, writer, textured);
            input.groups.assign(1, MeshGroup());
            groupColour = colour;
            open = true;
        }
        // Fetched anew for each record, since a flush replaces the input and its groups.
        MeshGroup& group = input.groups.front();
        // Taken before the corners are added: the second triangle of a run starts at 3 and gets
        // indices 3, 4, 5.
        auto next = static_cast<std::int32_t>(group.VertexCount());
        for (const MeshVertex& corner : record.corners) {
            group.positions.insert(
                group.positions.end(),
                {static_cast<float>(corner.x), static_cast<float>(corner.y), static_cast<float>(corner.z)});
            group.normals.insert(group.normals.end(),
                                 {static_cast<float>(corner.nx), static_cast<float>(corner.ny),
                                  static_cast<float>(corner.nz)});
            // The v axis is flipped, so 0.25 becomes 0.75. Untextured corners still get a pair of
            // zeros, which keeps two coordinates per vertex.
            if (textured)
                group.texcoords.insert(group.texcoords.end(),
                                       {static_cast<float>(corner.u), static_cast<float>(1.0 - corner.v)});
            else
                group.texcoords.insert(group.texcoords.end(), {0.0f, 0.0f});
        }
        group.indices.insert(group.indices.end(), {next, next + 1, next + 2});
        ++pending;
        colours.Pop();
    }
    // No colour change follows the last run, so it is flushed here.
    if (open && !flush())
        return false;
    records.clear();
    records.shrink_to_fit();
    return true;
}

bool ConvertSceneMeshes(std::vector<SceneMesh>& meshes, GltfWriter& writer, const std::string& nodeName,
                        WalkProgress* progress) {
    CStackColor& colours = CStackColor::Shared();
    const CStackTransform16& transforms = CStackTransform16::Shared();
    for (SceneMesh& mesh : meshes) {
        // Kept in a local because the mesh is emptied before its triangles are reported. Meshes
        // without triangles are skipped before the colour push, so they need no pop.
        const std::uint32_t triangleCount = mesh.TriangleCount();
        if (triangleCount == 0)
            continue;
        colours.Push(mesh.colour);
        bool textured = false;
        MeshInput input;
        input.materialName = WorkOutMaterial(nodeName, writer, textured);

        const bool transformed = !transforms.Empty();
        const Eigen::Matrix4d m = transformed ? transforms.Current() : Eigen::Matrix4d::Identity();
        // Positions use both parts, normals only this one: a pure shift of (10, 0, 0) moves point
        // (1, 2, 3) to (11, 2, 3) and leaves its normal alone.
        const Eigen::Matrix3d linear = m.topLeftCorner<3, 3>();
        const Eigen::Vector3d translation = m.topRightCorner<3, 1>();

        // One pass over the vertices and one over the triangles, into arrays sized once.
        const std::uint32_t vertexCount = mesh.VertexCount();
        MeshGroup group;
        group.positions.resize(std::size_t{vertexCount} * 3);
        group.normals.resize(std::size_t{vertexCount} * 3);
        group.texcoords.resize(std::size_t{vertexCount} * 2);
        std::size_t v = 0;
        // Writes by running index into arrays already sized, so the mesh must visit exactly as
        // many vertices as it counted.
        mesh.ForEachVertex([&](const MeshVertex& vertex) {
            Eigen::Vector3d p(vertex.x, vertex.y, vertex.z);
            Eigen::Vector3d n(vertex.nx, vertex.ny, vertex.nz);
            if (transformed) {
                p = linear * p + translation;
                n = linear * n;
            }
            for (int k = 0; k < 3; ++k) {
                group.positions[v * 3 + k] = static_cast<float>(p[k]);
                group.normals[v * 3 + k] = static_cast<float>(n[k]);
            }
            group.texcoords[v * 2] = textured ? static_cast<float>(vertex.u) : 0.0f;
            group.texcoords[v * 2 + 1] = textured ? static_cast<float>(vertex.v) : 0.0f;
            ++v;
        });
        group.indices.resize(std::size_t{triangleCount} * 3);
        std::size_t t = 0;
        mesh.ForEachTriangle([&](const MeshTriangle& triangle) {
            for (int k = 0; k < 3; ++k)
                group.indices[t * 3 + k] = static_cast<std::int32_t>(triangle.index[k]);
            ++t;
        });
        // Has to be read before the next statement resets the mesh.
        group.sharedCorners = mesh.sharedCorners;
        mesh = SceneMesh(); // handed on: the scene's copy is no longer needed
        input.groups.push_back(std::move(group));
        bool ok = writer.AddMesh(std::move(input));
        Report(progress, triangleCount);
        // Popped before the result is checked, so success and failure both leave the stack
        // balanced.
        colours.Pop();
        if (!ok)
            return false;
    }
    return true;
}

// Walks depth first, with the shared stacks carrying colours and transforms from parents to
// children. A name that parses as a group makes the node geometry, and its transform is then not
// consulted; a node of neither kind passes on only its colour. False means this node itself failed
// and its children were not visited.
bool VisitNode(SceneNode& node, GltfWriter& writer, WalkProgress* progress) {
    CStackColor& colours = CStackColor::Shared();
    colours.Push(NodeColour(node));
    int fileIndex = 0;
    std::uint64_t materialId = 0;
    bool pushedTransform = false;
    if (CModelFileManager::ParseGroupName(node.name, fileIndex, materialId)) {
        if (!ConvertTriangleRecords(node.triangles, writer, node.name, progress) ||
            !ConvertSceneMeshes(node.meshes, writer, node.name, progress)) {
            colours.Pop();
            return false;
        }
    } else if (node.IsTransformNode()) {
        Eigen::Matrix4d matrix;
        // Without its matrix the subtree could not be placed, so the node fails before any child
        // is visited.
        if (!node.GetTransform(matrix)) {
            colours.Pop();
            return false;
        }
        CStackTransform16::Shared().Push(matrix);
        pushedTransform = true;
    }
    for (SceneNode& child : node.children)
        VisitNode(child, writer, progress); // a failed child loses its own subtree only
    // Removes only what this node pushed, so its siblings see the parent's transform again.
    if (pushedTransform)
        CStackTransform16::Shared().Pop();
    colours.Pop();
    return true;
}
