// Writes the sample models of the demo and the README into a folder, through the tests' .mod fixture
// writer: a textured house (format B 102, with its brick picture), a tree of nested transforms
// (format B 101) and a lamp post in the legacy node layout (format A 102).
#include "platform/Image.h"
#include "tests/support/ModFileWriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>

using namespace ModFixture;

namespace {

// Builds three small models in memory from plain corner coordinates and saves them in two model
// formats. The Add helpers append to the face group they are given, so several calls can fill one
// group, and their triangle indices start at the vertices already there. House, Tree and LampPost
// only put parts together; main does the writing and stops at the first file that fails. The house
// names its picture by file name alone, so the picture and the model must go into the same folder.
struct Vec {
    double x, y, z;
};

// One flat quad of four corners (counter-clockwise seen from outside) with texture coordinates that
// repeat every `tile` metres along the quad's edges.
void AddQuad(BFaceGroup& group, const Vec corners[4], double tile) {
    // The edges and the normal come from corners 0, 1 and 3, so corner 2 must lie in their plane
    // and these three must not lie on one line, or the normal's length is zero.
    const Vec a = corners[0], b = corners[1], d = corners[3];
    const Vec u{b.x - a.x, b.y - a.y, b.z - a.z}, v{d.x - a.x, d.y - a.y, d.z - a.z};
    // The cross product points outwards for counter-clockwise corners: the south wall has u = (8,
    // 0, 0) and v = (0, 0, 3), which gives (0, -24, 0) and, scaled to length 1, (0, -1, 0).
    Vec n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    n = {n.x / length, n.y / length, n.z / length};
    const double width = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    const double height = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // With a tile of 2, a wall of 8 x 3 m runs to 4 in u and 1.5 in v, so the picture repeats and
    // keeps its proportions.
    const double uv[4][2] = {{0, 0}, {width / tile, 0}, {width / tile, height / tile}, {0, height / tile}};
    // Indices count from the start of the group, so a second quad in the same group begins at 4.
    const auto base = static_cast<std::uint32_t>(group.vertices.size());
    for (int i = 0; i < 4; ++i) {
        BVertex vertex;
        vertex.x = corners[i].x;
        vertex.y = corners[i].y;
        vertex.z = corners[i].z;
        vertex.frontU = vertex.backU = uv[i][0];
        vertex.frontV = vertex.backV = uv[i][1];
        vertex.nx = n.x;
        vertex.ny = n.y;
        vertex.nz = n.z;
        group.vertices.push_back(vertex);
    }
    for (const std::array<std::uint32_t, 3>& t : {std::array<std::uint32_t, 3>{0, 1, 2}, {0, 2, 3}}) {
        BTriangle triangle;
        triangle.front = {base + t[0], base + t[1], base + t[2]};
        // Both sides use the same vertices, which is why front and back texture coordinates were
        // set alike.
        triangle.back = triangle.front;
        group.triangles.push_back(triangle);
    }
}

BMaterial Colour(std::uint64_t id, const char* name, float r, float g, float b) {
    BMaterial material;
    material.id = id;
    material.name = name;
    material.diffuse = {r, g, b, 1.0f};
    return material;
}

// 8 x 6 m of brick walls 3 m high under a red gabled roof, the ridge along x.
FormatBFile House() {
    const double x0 = -4, x1 = 4, y0 = -3, y1 = 3, wall = 3, ridge = 5;
    BFaceGroup walls;
    walls.front = Colour(1, "Bricks", 1.0f, 1.0f, 1.0f); // white under the texture, as modellers leave it
    walls.front.texture = TextureDesc{"Diffuse", "house_bricks.png", {}};
    walls.back = walls.front;
    const Vec south[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y0, wall}, {x0, y0, wall}};
    const Vec east[4] = {{x1, y0, 0}, {x1, y1, 0}, {x1, y1, wall}, {x1, y0, wall}};
    const Vec north[4] = {{x1, y1, 0}, {x0, y1, 0}, {x0, y1, wall}, {x1, y1, wall}};
    const Vec west[4] = {{x0, y1, 0}, {x0, y0, 0}, {x0, y0, wall}, {x0, y1, wall}};
    for (const Vec* side : {south, east, north, west})
        AddQuad(walls, side, 2.0);
    // The gables: triangles under the roof at both ends, as quads with two corners at the ridge.
    const Vec eastGable[4] = {{x1, y0, wall}, {x1, y1, wall}, {x1, 0, ridge}, {x1, 0, ridge}};
    const Vec westGable[4] = {{x0, y1, wall}, {x0, y0, wall}, {x0, 0, ridge}, {x0, 0, ridge}};
    AddQuad(walls, eastGable, 2.0);
    AddQuad(walls, westGable, 2.0);

    // The roof has the gables' slope and lies a little above them and the walls' tops, so that
    // nothing of the walls reaches through it: a roof plane below a wall's top edge, even by a few
    // centimetres, shows that edge as a line across the roof in a large picture, and one through the
    // gables' edges leaves their depth to chance. It overhangs the walls all round.
    BFaceGroup roof;
    roof.front = Colour(2, "Roof tiles", 0.62f, 0.16f, 0.12f);
    roof.back = roof.front;
    const double overhang = 0.4, clearance = 0.05;
    const double slope = (ridge - wall) / (0 - y0);
    const double eave = wall + clearance - slope * overhang, top = ridge + clearance;
    const Vec southRoof[4] = {{x0 - overhang, y0 - overhang, eave},
                              {x1 + overhang, y0 - overhang, eave},
                              {x1 + overhang, 0, top},
                              {x0 - overhang, 0, top}};
    const Vec northRoof[4] = {{x1 + overhang, y1 + overhang, eave},
                              {x0 - overhang, y1 + overhang, eave},
                              {x0 - overhang, 0, top},
                              {x1 + overhang, 0, top}};
    AddQuad(roof, southRoof, 1.0);
    AddQuad(roof, northRoof, 1.0);

    BFaceGroup door;
    door.front = Colour(3, "Door", 0.35f, 0.22f, 0.12f);
    door.back = door.front;
    const Vec doorQuad[4] = {
        {-0.5, y0 - 0.02, 0}, {0.5, y0 - 0.02, 0}, {0.5, y0 - 0.02, 2.1}, {-0.5, y0 - 0.02, 2.1}};
    AddQuad(door, doorQuad, 1.0);

    FormatBFile file;
    file.version = 102;
    file.outerName = "House";
    file.root.name = "House";
    file.root.groups = {walls, roof, door};
    return file;
}

// A closed box between two corners, as one face group.
void AddBox(BFaceGroup& group, Vec low, Vec high) {
    // `low` must be below `high` on each axis, or faces turn inside out. Each face gets its own
    // four vertices, so a box has 24 and its edges stay sharp instead of sharing averaged normals.
    const Vec faces[6][4] = {
        {{low.x, low.y, low.z}, {high.x, low.y, low.z}, {high.x, low.y, high.z}, {low.x, low.y, high.z}},
        {{high.x, low.y, low.z}, {high.x, high.y, low.z}, {high.x, high.y, high.z}, {high.x, low.y, high.z}},
        {{high.x, high.y, low.z}, {low.x, high.y, low.z}, {low.x, high.y, high.z}, {high.x, high.y, high.z}},
        {{low.x, high.y, low.z}, {low.x, low.y, low.z}, {low.x, low.y, high.z}, {low.x, high.y, high.z}},
        {{low.x, low.y, high.z}, {high.x, low.y, high.z}, {high.x, high.y, high.z}, {low.x, high.y, high.z}},
        {{low.x, high.y, low.z}, {high.x, high.y, low.z}, {high.x, low.y, low.z}, {low.x, low.y, low.z}}};
    for (const auto& face : faces)
        AddQuad(group, face, 1.0);
}

// A ball of `rings` x `sides` quads around the origin.
void AddBall(BFaceGroup& group, double radius, int rings, int sides) {
    const double pi = std::numbers::pi;
    auto at = [&](int r, int s) {
        // The polar angle starts at the top: with 8 rings and 12 sides a step is 22.5 degrees down
        // and 30 degrees around.
        const double polar = pi * r / rings, a = 2 * pi * s / sides;
        return Vec{radius * std::sin(polar) * std::cos(a), radius * std::sin(polar) * std::sin(a),
                   radius * std::cos(polar)};
    };
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < sides; ++s) {
            // The lower ring comes first, which makes the corners run counter-clockwise seen from
            // outside.
            const Vec quad[4] = {at(r + 1, s), at(r + 1, s + 1), at(r, s + 1), at(r, s)};
            BFaceGroup& g = group;
            const auto base = static_cast<std::uint32_t>(g.vertices.size());
            for (const Vec& p : quad) {
                BVertex vertex;
                vertex.x = p.x;
                vertex.y = p.y;
                vertex.z = p.z;
                // On a ball around the origin the position divided by the radius is the unit
                // normal, so neighbouring quads shade smoothly although they share no vertices.
                // The radius must not be zero.
                vertex.nx = p.x / radius;
                vertex.ny = p.y / radius;
                vertex.nz = p.z / radius;
                g.vertices.push_back(vertex);
            }
            // The quads at the poles have two corners in one point; only the triangle with area is kept.
            for (const std::array<std::uint32_t, 3>& t : {std::array<std::uint32_t, 3>{0, 1, 2}, {0, 2, 3}}) {
                // In the top ring corners 2 and 3 meet at the pole, so triangle 0, 2, 3 is
                // dropped; in the bottom ring corners 0 and 1 meet, so 0, 1, 2 is. A ball of 8 x
                // 12 keeps 192 - 24 = 168 triangles.
                if ((r == 0 && t[1] == 2) || (r == rings - 1 && t[1] == 1))
                    continue;
                BTriangle triangle;
                triangle.front = {base + t[0], base + t[1], base + t[2]};
                triangle.back = triangle.front;
                g.triangles.push_back(triangle);
            }
        }
}

// Only the upper left 3 x 3 part is multiplied, so the translation keeps its length and the node
// stays in place.
Matrix4 Scaled(Matrix4 m, double s) {
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            m[static_cast<std::size_t>(row * 4 + column)] *= s;
    return m;
}

// A trunk with a crown three levels deep: each level a ball placed by its own transform under the one
// before, so the tree shows only when the transforms are applied in order.
FormatBFile Tree() {
    BNode trunk;
    trunk.name = "Trunk";
    BFaceGroup bark;
    bark.front = Colour(1, "Bark", 0.42f, 0.28f, 0.16f);
    bark.back = bark.front;
    AddBox(bark, {-0.25, -0.25, 0}, {0.25, 0.25, 3.2});
    trunk.groups.push_back(bark);

    auto crown = [](const char* name, std::uint64_t id, float green, double radius) {
        BNode node;
        node.name = name;
        BFaceGroup leaves;
        leaves.front = Colour(id, name, 0.18f, green, 0.16f);
        leaves.back = leaves.front;
        AddBall(leaves, radius, 8, 12);
        node.groups.push_back(leaves);
        return node;
    };
    // Built from the innermost level outwards, so each ball is complete before its parent takes
    // it. The offsets add up: the centres end at heights 3.6, 3.6 + 1.6 = 5.2 and 5.2 + 1.3 = 6.5.
    BNode top = crown("Crown top", 4, 0.62f, 1.1);
    top.transform = Translation(0, 0, 1.3);
    BNode middle = crown("Crown", 3, 0.52f, 1.6);
    middle.transform = Translation(0, 0, 1.6);
    middle.children.push_back(top);
    BNode low = crown("Crown low", 2, 0.45f, 2.0);
    low.transform = Scaled(Translation(0, 0, 3.6), 1.0);
    low.children.push_back(middle);

    FormatBFile file;
    file.version = 101;
    file.outerName = "Tree";
    file.root.name = "Tree";
    file.root.children = {trunk, low};
    return file;
}

// A box of the legacy layout: 8 positions, 6 normals, 12 faces with texture coordinates on channel 1.
LegacyMesh LegacyBox(Vec low, Vec high) {
    LegacyMesh mesh;
    // Each bit of the index picks the high or low value of one axis: 5 is binary 101, so corner 5
    // has high x, low y and high z.
    for (int i = 0; i < 8; ++i)
        mesh.positions.push_back({true, static_cast<float>(i & 1 ? high.x : low.x),
                                  static_cast<float>(i & 2 ? high.y : low.y),
                                  static_cast<float>(i & 4 ? high.z : low.z)});
    // The order must match `sides` below, because a face uses its side number as its normal index.
    const float normals[6][3] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& n : normals)
        mesh.normals.push_back({true, n[0], n[1], n[2]});
    // Corners of each side, counter-clockwise from outside, by position index (bit 0 x, 1 y, 2 z).
    const int sides[6][4] = {{0, 1, 5, 4}, {1, 3, 7, 5}, {3, 2, 6, 7},
                             {2, 0, 4, 6}, {4, 5, 7, 6}, {2, 3, 1, 0}};
    mesh.usedSubIds = {-1};
    mesh.channelIds = {1};
    for (int s = 0; s < 6; ++s)
        for (const std::array<int, 3>& t : {std::array<int, 3>{0, 1, 2}, {0, 2, 3}}) {
            LegacyFace face;
            const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            // Three floats per corner, of which the third stays 0. The second triangle of a side
            // takes corners 0, 2 and 3, so its coordinates are (0, 0), (1, 1) and (0, 1).
            std::array<float, 9> channel{};
            for (int c = 0; c < 3; ++c) {
                face.positions[static_cast<std::size_t>(c)] = sides[s][t[static_cast<std::size_t>(c)]];
                face.normals[static_cast<std::size_t>(c)] = s;
                channel[static_cast<std::size_t>(c * 3)] = uv[t[static_cast<std::size_t>(c)]][0];
                channel[static_cast<std::size_t>(c * 3 + 1)] = uv[t[static_cast<std::size_t>(c)]][1];
            }
            // One entry for the one id in channelIds; a further channel would need an entry here
            // on each face.
            face.channels = {channel};
            mesh.faces.push_back(face);
        }
    return mesh;
}

// A 5 m pole with an arm and a lamp at its end, one legacy node per part.
FormatAFile LampPost() {
    FormatAFile file;
    file.version = 102;
    auto material = [](std::uint64_t id, const char* name, float r, float g, float b) {
        MaterialDesc m;
        m.id = id;
        m.name = name;
        m.diffuse.rgba = {r, g, b, 1.0f};
        // The ambient colour is the diffuse one at 30 percent, with full alpha.
        m.ambient.rgba = {r * 0.3f, g * 0.3f, b * 0.3f, 1.0f};
        return m;
    };
    file.materials = {material(1, "Painted steel", 0.22f, 0.26f, 0.3f),
                      material(2, "Lamp glass", 1.0f, 0.86f, 0.35f)};
    auto part = [](const char* name, std::uint64_t materialId, Vec low, Vec high) {
        LegacyNode node;
        node.baseName = name;
        // Must be the id of an entry in file.materials, here 1 or 2.
        node.materialId = materialId;
        node.objectBytes = {120, 60, 30};
        node.mesh = LegacyBox(low, high);
        return node;
    };
    LegacyNode pole = part("Pole", 1, {-0.1, -0.1, 0}, {0.1, 0.1, 5.0});
    // The parts get no transform here, so their corners are all given in the coordinates of the
    // whole post: the lamp's top at 4.7 meets the underside of the arm.
    pole.children.push_back(part("Arm", 1, {0.0, -0.06, 4.7}, {1.4, 0.06, 4.85}));
    pole.children.push_back(part("Lamp", 2, {1.1, -0.25, 4.35}, {1.6, 0.25, 4.7}));
    pole.children.push_back(part("Base", 1, {-0.25, -0.25, 0}, {0.25, 0.25, 0.4}));
    file.legacyNodes.push_back(pole);
    return file;
}

bool SaveBricks(const std::string& path) {
    Platform::Image image;
    image.width = 128;
    image.height = 64;
    image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // Bricks are 32 x 16 pixels and odd rows shift by half a brick. Four bricks and four
            // rows fill the picture exactly, so the joints line up when it repeats.
            const int row = y / 16, offset = row % 2 ? 16 : 0;
            // The first two pixels of a brick in each direction are mortar: at x = 16, y = 16 the
            // row is 1 and (16 + 16) % 32 is 0, so a joint starts there.
            const bool mortar = y % 16 < 2 || (x + offset) % 32 < 2;
            // The shade is one of 0, 6, 12, 18 and 24: the third brick of row 0 gets 14 % 5 * 6 =
            // 24 and a red of 192.
            const int shade =
                ((x + offset) / 32 * 7 + row * 13) % 5 * 6; // a little difference brick to brick
            std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
            p[0] = static_cast<std::uint8_t>(mortar ? 214 : 168 + shade);
            p[1] = static_cast<std::uint8_t>(mortar ? 206 : 62 + shade / 2);
            p[2] = static_cast<std::uint8_t>(mortar ? 190 : 44);
            p[3] = 255;
        }
    return Platform::SavePicture(image, Platform::PictureFormat::Png, path);
}

} // namespace

int main(int argc, char** argv) {
    // The count is tested first, so argv[1] is read only when it exists. Asking for help prints to
    // stdout and returns 0; other wrong calls print to stderr and return 2.
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs("usage: make_sample_models FOLDER\n"
                   "writes house.mod (with house_bricks.png), tree.mod and lamp_post.mod into FOLDER\n",
                   argc == 2 && std::strcmp(argv[1], "--help") == 0 ? stdout : stderr);
        return argc == 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    const std::string folder = argv[1];
    std::error_code made;
    // A folder that already exists is no error, and the error code replaces an exception.
    std::filesystem::create_directories(folder, made);
    // Each step runs only if the one before succeeded. Files written before a failure stay in the
    // folder.
    const bool ok = !made && SaveBricks(folder + "/house_bricks.png") &&
                    SaveFile(folder + "/house.mod", WriteFormatB(House())) &&
                    SaveFile(folder + "/tree.mod", WriteFormatB(Tree())) &&
                    SaveFile(folder + "/lamp_post.mod", WriteFormatA(LampPost()));
    if (!ok) {
        std::fprintf(stderr, "make_sample_models: cannot write the samples into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
