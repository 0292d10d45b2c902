// The host's glb reader on any bytes: it reads or fails with a reason, and what it reads keeps its
// promise (every index below the vertex count, three different vertices per triangle); the bytes as
// JSON content read the same through the document's parse as through the JSON library's.
#include "fuzz/FuzzSupport.h"
#include "sandbox/scene/GlbDocument.h"
#include "sandbox/scene/GlbModel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = FuzzSupport::Bytes(data, size);
    // The document's own parse of JSON content reads what the JSON library's parser reads.
    {
        Platform::JsonDocument expected, json;
        std::vector<Sandbox::GlbDocument::NodeEntry> nodes;
        const bool parsed = Platform::ParseJsonText(bytes, expected) && expected.is_object();
        FuzzSupport::Require(Sandbox::ParseGlbContent(bytes, json, nodes) == parsed, "both parses agree");
        FuzzSupport::Require(!parsed ||
                                 Sandbox::JoinGlbContent(std::move(json), std::move(nodes)) == expected,
                             "both parses read the same document");
    }
    Sandbox::GlbModel model;
    std::string error;
    if (!Sandbox::ReadGlb(bytes, model, &error)) {
        FuzzSupport::Require(!error.empty(), "a failed read says why");
        return 0;
    }
    for (const auto& triangle : model.triangles) {
        for (std::uint32_t index : triangle)
            FuzzSupport::Require(index < model.vertices.size(), "indices below the vertex count");
        FuzzSupport::Require(triangle[0] != triangle[1] && triangle[1] != triangle[2] &&
                                 triangle[0] != triangle[2],
                             "three different vertices");
    }
    Platform::JsonDocument document;
    FuzzSupport::Require(Sandbox::ReadGlbDocument(bytes, document, &error), "the document of a read file");
    return 0;
}
