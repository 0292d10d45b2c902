// A glb file as the renderer draws it: triangles in the scene's z-up model space with texture
// coordinates, grouped by material (diffuse colour, embedded picture).
#pragma once

#include "platform/Image.h"

#include <Eigen/Geometry>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Sandbox {

struct DrawVertex {
    float position[3];
    float texcoord[2];
};

// Closed: the triangles enclose their volume without gaps, every one wound counter-clockwise seen from
// outside, so that from outside no back face can show and the drawing may skip them.
struct DrawPart {
    std::array<float, 4> diffuse{0.8f, 0.8f, 0.8f, 1.0f};
    int image = -1;             // index into DrawModel::images, or none
    std::size_t firstIndex = 0; // three indices per triangle
    std::size_t indexCount = 0;
    bool closed = false;
};

struct DrawRange {
    std::size_t firstIndex = 0;
    std::size_t indexCount = 0;
    bool closed = false;
};

// A coarser copy of every part's triangles for instances seen small, over vertices of its own.
struct DrawLevel {
    double error = 0.0;            // metres in model space: how far its surface may lie from the model's
    std::vector<DrawRange> ranges; // one per part, in DrawModel::indices
};

// What ReadDrawModel guarantees: parts cover indices back to back from the start, each a multiple of
// three long, and the levels' ranges follow them; every index is below vertices.size(); every part's
// image index is -1 or below images.size(); bounds is the box of all vertices.
struct DrawModel {
    std::vector<DrawVertex> vertices;
    std::vector<std::uint32_t> indices; // shared vertices: the vertex stage runs once per vertex
    std::vector<DrawPart> parts;
    std::vector<DrawLevel> levels; // coarser and coarser, each with fewer triangles than the one before
    std::vector<Platform::Image> images;
    Eigen::AlignedBox3d bounds;

    std::size_t TriangleCount() const { return indices.size() / 3; } // the levels' included
};

// Larger embedded pictures are not drawn (their parts keep the diffuse colour): 4096 x 4096.
constexpr std::uint64_t kMaxTexturePixels = std::uint64_t(1) << 24;

// Levels below this size save too little to be kept; models below four times it have none.
constexpr std::size_t kMinLevelTriangles = 12;
constexpr int kMaxLevels = 8;

// The document is the one the scene's glb reader checks (GlbDocument): versions 1 and 2, every accessor
// checked against its view and every index against its positions before anything is read. A picture
// that does not decode leaves its material with the diffuse colour only (the model still draws).
bool ReadDrawModel(std::string_view bytes, DrawModel& model, std::string* error = nullptr);
// The parts, vertices and pictures alone, without closedness and levels: what ReadDrawModel reads from
// the file before it works on the triangles (for checking the reading on its own).
bool ReadDrawModelGeometry(std::string_view bytes, DrawModel& model, std::string* error = nullptr);
bool ReadDrawModelFile(const std::string& path, DrawModel& model, std::string* error = nullptr);

// Parsed files by path, modification time and size, as the scene's cache keeps its models.
class DrawModelCache {
public:
    bool Load(const std::string& path, std::shared_ptr<const DrawModel>& model, std::string* error = nullptr);
    void Clear();

    static constexpr std::size_t kSoftLimit = 64;

private:
    struct Entry {
        long long time = 0;
        std::uintmax_t size = 0;
        std::shared_ptr<const DrawModel> model;
    };
    std::map<std::string, Entry> entries;
};

} // namespace Sandbox
