// The ".mod" fixture writer and the generated grid models.
#include "tests/support/ModFileWriter.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>

namespace ModFixture {

// Encodes the text, splits it into characters, joins them in reverse and adds the terminator last,
// so the terminator itself is not reversed. Narrow "Box" is stored as "xoB" and a zero byte, with
// a byte count of 4; the wide form takes 8 bytes.
void ByteWriter::String(const std::string& utf8, bool wide) {
    std::string stored;
    if (wide) {
        std::string units;
        Platform::Utf8ToUtf16Le(utf8, units);
        // Reverse whole characters: a surrogate pair keeps its two units in their order.
        std::vector<std::string> characters;
        for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
            unsigned unit =
                static_cast<unsigned char>(units[i]) | (static_cast<unsigned char>(units[i + 1]) << 8);
            // A high surrogate takes the following unit with it, 4 bytes in all. One at the very
            // end of the text has no partner and stays a 2-byte character.
            std::size_t size = (unit >= 0xD800 && unit < 0xDC00 && i + 3 < units.size()) ? 4 : 2;
            characters.push_back(units.substr(i, size));
            // The loop header already advances by 2, so only the second half of a pair is added
            // here.
            i += size - 2;
        }
        for (auto it = characters.rbegin(); it != characters.rend(); ++it)
            stored += *it;
        stored.append(2, '\0');
    } else {
        std::string narrow;
        Platform::Utf8ToCp936(utf8, narrow);
        // A CP936 lead byte (0x81 and above) starts a two-byte character.
        std::vector<std::string> characters;
        for (std::size_t i = 0; i < narrow.size();) {
            // A lead byte that ends the text has no second byte and is kept as a single one, so
            // substr and the step stay within the string.
            std::size_t size = static_cast<unsigned char>(narrow[i]) >= 0x81 && i + 1 < narrow.size() ? 2 : 1;
            characters.push_back(narrow.substr(i, size));
            i += size;
        }
        for (auto it = characters.rbegin(); it != characters.rend(); ++it)
            stored += *it;
        stored.push_back('\0');
    }
    // The count is in bytes, not characters, and includes the terminator.
    RawString(wide, static_cast<std::uint32_t>(stored.size()), stored);
}

void ByteWriter::RawString(bool isWide, std::uint32_t byteCount, const std::string& text) {
    Bool(isWide);
    U32(byteCount);
    bytes += text;
}

Matrix4 Identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// The offsets sit at indices 3, 7 and 11, the ends of the first three rows, as the row-major
// layout with column vectors requires.
Matrix4 Translation(double x, double y, double z) {
    return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
}

namespace {

// A raw value replaces only the number written; the callers still write the real items. Two items
// with a raw count of 1000 give the number 1000 followed by two records.
template <typename T>
std::int32_t CountOf(const std::vector<T>& items, const std::optional<std::int32_t>& raw) {
    return raw ? *raw : static_cast<std::int32_t>(items.size());
}

// ---- format A ----

class WriterA {
public:
    // Only a reference is kept, so the description must outlive the writer. WriteFormatA meets
    // this by creating and using the writer in one expression.
    explicit WriterA(const FormatAFile& file) : file(file) {}

    std::string Write() {
        out.U32(file.version);
        if (file.version >= 101)
            out.U32(file.tag);
        if (file.version == 102)
            for (float f : file.origin)
                out.F32(f);
        out.I32(file.uvChannelId);
        out.I32(file.unusedHeaderValue);
        out.I32(CountOf(file.materials, file.rawMaterialCount));
        for (const MaterialDesc& material : file.materials)
            Material(material);
        out.I32(0); // the unused value before the node count
        // The version alone picks the list: up to 102 only legacyNodes is written, above that only
        // nodes, and the raw node count applies to whichever is chosen.
        if (file.version <= 102) {
            out.I32(CountOf(file.legacyNodes, file.rawNodeCount));
            for (const LegacyNode& node : file.legacyNodes)
                SlotLegacy(node);
        } else {
            out.I32(CountOf(file.nodes, file.rawNodeCount));
            for (const Node103& node : file.nodes)
                Slot103(node);
        }
        // Moves the buffer out, so a writer serves for a single Write call.
        return std::move(out.bytes);
    }

private:
    void String(const std::string& text) { out.String(text, file.wideStrings); }

    // The length depends on the flag and the kind: 1 byte for a default, 17 for kind 2, 21 for
    // kind 5 and 5 for any other kind.
    void Colour(const ColourValue& colour) {
        out.Bool(colour.isDefault);
        if (colour.isDefault)
            return;
        out.I32(colour.kind);
        int components = colour.kind == 2 ? 3 : colour.kind == 5 ? 4 : 0;
        for (int k = 0; k < components; ++k)
            out.F32(colour.rgba[k]);
    }

    void Scalar(const ScalarValue& scalar) {
        out.Bool(scalar.isDefault);
        if (scalar.isDefault)
            return;
        out.I32(scalar.kind);
        if (scalar.kind == 1)
            out.F32(scalar.value);
    }

    void Map(const MapDesc& map) {
        String(map.slotName);
        out.I32(map.channel);
        out.Bool(map.enabled);
        // A disabled map ends here; its kind, names and parameters take no bytes.
        if (!map.enabled)
            return;
        out.I32(map.mapKind);
        String(map.mapName);
        String(map.fileName);
        for (const ScalarValue& parameter : map.parameters)
            Scalar(parameter);
    }

    // Calls itself for sub-materials, so they may nest. The flag byte selects the body: 0 writes
    // the colours and scalars, 1 writes the sub-material list after the maps, and another raw
    // value such as 2 writes neither. The map list is written in every case.
    void Material(const MaterialDesc& material) {
        out.U64(material.id);
        out.I32(material.subId);
        String(material.name);
        String(material.className);
        std::uint8_t hasSub = material.rawHasSubMaterials
                                  ? *material.rawHasSubMaterials
                                  : static_cast<std::uint8_t>(material.subMaterials.empty() ? 0 : 1);
        out.U8(hasSub);
        if (hasSub == 0) {
            Colour(material.ambient);
            Colour(material.diffuse);
            Colour(material.specular);
            Scalar(material.specularLevel);
            Colour(material.selfIllumination);
            Scalar(material.selfIlluminationAmount);
            Scalar(material.extraScalar);
            Scalar(material.opacity);
        }
        out.I32(CountOf(material.maps, material.rawMapCount));
        for (const MapDesc& map : material.maps)
            Map(map);
        if (hasSub == 1) {
            out.I32(CountOf(material.subMaterials, material.rawSubMaterialCount));
            for (const MaterialDesc& sub : material.subMaterials)
                Material(sub);
        }
    }

    // An absent point still writes its coordinates, so a point is 13 bytes whatever its flag says.
    void Points(const std::vector<LegacyPoint>& points, std::optional<std::int32_t> raw) {
        out.I32(CountOf(points, raw));
        for (const LegacyPoint& p : points) {
            out.U8(p.present ? 1 : 0);
            out.F32(p.x);
            out.F32(p.y);
            out.F32(p.z);
        }
    }

    void IntList(const std::vector<std::int32_t>& values) {
        out.I32(static_cast<std::int32_t>(values.size()));
        for (std::int32_t v : values)
            out.I32(v);
    }

    // The channel ids must come before the faces, because their number sets the size of a face
    // record: 44 bytes plus 36 per channel, so 80 with one channel.
    void Mesh(const LegacyMesh& mesh) {
        Points(mesh.positions, mesh.rawPositionCount);
        Points(mesh.normals, std::nullopt);
        IntList(mesh.usedSubIds);
        IntList(mesh.secondList);
        IntList(mesh.channelIds);
        out.I32(CountOf(mesh.faces, mesh.rawFaceCount));
        for (const LegacyFace& face : mesh.faces) {
            for (std::int32_t p : face.positions)
                out.I32(p);
            for (std::int32_t n : face.normals)
                out.I32(n);
            out.I32(0);
            out.I32(face.subId);
            for (int k = 0; k < 3; ++k)
                out.I32(0);
            // Runs over the mesh's channel ids, not the face's own list, to keep all faces of a
            // mesh the same size. Missing coordinates become nine zeros and surplus ones are left
            // out.
            for (std::size_t c = 0; c < mesh.channelIds.size(); ++c) {
                std::array<float, 9> coords =
                    c < face.channels.size() ? face.channels[c] : std::array<float, 9>{};
                for (float f : coords)
                    out.F32(f);
            }
        }
    }

    void SlotLegacy(const LegacyNode& node) {
        out.Bool(node.skipped);
        if (!node.skipped)
            NodeLegacy(node);
    }

    void NodeLegacy(const LegacyNode& node) {
        String(node.baseName);
        out.I32(node.index);
        // Ends only this record, children included. The caller goes on with the next slot, so the
        // output looks like a cut file only if this is the last node written.
        if (!node.writeMaterialId)
            return;
        out.U64(node.materialId);
        // Indices 0, 4 and 8 are the diagonal, which makes this a 3x3 identity matrix.
        for (int k = 0; k < 9; ++k)
            out.F32(k % 4 == 0 ? 1.0f : 0.0f);
        out.U8(node.hidden);
        // For a hidden node the child count follows the flag directly. Otherwise the object fields
        // come first, and the mesh flag exists only for object kind 2.
        if (node.hidden == 0) {
            out.I32(0);
            for (std::uint8_t b : node.objectBytes)
                out.I32(0x7F00 | b); // only the low byte counts
            out.I32(node.objectKind);
            if (node.objectKind == 2) {
                out.U8(node.mesh ? 1 : 0);
                if (node.mesh)
                    Mesh(*node.mesh);
            }
        }
        // Reached for hidden nodes too, so hiding a node does not drop its children. SlotLegacy
        // and NodeLegacy call each other to write the tree depth first.
        out.I32(CountOf(node.children, node.rawChildCount));
        for (const LegacyNode& child : node.children)
            SlotLegacy(child);
    }

    void Slot103(const Node103& node) {
        out.Bool(node.skipped);
        if (!node.skipped)
            Node(node);
    }

    // The prefix is a size in bytes, not an item count: four positions of three floats give 48. A
    // raw value is therefore in bytes as well and leaves the items written unchanged.
    template <typename T, std::size_t N>
    void Array(const std::vector<std::array<T, N>>& items, std::optional<std::int32_t> rawBytes) {
        out.I32(rawBytes ? *rawBytes : static_cast<std::int32_t>(items.size() * N * sizeof(T)));
        for (const auto& item : items)
            out.Raw(item.data(), N * sizeof(T));
    }

    void Node(const Node103& node) {
        // Without content the record is just this flag and the child list, so an empty node can
        // still carry children.
        out.Bool(node.hasContent);
        if (node.hasContent) {
            String(node.baseName);
            out.I32(node.index);
            Array(node.positions, node.rawPositionBytes);
            Array(node.normals, node.rawNormalBytes);
            out.I32(static_cast<std::int32_t>(node.channels.size()));
            for (const auto& channel : node.channels)
                Array(channel, std::nullopt);
            out.I32(CountOf(node.groups, node.rawGroupCount));
            for (const Node103Group& group : node.groups) {
                Array(group.triangles, std::nullopt);
                // Nothing in the stream marks a missing id; whatever is written next takes its
                // place.
                if (group.writeMaterialId)
                    out.U64(group.materialId);
            }
        }
        out.I32(CountOf(node.children, node.rawChildCount));
        for (const Node103& child : node.children)
            Slot103(child);
    }

    const FormatAFile& file;
    ByteWriter out;
};

// ---- format B ----

class WriterB {
public:
    explicit WriterB(const FormatBFile& file) : file(file) {}

    // The root goes out through Node without a matrix or flags of its own; the outer transform
    // stands before it. As in WriterA, the buffer is moved out, so Write works once per writer.
    std::string Write() {
        out.U32(file.version);
        out.U32(file.tag);
        for (double d : file.leading)
            out.F64(d);
        out.U32(0);
        String(file.outerName);
        Matrix(file.outerTransform);
        Node(file.root);
        return std::move(out.bytes);
    }

private:
    void String(const std::string& text) { out.String(text, file.wideStrings); }

    void Matrix(const Matrix4& m) {
        for (double d : m)
            out.F64(d);
    }

    // An absent material is a single byte. For a present one the opacity comes after the optional
    // texture, so its position shifts with the texture's strings.
    void Material(const BMaterial& material) {
        out.Bool(material.present);
        if (!material.present)
            return;
        out.U64(material.id);
        String(material.name);
        for (float f : material.diffuse)
            out.F32(f);
        out.Bool(material.texture.has_value());
        if (material.texture) {
            String(material.texture->slotName);
            String(material.texture->fileName);
            for (float f : material.texture->parameters)
                out.F32(f);
        }
        out.F32(material.opacity);
    }

    void Group(const BFaceGroup& group) {
        Material(group.front);
        Material(group.back);
        // Both counts come before both arrays, so the triangle count precedes the first vertex.
        out.I32(CountOf(group.vertices, group.rawVertexCount));
        out.I32(CountOf(group.triangles, group.rawTriangleCount));
        // A vertex is ten doubles (80 bytes) and a triangle six 32-bit indices (24 bytes). The
        // sizes come from the real lists, so a huge raw count does not make the writer allocate
        // for it.
        out.bytes.reserve(out.bytes.size() + group.vertices.size() * 80 + group.triangles.size() * 24);
        for (const BVertex& v : group.vertices) {
            // This array fixes the stored order (position, front UV, back UV, normal)
            // independently of how BVertex lays out its members.
            const double values[10] = {v.x, v.y, v.z, v.frontU, v.frontV, v.backU, v.backV, v.nx, v.ny, v.nz};
            out.Raw(values, sizeof values);
        }
        for (const BTriangle& t : group.triangles) {
            out.Raw(t.front.data(), 12);
            out.Raw(t.back.data(), 12);
        }
    }

    // Writes the groups, then the placed sub-models, then the children, calling itself for both
    // kinds of nested node. A placed node has only its matrix in front; its skip and present
    // members are not used.
    void Node(const BNode& node) {
        String(node.name);
        out.I32(CountOf(node.groups, node.rawGroupCount));
        for (const BFaceGroup& group : node.groups)
            Group(group);
        out.I32(CountOf(node.placed, node.rawPlacedCount));
        for (const BNode& placed : node.placed) {
            Matrix(placed.transform);
            Node(placed);
        }
        out.I32(CountOf(node.children, node.rawChildCount));
        for (const BNode& child : node.children) {
            // Before version 102 there is no skip flag, and a child marked skip is written like
            // any other. From 102 on, a skipped child is this one byte, without a present flag.
            if (file.version >= 102)
                out.Bool(child.skip);
            if (file.version >= 102 && child.skip)
                continue;
            out.Bool(child.present);
            if (!child.present)
                continue;
            Matrix(child.transform);
            Node(child);
        }
    }

    const FormatBFile& file;
    ByteWriter out;
};

// ---- grids ----

struct GridLayout {
    std::uint32_t triangles, cells, columns, rows;

    // Lays the triangles out two per cell on a nearly square grid, rounding up at each step. 10
    // triangles give 5 cells, 3 columns and 2 rows; 5 give 3 cells, 2 columns and 2 rows.
    explicit GridLayout(std::uint32_t triangleCount) : triangles(triangleCount) {
        cells = (triangles + 1) / 2;
        // At least one column even for zero triangles, because the next line divides by it; rows
        // is then 0.
        columns = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::ceil(std::sqrt(double(cells)))));
        rows = (cells + columns - 1) / columns;
    }
    // Rows [first, end) of band g of k.
    std::uint32_t BandStart(std::uint32_t g, std::uint32_t k) const {
        // Band 0 starts at 0 and band k at rows, so the bands cover every row exactly once: 5 rows
        // in 2 bands start at 0 and 2 and end at 5. With more bands than rows some are empty. The
        // product is 64-bit so that it cannot wrap.
        return static_cast<std::uint32_t>(std::uint64_t{rows} * g / k);
    }
    // The triangles of row r as corner points (column, row): two per cell while the count lasts.
    template <typename F> void RowTriangles(std::uint32_t r, F&& emit) const {
        for (std::uint32_t c = 0; c < columns; ++c) {
            // Cells are numbered row by row, and cell n holds triangles 2n and 2n + 1. With 5
            // triangles in 2 columns, row 1 starts at cell 2, which emits only triangle 4; cell 3
            // ends the row.
            std::uint64_t cell = std::uint64_t{r} * columns + c;
            if (2 * cell >= triangles)
                return;
            // Both triangles share the diagonal from (c, r) to (c + 1, r + 1) and run
            // counter-clockwise seen from +z, in line with the normals of the grid models.
            emit(std::array<std::array<std::uint32_t, 2>, 3>{{{c, r}, {c + 1, r}, {c + 1, r + 1}}});
            if (2 * cell + 1 < triangles)
                emit(std::array<std::array<std::uint32_t, 2>, 3>{{{c, r}, {c + 1, r + 1}, {c, r + 1}}});
        }
    }
};

std::string TextureName(const GridOptions& options, std::uint32_t g) {
    // Names repeat in turn when there are more materials than names. The empty check also keeps
    // the modulo from dividing by zero.
    return options.textureNames.empty() ? std::string()
                                        : options.textureNames[g % options.textureNames.size()];
}

} // namespace

std::string WriteFormatA(const FormatAFile& file) {
    return WriterA(file).Write();
}

std::string WriteFormatB(const FormatBFile& file) {
    return WriterB(file).Write();
}

bool SaveFile(const std::string& path, const std::string& bytes) {
    return Platform::WriteFileAtomically(path, bytes);
}

// Gives every material its own face group with its own vertex list, covering one band of rows.
// Indices are local to the group, so without soup the points on a border between two bands are
// stored in both groups.
FormatBFile MakeGridFormatB(const GridOptions& options) {
    const GridLayout grid(options.triangles);
    const std::uint32_t k = std::max<std::uint32_t>(1, options.materials);
    const double width = grid.columns * options.cellSize, height = std::max(1u, grid.rows) * options.cellSize;
    auto vertexAt = [&](std::uint32_t c, std::uint32_t r) {
        BVertex v;
        v.x = c * options.cellSize;
        v.y = r * options.cellSize;
        // Divides by the size of the whole grid, so the texture runs on across group borders
        // instead of starting again in each band.
        v.frontU = v.backU = v.x / width;
        v.frontV = v.backV = v.y / height;
        return v;
    };

    FormatBFile file;
    file.root.name = options.soup ? "Soup" : "Grid";
    for (std::uint32_t g = 0; g < k; ++g) {
        BFaceGroup group;
        group.front.id = g + 1;
        group.front.name = "Material " + std::to_string(g + 1);
        // Only red varies: four materials get 0.2, 0.35, 0.5 and 0.65.
        group.front.diffuse = {0.2f + 0.6f * float(g) / float(k), 0.5f, 0.8f, 1.0f};
        if (options.textured)
            group.front.texture = TextureDesc{"Diffuse", TextureName(options, g), {}};
        // Must come after the texture is set, so that the back side gets the same id, colour and
        // texture.
        group.back = group.front;
        const std::uint32_t r0 = grid.BandStart(g, k), r1 = grid.BandStart(g + 1, k);
        // The inclusive loop adds the closing row of points that the band's last cells need. For
        // an empty band it would still add one row, hence the r1 > r0 test.
        if (!options.soup && r1 > r0)
            for (std::uint32_t r = r0; r <= r1; ++r)
                for (std::uint32_t c = 0; c <= grid.columns; ++c)
                    group.vertices.push_back(vertexAt(c, r));
        for (std::uint32_t r = r0; r < r1; ++r) {
            grid.RowTriangles(r, [&](const std::array<std::array<std::uint32_t, 2>, 3>& corners) {
                BTriangle t;
                for (int i = 0; i < 3; ++i) {
                    if (options.soup) {
                        // The index is taken before the push, so it names the vertex about to be
                        // added.
                        t.front[i] = static_cast<std::uint32_t>(group.vertices.size());
                        group.vertices.push_back(vertexAt(corners[i][0], corners[i][1]));
                    } else {
                        // The group's vertices begin at row r0, with columns + 1 points per row.
                        // With 3 columns and r0 = 2, corner (1, 3) has index (3 - 2) * 4 + 1 = 5.
                        t.front[i] = (corners[i][1] - r0) * (grid.columns + 1) + corners[i][0];
                    }
                }
                t.back = t.front;
                group.triangles.push_back(t);
            });
        }
        // Groups of empty bands are added too, so the file has one group per material.
        file.root.groups.push_back(std::move(group));
    }
    return file;
}

// Unlike the format B grid, all groups share the vertex arrays of a single node, and the materials
// stand in the file's own list. A group finds its material by id, g + 1 in both loops.
FormatAFile MakeGridFormatA103(const GridOptions& options) {
    const GridLayout grid(options.triangles);
    const std::uint32_t k = std::max<std::uint32_t>(1, options.materials);
    // The lower bound on rows matters for zero triangles: one row of points is still added without
    // soup, and its v coordinate would otherwise be 0 / 0.
    const double width = grid.columns * options.cellSize, height = std::max(1u, grid.rows) * options.cellSize;

    FormatAFile file;
    file.version = 103;
    for (std::uint32_t g = 0; g < k; ++g) {
        MaterialDesc material;
        material.id = g + 1;
        material.name = "Material " + std::to_string(g + 1);
        material.diffuse.rgba = {0.2f + 0.6f * float(g) / float(k), 0.5f, 0.8f, 1.0f};
        if (options.textured) {
            MapDesc map;
            map.fileName = TextureName(options, g);
            material.maps.push_back(map);
        }
        file.materials.push_back(std::move(material));
    }

    Node103 node;
    node.baseName = options.soup ? "Soup" : "Grid";
    // addPoint writes to channels[0], so the channel must exist before its first call.
    node.channels.emplace_back();
    // Appends to positions, normals and texture coordinates together, so one index fits all three
    // arrays, and returns that index.
    auto addPoint = [&](std::uint32_t c, std::uint32_t r) {
        float x = static_cast<float>(c * options.cellSize), y = static_cast<float>(r * options.cellSize);
        node.positions.push_back({x, y, 0.0f});
        node.normals.push_back({0.0f, 0.0f, 1.0f});
        node.channels[0].push_back({static_cast<float>(x / width), static_cast<float>(y / height)});
        return static_cast<std::uint32_t>(node.positions.size() - 1);
    };
    if (!options.soup)
        for (std::uint32_t r = 0; r <= grid.rows; ++r)
            for (std::uint32_t c = 0; c <= grid.columns; ++c)
                addPoint(c, r);
    for (std::uint32_t g = 0; g < k; ++g) {
        Node103Group group;
        group.materialId = g + 1;
        // Counts rows from the start of the whole grid, so the index below needs no band offset:
        // with 3 columns, corner (1, 3) is 3 * 4 + 1 = 13.
        for (std::uint32_t r = grid.BandStart(g, k); r < grid.BandStart(g + 1, k); ++r) {
            grid.RowTriangles(r, [&](const std::array<std::array<std::uint32_t, 2>, 3>& corners) {
                std::array<std::uint32_t, 3> t;
                // With soup a corner adds a fresh point; otherwise addPoint is not called here and
                // the index refers to the points laid out above.
                for (int i = 0; i < 3; ++i)
                    t[i] = options.soup ? addPoint(corners[i][0], corners[i][1])
                                        : corners[i][1] * (grid.columns + 1) + corners[i][0];
                group.triangles.push_back(t);
            });
        }
        node.groups.push_back(std::move(group));
    }
    file.nodes.push_back(std::move(node));
    return file;
}

} // namespace ModFixture
