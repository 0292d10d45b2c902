// Reading a binary glTF file (version 1 or 2) into the scene's triangles: the checked document's mesh
// uses expanded, each under its node matrices, into one model for picking.
#include "sandbox/scene/GlbDocument.h"
#include "sandbox/scene/GlbModel.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace Sandbox {
namespace {

using Platform::FormatText;

// Returning false lets a caller write "return Fail(...)" in one step; a null `error` just drops
// the text.
bool Fail(std::string* error, const std::string& what) {
    if (error)
        *error = what;
    return false;
}

// Appends one use of a mesh. The document guarantees every index below its positions' count.
bool Emit(const GlbDocument& document, const GlbMeshUse& use, GlbModel& model, std::string* error) {
    const GlbMeshPrimitives& mesh = document.meshes[use.mesh];
    for (const GlbPrimitive& primitive : mesh.primitives) {
        const auto base = static_cast<std::uint32_t>(model.vertices.size());
        for (std::uint64_t i = 0; i < primitive.positions.count; ++i) {
            float p[3];
            if (!GlbDocument::Transform(use.matrix,
                                        primitive.positions.bytes + i * primitive.positions.stride, p))
                return Fail(error, FormatText("mesh \"%s\": position %llu is not a finite number",
                                              mesh.name.c_str(), static_cast<unsigned long long>(i)));
            model.vertices.emplace_back(p[0], p[1], p[2]);
        }
        const std::uint64_t triangles = primitive.Triangles();
        for (std::uint64_t t = 0; t < triangles; ++t) {
            const auto corners = primitive.Corners(t);
            std::array<std::uint32_t, 3> tri;
            for (int k = 0; k < 3; ++k)
                tri[k] = primitive.Vertex(corners[k]);
            if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2])
                continue; // no area, nothing to hit
            for (std::uint32_t& index : tri)
                index += base;
            model.triangles.push_back(tri);
        }
    }
    return true;
}

} // namespace

bool ReadGlb(GlbDocument& document, GlbModel& model, std::string* error) {
    model = GlbModel();
    try {
        std::vector<GlbMeshUse> uses;
        if (!document.Walk({kGlbBytesPerVertex, kGlbBytesPerTriangle}, uses, error))
            return false;
        // Sized once, from counts that the accessor checks and the memory budget have bounded.
        std::uint64_t vertices = 0, triangles = 0;
        for (const GlbMeshUse& use : uses)
            for (const GlbPrimitive& primitive : document.meshes[use.mesh].primitives) {
                vertices += primitive.positions.count;
                triangles += primitive.Triangles();
            }
        GlbModel parsed;
        parsed.vertices.reserve(vertices);
        parsed.triangles.reserve(triangles);
        for (const GlbMeshUse& use : uses)
            if (!Emit(document, use, parsed, error))
                return false;
        parsed.Finish();
        model = std::move(parsed);
        return true;
    } catch (const std::exception& e) {
        // The checks keep the JSON library from throwing; this is the last line, not the plan.
        return Fail(error, std::string("unreadable JSON content: ") + e.what());
    }
}

bool ReadGlb(std::string_view bytes, GlbModel& model, std::string* error) {
    model = GlbModel();
    GlbDocument document;
    try {
        if (!document.Parse(bytes, error))
            return false;
    } catch (const std::exception& e) {
        return Fail(error, std::string("unreadable JSON content: ") + e.what());
    }
    return ReadGlb(document, model, error);
}

bool ReadGlbDocument(std::string_view bytes, Platform::JsonDocument& document, std::string* error) {
    return ReadGlbJson(bytes, document, error);
}

bool ReadGlbFile(const std::string& path, GlbModel& model, std::string* error) {
    std::string bytes;
    if (!Platform::ReadWholeFile(path, bytes))
        return Fail(error, "cannot read " + path);
    if (!ReadGlb(bytes, model, error)) {
        // Puts the path in front of the message from ReadGlb, which knows only bytes.
        if (error)
            *error = path + ": " + *error;
        return false;
    }
    return true;
}

} // namespace Sandbox
