// Tests of duplicate-vertex welding: the merge rules, the error messages and their prompt, the root
// split, and the fast search compared with a plain implementation of the subdivision on random data.
#include "gltf/VertexWelder.h"

#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------------
// Reference: the subdivision walked and grown literally, every list scanned in full.

namespace reference {

struct Box {
    float min[3];
    float max[3];
};

bool Holds(const Box& box, const float* q) {
    for (int a = 0; a < 3; ++a) {
        if (!(box.min[a] <= q[a] && q[a] < box.max[a])) {
            return false;
        }
    }
    return true;
}

bool Overlaps(const Box& node, const Box& query) {
    for (int a = 0; a < 3; ++a) {
        if (!(node.min[a] < query.max[a] && node.max[a] > query.min[a])) {
            return false;
        }
    }
    return true;
}

bool Inside(const Box& query, const float* q) {
    for (int a = 0; a < 3; ++a) {
        if (!(query.min[a] <= q[a] && q[a] <= query.max[a])) {
            return false;
        }
    }
    return true;
}

// The children of a box in child order (0 lower half, 1 upper half, -1 axis not split); none when no
// axis is longer than 2.
std::vector<Box> SplitBox(const Box& box) {
    float extent[3];
    bool split[3];
    for (int a = 0; a < 3; ++a) {
        extent[a] = box.max[a] - box.min[a];
        split[a] = extent[a] > 2.0f;
    }
    std::vector<std::array<int, 3>> order;
    if (split[0] && split[1] && split[2]) {
        order = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}};
    } else if (split[0] && split[1]) {
        order = {{0, 0, -1}, {0, 1, -1}, {1, 0, -1}, {1, 1, -1}};
    } else if (split[0] && split[2]) {
        order = {{0, -1, 0}, {0, -1, 1}, {1, -1, 0}, {1, -1, 1}};
    } else if (split[1] && split[2]) {
        order = {{-1, 0, 0}, {-1, 0, 1}, {-1, 1, 0}, {-1, 1, 1}};
    } else if (split[0]) {
        order = {{0, -1, -1}, {1, -1, -1}};
    } else if (split[1]) {
        order = {{-1, 0, -1}, {-1, 1, -1}};
    } else if (split[2]) {
        order = {{-1, -1, 0}, {-1, -1, 1}};
    }
    std::vector<Box> children;
    for (const auto& halves : order) {
        Box child;
        for (int a = 0; a < 3; ++a) {
            const float half = extent[a] * 0.5f;
            child.min[a] = halves[a] == 1 ? box.min[a] + half : box.min[a];
            child.max[a] = child.min[a] + (halves[a] == -1 ? extent[a] : half);
        }
        children.push_back(child);
    }
    return children;
}

Box RootBox(const std::vector<float>& positions, std::size_t n) {
    double low[3] = {INFINITY, INFINITY, INFINITY};
    double high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (std::size_t v = 0; v < n; ++v) {
        for (int a = 0; a < 3; ++a) {
            const double c = positions[3 * v + a];
            low[a] = c < low[a] ? c : low[a];
            high[a] = c > high[a] ? c : high[a];
        }
    }
    Box root;
    for (int a = 0; a < 3; ++a) {
        root.min[a] = static_cast<float>(low[a] - 1.0);
        root.max[a] = static_cast<float>(high[a] + 1.0);
    }
    return root;
}

struct Stats {
    std::size_t dropped = 0;        // entries that no child held when their node split
    std::size_t besideChildren = 0; // entries appended to a node that has children
    std::size_t changedAnswers = 0; // a vertex that welded to another representative than before
    int deepestList = 0;            // depth of the deepest node that got an entry
};

class Welder {
public:
    Welder(const std::vector<float>& positions, std::size_t n, const std::vector<WeldAttribute>& attributes,
           const float tolerances[3])
        : positions(positions), attributes(attributes), tolerances(tolerances), lastAnswer(n, kNone) {
        root.box = RootBox(positions, n);
    }

    std::uint32_t Weld(std::uint32_t v) {
        const float* p = &positions[3 * v];
        Box query;
        for (int a = 0; a < 3; ++a) {
            query.min[a] =
                static_cast<float>(static_cast<double>(p[a]) - (0.01 + static_cast<double>(tolerances[0])));
            query.max[a] =
                static_cast<float>(static_cast<double>(p[a]) + (0.01 + static_cast<double>(tolerances[0])));
        }
        std::uint32_t found = kNone;
        if (!(Overlaps(root.box, query) && Visit(root, query, v, found))) {
            found = static_cast<std::uint32_t>(representatives.size());
            representatives.push_back(v);
            Insert(root, found, 0);
        }
        if (lastAnswer[v] != kNone && lastAnswer[v] != found) {
            ++stats.changedAnswers;
        }
        lastAnswer[v] = found;
        return found;
    }

    std::vector<std::uint32_t> representatives;
    Stats stats;

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    struct Node {
        Box box;
        std::vector<std::uint32_t> list;
        std::vector<Node> children;
    };

    const float* Point(std::uint32_t k) const { return &positions[3 * representatives[k]]; }

    bool Match(std::uint32_t r, std::uint32_t v) const {
        for (int a = 0; a < 3; ++a) {
            const float d = positions[3 * r + a] - positions[3 * v + a];
            if (!(std::fabs(d) <= tolerances[0])) {
                return false;
            }
        }
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            const WeldAttribute& attribute = attributes[i];
            const float tolerance = tolerances[i + 1];
            for (int c = 0; c < attribute.componentCount; ++c) {
                const std::size_t at = static_cast<std::size_t>(attribute.componentCount) * r + c;
                const std::size_t bt = static_cast<std::size_t>(attribute.componentCount) * v + c;
                if (attribute.componentType == 5126) {
                    const float d = Component<float>(attribute, at) - Component<float>(attribute, bt);
                    if (!(std::fabs(d) <= tolerance)) {
                        return false;
                    }
                } else {
                    const std::int64_t d = Integer(attribute, at) - Integer(attribute, bt);
                    if (std::llabs(d) > static_cast<std::int64_t>(tolerance)) {
                        return false;
                    }
                }
            }
        }
        return true;
    }

    template <typename T> static T Component(const WeldAttribute& attribute, std::size_t index) {
        T value;
        std::memcpy(&value, attribute.data.data() + index * sizeof(T), sizeof(T));
        return value;
    }

    static std::int64_t Integer(const WeldAttribute& attribute, std::size_t index) {
        switch (attribute.componentType) {
        case 5120:
            return Component<std::int8_t>(attribute, index);
        case 5121:
            return Component<std::uint8_t>(attribute, index);
        case 5122:
            return Component<std::int16_t>(attribute, index);
        case 5123:
            return Component<std::uint16_t>(attribute, index);
        default:
            return Component<std::uint32_t>(attribute, index);
        }
    }

    bool Visit(const Node& node, const Box& query, std::uint32_t v, std::uint32_t& found) const {
        for (std::uint32_t k : node.list) {
            if (Inside(query, Point(k)) && Match(representatives[k], v)) {
                found = k;
                return true;
            }
        }
        for (const Node& child : node.children) {
            if (Overlaps(child.box, query) && Visit(child, query, v, found)) {
                return true;
            }
        }
        return false;
    }

    Node* FirstChildHolding(Node& node, const float* q) {
        for (Node& child : node.children) {
            if (Holds(child.box, q)) {
                return &child;
            }
        }
        return nullptr;
    }

    void Insert(Node& node, std::uint32_t k, int depth) {
        const float* q = Point(k);
        if (!Holds(node.box, q)) {
            return;
        }
        if (node.children.empty() && node.list.size() >= 500 && depth < 15) {
            const std::vector<Box> boxes = SplitBox(node.box);
            if (!boxes.empty()) {
                for (const Box& box : boxes) {
                    node.children.push_back(Node{box, {}, {}});
                }
                const std::vector<std::uint32_t> old = std::move(node.list);
                node.list.clear();
                for (std::uint32_t entry : old) {
                    if (Node* child = FirstChildHolding(node, Point(entry))) {
                        Insert(*child, entry, depth + 1);
                    } else {
                        ++stats.dropped;
                    }
                }
            }
        }
        if (!node.children.empty()) {
            if (Node* child = FirstChildHolding(node, q)) {
                Insert(*child, k, depth + 1);
                return;
            }
            ++stats.besideChildren;
        }
        node.list.push_back(k);
        stats.deepestList = std::max(stats.deepestList, depth);
    }

    const std::vector<float>& positions;
    const std::vector<WeldAttribute>& attributes;
    const float* tolerances;
    std::vector<std::uint32_t> lastAnswer;
    Node root;
};

struct Result {
    bool welded = false;
    std::vector<std::int32_t> indices;
    std::size_t vertexCount = 0;
    std::vector<float> positions;
    std::vector<std::vector<std::uint8_t>> data;
    Stats stats;
};

// The core operation for valid input, from the reference subdivision.
Result Weld(const std::vector<std::int32_t>& indices, std::size_t n, const std::vector<float>& positions,
            const std::vector<WeldAttribute>& attributes, const float tolerances[3]) {
    Welder welder(positions, n, attributes, tolerances);
    Result result;
    for (std::int32_t v : indices) {
        result.indices.push_back(static_cast<std::int32_t>(welder.Weld(static_cast<std::uint32_t>(v))));
    }
    result.stats = welder.stats;
    const std::vector<std::uint32_t>& reps = welder.representatives;
    result.welded = reps.size() < n;
    if (!result.welded) {
        return result;
    }
    result.vertexCount = reps.size();
    for (std::uint32_t r : reps) {
        result.positions.insert(result.positions.end(), &positions[3 * r], &positions[3 * r] + 3);
    }
    for (const WeldAttribute& attribute : attributes) {
        const std::size_t sizes[] = {1, 1, 2, 2, 0, 4, 4};
        const std::size_t stride = sizes[attribute.componentType - 5120] * attribute.componentCount;
        std::vector<std::uint8_t> out;
        for (std::uint32_t r : reps) {
            out.insert(out.end(), attribute.data.begin() + stride * r,
                       attribute.data.begin() + stride * (r + 1));
        }
        result.data.push_back(std::move(out));
    }
    return result;
}

} // namespace reference

// ---------------------------------------------------------------------------------------------------
// Fixtures

template <typename T> std::vector<std::uint8_t> Bytes(const std::vector<T>& values) {
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

MeshGroup Group(std::vector<float> positions, std::vector<std::int32_t> indices) {
    MeshGroup group;
    const std::size_t n = positions.size() / 3;
    group.positions = std::move(positions);
    group.normals.assign(3 * n, 0.0f);
    for (std::size_t v = 0; v < n; ++v) {
        group.normals[3 * v + 2] = 1.0f;
    }
    group.texcoords.assign(2 * n, 0.5f);
    group.indices = std::move(indices);
    return group;
}

// Answers every message box from a list (then "no") and records what was shown.
class RecordingBackend : public Platform::IMessageBoxBackend {
public:
    int ShowMessageBox(const Platform::MessageBoxRequest& request) override {
        shown.push_back(request);
        return next < answers.size() ? answers[next++] : Platform::IDNO;
    }
    std::vector<Platform::MessageBoxRequest> shown;
    std::vector<int> answers;
    std::size_t next = 0;
};

class VertexWelderTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = Platform::SetMessageBoxBackend(&backend);
        suppressWeldPrompt = false;
    }
    void TearDown() override {
        Platform::SetMessageBoxBackend(previous);
        suppressWeldPrompt = false;
    }
    RecordingBackend backend;
    Platform::IMessageBoxBackend* previous = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// Merge rules

TEST_F(VertexWelderTest, QuadOfSixCornersWeldsToFourVerticesNumberedByFirstReach) {
    const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    std::vector<float> positions;
    for (int c : {0, 1, 2, 2, 1, 3}) {
        positions.insert(positions.end(), corners[c], corners[c] + 3);
    }
    MeshGroup group = Group(positions, {0, 1, 2, 3, 4, 5});
    const int cornerOf[6] = {0, 1, 2, 2, 1, 3};
    for (std::size_t v = 0; v < 6; ++v) {
        group.texcoords[2 * v] = corners[cornerOf[v]][0] / 2; // attributes belong to the corner
    }
    std::string error = "stale";
    const MeshGroup welded = WeldGroup(group, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(welded.indices, (std::vector<std::int32_t>{0, 1, 2, 2, 1, 3}));
    ASSERT_EQ(welded.VertexCount(), 4u);
    const std::vector<float> expected = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    EXPECT_EQ(welded.positions, expected);
    EXPECT_EQ(welded.normals, (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(welded.texcoords, (std::vector<float>{0, 0.5f, 0.5f, 0.5f, 0, 0.5f, 0.5f, 0.5f}));

    // The same corners reached in reverse: numbering follows the index list, not the source order.
    const MeshGroup reversed = WeldGroup(Group(positions, {5, 4, 3, 2, 1, 0}));
    EXPECT_EQ(reversed.indices, (std::vector<std::int32_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(reversed.positions, (std::vector<float>{1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_TRUE(backend.shown.empty());
}

TEST_F(VertexWelderTest, ToleranceDecidesWhetherTwoCornersMerge) {
    struct Case {
        const char* name;
        int attribute; // 0 position, 1 normal, 2 texture coordinate
        float delta;
        bool merges;
    };
    const Case cases[] = {
        {"position 0.009 apart", 0, 0.009f, true},   {"position 0.011 apart", 0, 0.011f, false},
        {"position -0.009 apart", 0, -0.009f, true}, {"normal 0.04 apart", 1, 0.04f, true},
        {"normal 0.06 apart", 1, 0.06f, false},      {"texcoord 0.0009 apart", 2, 0.0009f, true},
        {"texcoord 0.002 apart", 2, 0.002f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Triangles (0 1 2) and (3 1 2), vertex 3 a shifted copy of vertex 0.
        MeshGroup group = Group({5, 5, 5, 6, 5, 5, 5, 6, 5, 5, 5, 5}, {0, 1, 2, 3, 1, 2});
        if (c.attribute == 0) {
            group.positions[9 + 1] += c.delta;
        } else if (c.attribute == 1) {
            group.normals[9 + 0] += c.delta;
        } else {
            group.texcoords[6 + 1] += c.delta;
        }
        const MeshGroup welded = WeldGroup(group);
        if (c.merges) {
            EXPECT_EQ(welded.indices, (std::vector<std::int32_t>{0, 1, 2, 0, 1, 2}));
            EXPECT_EQ(welded.positions, (std::vector<float>{5, 5, 5, 6, 5, 5, 5, 6, 5}));
        } else {
            EXPECT_EQ(welded.indices, group.indices);
            EXPECT_TRUE(SameBits(welded.positions, group.positions));
            EXPECT_TRUE(SameBits(welded.normals, group.normals));
            EXPECT_TRUE(SameBits(welded.texcoords, group.texcoords));
        }
    }
    EXPECT_TRUE(backend.shown.empty());
}

TEST_F(VertexWelderTest, GroupWithoutDuplicatesComesBackUnchangedWithoutMessage) {
    // Every vertex used, reached out of order: welding would renumber, but nothing merges.
    MeshGroup group = Group({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {3, 1, 2, 0, 2, 1});
    group.normals[4] = 0.5f;
    std::string error = "stale";
    const MeshGroup result = WeldGroup(group, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(result.indices, group.indices);
    EXPECT_EQ(result.positions, group.positions);
    EXPECT_EQ(result.normals, group.normals);
    EXPECT_EQ(result.texcoords, group.texcoords);
    EXPECT_TRUE(backend.shown.empty());
}

TEST_F(VertexWelderTest, UnusedVerticesDisappear) {
    const MeshGroup welded = WeldGroup(Group({0, 0, 0, 9, 9, 9, 1, 0, 0, 0, 1, 0}, {0, 2, 3}));
    EXPECT_EQ(welded.indices, (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(welded.positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(welded.normals.size(), 9u);
    EXPECT_EQ(welded.texcoords.size(), 6u);
}

TEST_F(VertexWelderTest, IntegerAttributesCompareWithTruncatedTolerance) {
    // Colours as unsigned bytes, tolerance 2.7 → 2: a difference of 2 merges, 3 does not.
    const float tolerances[3] = {0.01f, 2.7f, 0.0f};
    for (const auto& [delta, merges] : {std::pair{2, true}, std::pair{3, false}}) {
        SCOPED_TRACE(delta);
        std::vector<std::int32_t> indices = {0, 1, 2, 0, 1, 3};
        std::size_t count = 4;
        std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0};
        std::vector<std::uint8_t> colours = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
        std::memcpy(colours.data() + 9, colours.data(), 3);
        colours[9 + 2] = static_cast<std::uint8_t>(colours[2] + delta);
        std::vector<WeldAttribute> attributes = {{colours, 5121, 3}};
        std::string error;
        EXPECT_EQ(WeldVertices(indices, count, positions, attributes, tolerances, error), merges);
        EXPECT_EQ(error, "");
        EXPECT_EQ(count, merges ? 3u : 4u);
        EXPECT_EQ(indices, merges ? (std::vector<std::int32_t>{0, 1, 2, 0, 1, 0})
                                  : (std::vector<std::int32_t>{0, 1, 2, 0, 1, 3}));
        EXPECT_EQ(attributes[0].data.size(), 3 * count);
    }
}

// ---------------------------------------------------------------------------------------------------
// Errors and the prompt

TEST_F(VertexWelderTest, CoreRejectsBadInputAndChangesNothing) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> indices;
        std::size_t vertexCount;
        int secondType;
        std::size_t secondBytes;
        std::string error;
    };
    const Case cases[] = {
        {"index equal to the vertex count", {0, 1, 2, 0, 1, 4}, 4, 5126, 32, "三角形索引 5:4 越界"},
        {"negative index", {0, -1, 2}, 4, 5126, 32, "三角形索引 1:-1 越界"},
        {"unknown component type", {0, 1, 2, 0, 1, 3}, 4, 5127, 32, "顶点属性类型 1:5127 错误"},
        {"index checked before type", {7, 1, 2}, 4, 5124, 32, "三角形索引 0:7 越界"},
        {"attribute data too short", {0, 1, 2}, 4, 5126, 31, "顶点属性数据 1 长度错误"},
        {"positions too short", {0, 1, 2}, 5, 5126, 40, "顶点坐标数据长度错误"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int32_t> indices = c.indices;
        std::size_t count = c.vertexCount;
        std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0};
        std::vector<WeldAttribute> attributes = {
            {std::vector<std::uint8_t>(48, 0), 5126, 3},
            {std::vector<std::uint8_t>(c.secondBytes, 0), c.secondType, 2}};
        const std::vector<WeldAttribute> before = attributes;
        std::string error;
        EXPECT_FALSE(WeldVertices(indices, count, positions, attributes, weldTolerances, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(indices, c.indices);
        EXPECT_EQ(count, c.vertexCount);
        EXPECT_EQ(positions.size(), 12u);
        EXPECT_EQ(attributes[1].data, before[1].data);
    }
}

TEST_F(VertexWelderTest, BadIndexIsShownUntilTheUserAsksForSilence) {
    // Two identical corners, so the group would weld if its indices were valid.
    const MeshGroup group = Group({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0}, {0, 1, 2, 3, 1, 4});
    backend.answers = {Platform::IDNO, Platform::IDYES};

    std::string error;
    MeshGroup result = WeldGroup(group, &error);
    EXPECT_EQ(error, "三角形索引 5:4 越界");
    EXPECT_EQ(result.indices, group.indices);
    EXPECT_EQ(result.positions, group.positions);
    ASSERT_EQ(backend.shown.size(), 1u);
    EXPECT_EQ(backend.shown[0].owner, nullptr);
    EXPECT_EQ(backend.shown[0].text, "三角形索引 5:4 越界\n是否不再提示?");
    EXPECT_EQ(backend.shown[0].caption, "OstrelKorvane提示 (重复顶点处理时)");
    EXPECT_EQ(backend.shown[0].type,
              Platform::MB_YESNO | Platform::MB_ICONINFORMATION | Platform::MB_DEFBUTTON2);
    EXPECT_FALSE(suppressWeldPrompt);

    WeldGroup(group); // answered yes
    EXPECT_EQ(backend.shown.size(), 2u);
    EXPECT_TRUE(suppressWeldPrompt);

    result = WeldGroup(Group({0, 0, 0}, {-3}), &error);
    EXPECT_EQ(error, "三角形索引 0:-3 越界");
    EXPECT_EQ(result.indices, std::vector<std::int32_t>{-3});
    EXPECT_EQ(backend.shown.size(), 2u);
}

TEST_F(VertexWelderTest, GroupWithMismatchedArraysIsNotWelded) {
    MeshGroup group = Group({0, 0, 0, 0, 0, 0, 1, 0, 0}, {0, 1, 2});
    group.texcoords.pop_back();
    std::string error;
    const MeshGroup result = WeldGroup(group, &error);
    EXPECT_EQ(error, "顶点属性数据 1 长度错误");
    EXPECT_EQ(result.positions, group.positions);
    EXPECT_EQ(result.texcoords, group.texcoords);
    EXPECT_EQ(backend.shown.size(), 1u);
}

// ---------------------------------------------------------------------------------------------------
// Root split

TEST(VertexWelderTreeTest, RootSplitsOnlyAlongAxesLongerThanTwo) {
    struct Case {
        const char* name;
        std::size_t count;
        bool spreadX, spreadY, spreadZ;
        int children;
    };
    const Case cases[] = {
        {"501 points in space", 501, true, true, true, 8},
        {"500 points stay one list", 500, true, true, true, 0},
        {"501 points on a plane z = const", 501, true, true, false, 4},
        {"501 points on a plane x = const", 501, false, true, true, 4},
        {"501 points on a line along y", 501, false, true, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Distinct points on a lattice over the spread axes, 1.3 m, 0.4 m or 0.02 m apart.
        const int axes = int{c.spreadX} + int{c.spreadY} + int{c.spreadZ};
        const int side = axes == 3 ? 8 : axes == 2 ? 23 : 1000;
        const float step = axes == 3 ? 1.3f : axes == 2 ? 0.4f : 0.02f;
        std::vector<float> positions;
        for (std::size_t i = 0; i < c.count; ++i) {
            int lattice[3] = {static_cast<int>(i) % side, static_cast<int>(i) / side % side,
                              static_cast<int>(i) / side / side};
            int next = 0;
            for (bool spread : {c.spreadX, c.spreadY, c.spreadZ}) {
                positions.push_back(spread ? step * static_cast<float>(lattice[next++]) : 3.0f);
            }
        }
        EXPECT_EQ(WeldRootChildCount(positions), c.children);
    }
}

// ---------------------------------------------------------------------------------------------------
// Exactness against the reference

struct Mesh {
    std::vector<float> positions, normals, texcoords;
    std::vector<std::int32_t> indices;
    std::size_t VertexCount() const { return positions.size() / 3; }
    void Add(const float* p, const float* n, const float* t) {
        positions.insert(positions.end(), p, p + 3);
        normals.insert(normals.end(), n, n + 3);
        texcoords.insert(texcoords.end(), t, t + 2);
    }
    void CopyVertex(std::size_t v) {
        const float p[3] = {positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]};
        const float n[3] = {normals[3 * v], normals[3 * v + 1], normals[3 * v + 2]};
        const float t[2] = {texcoords[2 * v], texcoords[2 * v + 1]};
        Add(p, n, t);
    }
};

// Every vertex referenced `uses` times, each reference moved a random distance back or forth in the
// list, so vertices come back while others near them are still being created.
void ReferenceEveryVertex(Mesh& mesh, int uses, std::size_t window, std::mt19937& random) {
    std::vector<std::pair<double, std::int32_t>> order;
    std::uniform_real_distribution<double> jitter(0.0, static_cast<double>(window));
    for (int u = 0; u < uses; ++u) {
        for (std::size_t v = 0; v < mesh.VertexCount(); ++v) {
            order.emplace_back(static_cast<double>(v) + jitter(random), static_cast<std::int32_t>(v));
        }
    }
    std::sort(order.begin(), order.end());
    for (const auto& entry : order) {
        mesh.indices.push_back(entry.second);
    }
}

const float kNormals[4][3] = {{0, 0, 1}, {0, 1, 0}, {0.6f, 0.8f, 0}, {0.577f, 0.577f, 0.577f}};

// Triples across halving planes of `box`: v matches A (upper side) and B (lower side, earlier in query
// order) but A and B do not match each other, so what v welds to depends on which exists and where
// they are listed. Across one plane, and across two at once (A and B in diagonal children).
void AddTriples(Mesh& mesh, const reference::Box& box, int count, float from, float to,
                std::mt19937& random) {
    float plane[3];
    bool split[3];
    for (int a = 0; a < 3; ++a) {
        const float extent = box.max[a] - box.min[a];
        split[a] = extent > 2.0f;
        plane[a] = box.min[a] + extent * 0.5f;
    }
    const float t[2] = {0.5f, 0.5f};
    std::uniform_real_distribution<float> unit(from, to);
    for (int i = 0; i < count; ++i) {
        float base[3];
        for (int a = 0; a < 3; ++a) {
            base[a] = split[a] ? unit(random) : plane[a]; // an axis too short to split stays at the centre
        }
        for (int a = 0; a < 3; ++a) {
            if (!split[a]) {
                continue;
            }
            float p[3] = {base[0], base[1], base[2]};
            for (float offset : {0.004f, -0.008f, -0.002f}) {
                p[a] = plane[a] + offset;
                mesh.Add(p, kNormals[0], t);
            }
            const int b = (a + 1) % 3;
            if (!split[b]) {
                continue;
            }
            for (const auto& [da, db] :
                 {std::pair{0.003f, -0.008f}, std::pair{-0.008f, 0.003f}, std::pair{-0.0025f, -0.0025f}}) {
                p[a] = plane[a] + da;
                p[b] = plane[b] + db;
                mesh.Add(p, kNormals[1], t);
            }
        }
    }
}

// Points on lattices that put differences right at the tolerances (steps of 0.01) and points right on
// the halving planes (steps of 1/128), with chains and clusters of near duplicates in position,
// normal and texture coordinate, exact copies, and the triples above, some made before the root
// splits and some after. `flat` keeps every point on one plane, so the root splits into 4.
Mesh CrowdedMesh(std::uint32_t seed, float size, std::size_t baseCount, bool nonFinite, bool flat = false) {
    std::mt19937 random(seed);
    Mesh mesh;
    const auto lattice = [&](float step) {
        return step * static_cast<float>(random() % static_cast<std::uint32_t>(size / step));
    };
    // The corners bound every other point, so the root box is known before the points are made.
    const float z = flat ? 0.5f : -0.05f;
    const float low[3] = {-0.05f, -0.05f, z};
    const float high[3] = {size + 0.05f, size + 0.05f, flat ? 0.5f : size + 0.05f};
    const float t0[2] = {0, 0};
    mesh.Add(low, kNormals[0], t0);
    mesh.Add(high, kNormals[0], t0);
    const reference::Box root = reference::RootBox(mesh.positions, 2);
    AddTriples(mesh, root, 20, 0.3f, 1.2f, random);
    for (std::size_t i = 0; i < baseCount; ++i) {
        const float step = random() % 2 ? 0.01f : 1.0f / 128;
        const float p[3] = {lattice(step), lattice(step), flat ? 0.5f : lattice(step)};
        const float t[2] = {0.001f * static_cast<float>(random() % 4), 0.25f};
        mesh.Add(p, kNormals[random() % 4], t);
    }
    const float steps[] = {0.0f, 0.009f, 0.0099f, 0.01f, -0.01f, 0.0101f, 0.011f, 0.005f};
    const float normalSteps[] = {0.0f, 0.049f, 0.05f, 0.051f, -0.05f};
    const float uvSteps[] = {0.0f, 0.0009f, 0.001f, 0.0011f, -0.001f};
    const std::size_t base = mesh.VertexCount();
    for (std::size_t i = 0; i < base / 2; ++i) {
        std::size_t from = 2 + random() % (base - 2);
        const std::size_t length = 1 + random() % 4;
        for (std::size_t step = 0; step < length; ++step) {
            mesh.CopyVertex(from);
            const std::size_t v = mesh.VertexCount() - 1;
            mesh.positions[3 * v + random() % (flat ? 2 : 3)] += steps[random() % 8];
            mesh.normals[3 * v + random() % 3] += normalSteps[random() % 5];
            mesh.texcoords[2 * v + random() % 2] += uvSteps[random() % 5];
            from = v; // a chain: each copy is near the one before it
        }
    }
    for (std::size_t i = 0; i < base / 4; ++i) {
        mesh.CopyVertex(2 + random() % (mesh.VertexCount() - 2));
    }
    AddTriples(mesh, root, 20, 0.3f, 1.2f, random);
    if (nonFinite) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (std::size_t i = 0; i < 40; ++i) {
            const std::size_t v = 2 + random() % (mesh.VertexCount() - 2);
            (i % 2 ? mesh.normals[3 * v] : mesh.positions[3 * v + 1]) = nan;
        }
        mesh.CopyVertex(mesh.VertexCount() - 1);
    }
    ReferenceEveryVertex(mesh, 5, 400, random);
    return mesh;
}

Mesh SpreadMesh(std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coordinate(0.0f, 300.0f);
    Mesh mesh;
    for (int i = 0; i < 4000; ++i) {
        const float p[3] = {coordinate(random), coordinate(random), coordinate(random)};
        const float t[2] = {coordinate(random) / 300, 0.5f};
        mesh.Add(p, kNormals[random() % 4], t);
    }
    for (int i = 0; i < 1500; ++i) {
        mesh.CopyVertex(random() % 4000);
        if (i % 3 == 0) {
            mesh.positions[mesh.positions.size() - 1] += 0.006f;
        }
    }
    ReferenceEveryVertex(mesh, 6, 2000, random);
    return mesh;
}

// x where a float step is 1 and a tolerance of 1.2, so that neighbours one step apart match, while y
// and z lie 2 apart and never do: a query box edge then rounds onto the next point, and when a node
// starts right there, that match is in the tree but out of the query's sight.
Mesh CoarseStepMesh(std::uint32_t seed) {
    std::mt19937 random(seed);
    Mesh mesh;
    for (int i = 0; i < 2500; ++i) {
        const float p[3] = {1.0e7f + static_cast<float>(random() % 14),
                            2.0f * static_cast<float>(random() % 10),
                            2.0f * static_cast<float>(random() % 10)};
        const float t[2] = {0.25f * static_cast<float>(random() % 2), 0};
        mesh.Add(p, kNormals[random() % 2], t);
    }
    for (int i = 0; i < 2500; ++i) {
        mesh.CopyVertex(random() % 2500);
    }
    ReferenceEveryVertex(mesh, 4, 600, random);
    return mesh;
}

// Walks the fixed box hierarchy the way an insert does; returns the path of boxes holding q.
std::vector<reference::Box> Locate(const reference::Box& root, const float* q, int depth) {
    std::vector<reference::Box> path;
    if (!reference::Holds(root, q)) {
        return path;
    }
    path.push_back(root);
    for (int d = 0; d < depth; ++d) {
        const std::vector<reference::Box> children = reference::SplitBox(path.back());
        const auto holder = std::find_if(children.begin(), children.end(), [q](const reference::Box& child) {
            return reference::Holds(child, q);
        });
        if (holder == children.end()) {
            break;
        }
        path.push_back(*holder);
    }
    return path;
}

// Far corners and one dense cluster: the tree follows the cluster down to the depth limit. The cluster
// sits across the halving planes of its depth-14 node, so the last split reorders its matches.
Mesh DeepMesh(std::uint32_t seed) {
    std::mt19937 random(seed);
    const std::vector<float> corners = {-40000, -40000, -40000, 40000, 40000, 40000};
    const float probe[3] = {1, 1, 1};
    const std::vector<reference::Box> path = Locate(reference::RootBox(corners, 2), probe, 14);
    const reference::Box& node = path.back();
    float centre[3];
    for (int a = 0; a < 3; ++a) {
        centre[a] = node.min[a] + (node.max[a] - node.min[a]) * 0.5f;
    }
    Mesh mesh = CrowdedMesh(seed, 1.0f, 1500, false);
    mesh.indices.clear();
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        mesh.positions[i] += centre[i % 3] - 0.5f;
    }
    AddTriples(mesh, node, 40, centre[0] - 0.4f, centre[0] + 0.4f, random);
    const float t[2] = {0, 0};
    mesh.Add(&corners[0], kNormals[0], t);
    mesh.Add(&corners[3], kNormals[0], t);
    ReferenceEveryVertex(mesh, 5, 300, random);
    return mesh;
}

// x where a float step is 1: the query box shrinks to the point itself on x, and points lie right on
// node boundaries, where the strict overlap test keeps a query out of the node that holds its match.
Mesh CoarseFloatMesh(std::uint32_t seed) {
    std::mt19937 random(seed);
    Mesh mesh;
    for (int i = 0; i < 1500; ++i) {
        const float p[3] = {1.0e7f + static_cast<float>(random() % 14),
                            0.01f * static_cast<float>(random() % 150),
                            0.01f * static_cast<float>(random() % 150)};
        const float t[2] = {0, 0.001f * static_cast<float>(random() % 2)};
        mesh.Add(p, kNormals[random() % 2], t);
    }
    for (int i = 0; i < 1500; ++i) {
        mesh.CopyVertex(random() % 1500);
    }
    ReferenceEveryVertex(mesh, 4, 500, random);
    return mesh;
}

// A mesh with points that lie in a node of the first level but in none of its rounded children: some
// arrive before that node splits (they leave the tree), some after (they stay beside its children).
std::optional<Mesh> GapMesh(std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int attempt = 0; attempt < 20000; ++attempt) {
        float low[3], high[3];
        for (int a = 0; a < 3; ++a) {
            low[a] = unit(random) * 10;
            high[a] = low[a] + 4 + unit(random) * 40;
        }
        std::vector<float> corners = {low[0], low[1], low[2], high[0], high[1], high[2]};
        const reference::Box root = reference::RootBox(corners, 2);
        for (const reference::Box& node : reference::SplitBox(root)) {
            const std::vector<reference::Box> children = reference::SplitBox(node);
            for (int axis = 0; axis < 3 && !children.empty(); ++axis) {
                float reach = -INFINITY;
                for (const reference::Box& child : children) {
                    reach = std::max(reach, child.max[axis]);
                }
                if (!(reach < node.max[axis] && reach > low[axis] && reach < high[axis])) {
                    continue;
                }
                // Points inside node and inside the corners' box; on `axis` right in the gap.
                const auto inside = [&](int a) {
                    const float from = std::max(node.min[a], low[a]);
                    const float to = std::min(node.max[a], high[a]);
                    return from + (to - from) * unit(random) * 0.999f;
                };
                Mesh mesh;
                const float t[2] = {0, 0};
                mesh.Add(low, kNormals[0], t);
                mesh.Add(high, kNormals[0], t);
                std::vector<std::int32_t> gaps;
                for (int i = 0; i < 1600; ++i) {
                    float p[3] = {inside(0), inside(1), inside(2)};
                    if (i % 20 == 0) {
                        p[axis] = reach;
                        const std::vector<reference::Box> path = Locate(root, p, 2);
                        if (path.size() != 2) {
                            continue;
                        }
                        gaps.push_back(static_cast<std::int32_t>(mesh.VertexCount()));
                    }
                    mesh.Add(p, kNormals[random() % 2], t);
                }
                if (gaps.size() < 20) {
                    continue;
                }
                for (std::size_t i = 2; i < 1600; i += 2) {
                    mesh.CopyVertex(i); // gap points included
                }
                ReferenceEveryVertex(mesh, 4, 200, random);
                // And every gap point once more at the end, after its node has long split.
                mesh.indices.insert(mesh.indices.end(), gaps.begin(), gaps.end());
                return mesh;
            }
        }
    }
    return std::nullopt;
}

struct Comparison {
    bool welded = false;
    reference::Stats stats;
};

// Thread counts the welder must give the same answers for: one, fewer than the up-front class
// search needs, and enough for it.
constexpr int kThreadCounts[] = {1, 2, 8};

MeshGroup GroupOf(const Mesh& mesh) {
    MeshGroup group;
    group.positions = mesh.positions;
    group.normals = mesh.normals;
    group.texcoords = mesh.texcoords;
    group.indices = mesh.indices;
    return group;
}

// The mesh as a file of one vertex per corner would give it: corner i its own vertex i.
Mesh Unrolled(const Mesh& mesh) {
    Mesh unrolled;
    for (std::size_t i = 0; i < mesh.indices.size(); ++i) {
        const auto v = static_cast<std::size_t>(mesh.indices[i]);
        unrolled.Add(&mesh.positions[3 * v], &mesh.normals[3 * v], &mesh.texcoords[2 * v]);
        unrolled.indices.push_back(static_cast<std::int32_t>(i));
    }
    return unrolled;
}

// The same corners with the vertices they name shared, numbered by first use: what the version 103
// reader makes of such a file.
MeshGroup SharedCorners(const Mesh& mesh) {
    MeshGroup group;
    group.sharedCorners = true;
    std::vector<std::int32_t> number(mesh.VertexCount(), -1);
    for (const std::int32_t v : mesh.indices) {
        const auto s = static_cast<std::size_t>(v);
        if (number[s] < 0) {
            number[s] = static_cast<std::int32_t>(group.VertexCount());
            group.positions.insert(group.positions.end(), &mesh.positions[3 * s], &mesh.positions[3 * s + 3]);
            group.normals.insert(group.normals.end(), &mesh.normals[3 * s], &mesh.normals[3 * s + 3]);
            group.texcoords.insert(group.texcoords.end(), &mesh.texcoords[2 * s], &mesh.texcoords[2 * s + 2]);
        }
        group.indices.push_back(number[s]);
    }
    return group;
}

void ExpectGroupIs(const MeshGroup& welded, const reference::Result& expected, const Mesh& source) {
    EXPECT_TRUE(welded.indices == (expected.welded ? expected.indices : source.indices));
    EXPECT_TRUE(SameBits(welded.positions, expected.welded ? expected.positions : source.positions));
    EXPECT_TRUE(Bytes(welded.normals) == (expected.welded ? expected.data[0] : Bytes(source.normals)));
    EXPECT_TRUE(Bytes(welded.texcoords) == (expected.welded ? expected.data[1] : Bytes(source.texcoords)));
}

// Welds a mesh through the core and through WeldGroup on every thread count, and both through the
// reference; every output must be the same to the bit. With the default tolerances the mesh's
// corners are also welded shared, which must answer as welding one vertex per corner does.
Comparison ExpectSameAsReference(const Mesh& mesh, const float tolerances[3] = weldTolerances) {
    const std::size_t n = mesh.VertexCount();
    std::vector<WeldAttribute> attributes = {{Bytes(mesh.normals), 5126, 3},
                                             {Bytes(mesh.texcoords), 5126, 2}};
    const reference::Result expected =
        reference::Weld(mesh.indices, n, mesh.positions, attributes, tolerances);

    for (const int threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        std::vector<WeldAttribute> welded = attributes;
        std::vector<std::int32_t> indices = mesh.indices;
        std::size_t count = n;
        std::vector<float> positions = mesh.positions;
        std::string error = "stale";
        EXPECT_EQ(WeldVertices(indices, count, positions, welded, tolerances, error, threads),
                  expected.welded);
        EXPECT_EQ(error, "");
        if (expected.welded) {
            EXPECT_EQ(count, expected.vertexCount);
            EXPECT_TRUE(indices == expected.indices);
            EXPECT_TRUE(SameBits(positions, expected.positions));
            EXPECT_TRUE(welded[0].data == expected.data[0]);
            EXPECT_TRUE(welded[1].data == expected.data[1]);
        } else {
            EXPECT_EQ(count, n);
            EXPECT_TRUE(indices == mesh.indices);
        }
        if (tolerances == weldTolerances) {
            ExpectGroupIs(WeldGroup(GroupOf(mesh), nullptr, threads), expected, mesh);
        }
    }

    if (tolerances == weldTolerances) {
        SCOPED_TRACE("shared corners");
        const Mesh unrolled = Unrolled(mesh);
        const reference::Result expectedUnrolled = reference::Weld(
            unrolled.indices, unrolled.VertexCount(), unrolled.positions,
            {{Bytes(unrolled.normals), 5126, 3}, {Bytes(unrolled.texcoords), 5126, 2}}, tolerances);
        for (const int threads : kThreadCounts) {
            SCOPED_TRACE(threads);
            const MeshGroup welded = WeldGroup(SharedCorners(mesh), nullptr, threads);
            EXPECT_FALSE(welded.sharedCorners);
            ExpectGroupIs(welded, expectedUnrolled, unrolled);
        }
    }
    return {expected.welded, expected.stats};
}

TEST_F(VertexWelderTest, CrowdedDataWeldsExactlyAsTheSubdivisionSays) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const Comparison result = ExpectSameAsReference(CrowdedMesh(seed, 1.5f, 2500, false));
        EXPECT_TRUE(result.welded);
        // The data must reach the cases a remembered answer can get wrong.
        EXPECT_GT(result.stats.changedAnswers, 0u);
    }
    EXPECT_TRUE(backend.shown.empty());
}

TEST_F(VertexWelderTest, OtherLayoutsWeldExactlyAsTheSubdivisionSays) {
    const float fine[3] = {0.004f, 0.02f, 0.0005f};
    const float coarse[3] = {0.03f, 0.1f, 0.002f};
    const float steps[3] = {1.2f, 0.05f, 0.001f};
    // 0.01 + 0.485 stays below half a float step of 1: the query box shrinks to the point itself.
    const float halfStep[3] = {0.485f, 0.05f, 0.001f};
    struct Case {
        const char* name;
        Mesh mesh;
        const float* tolerances;
        int deepestList; // 0: any
    };
    const Case cases[] = {
        {"spread over 300 m", SpreadMesh(11), weldTolerances, 0},
        {"one plane, root in 4", CrowdedMesh(12, 1.5f, 2000, false, true), weldTolerances, 1},
        {"far corners and a cluster down to the depth limit", DeepMesh(13), weldTolerances, 15},
        {"x where a float step is 1", CoarseFloatMesh(14), weldTolerances, 0},
        {"x where a float step is 1, tolerance 1.2", CoarseStepMesh(18), steps, 0},
        {"x where a float step is 1, tolerance 0.485", CoarseStepMesh(19), halfStep, 0},
        {"NaN coordinates and normals", CrowdedMesh(15, 1.5f, 1500, true), weldTolerances, 0},
        // A smaller tolerance and a wider one change every reach the search relies on.
        {"fine tolerances", CrowdedMesh(16, 1.5f, 2000, false), fine, 0},
        {"coarse tolerances", CrowdedMesh(17, 1.5f, 2000, false), coarse, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Comparison result = ExpectSameAsReference(c.mesh, c.tolerances);
        EXPECT_TRUE(result.welded);
        if (c.deepestList != 0) {
            EXPECT_EQ(result.stats.deepestList, c.deepestList);
        }
    }
    EXPECT_TRUE(backend.shown.empty());
}

TEST_F(VertexWelderTest, PointsBetweenRoundedChildBoxesWeldAsTheSubdivisionSays) {
    const std::optional<Mesh> mesh = GapMesh(21);
    ASSERT_TRUE(mesh.has_value());
    const Comparison result = ExpectSameAsReference(*mesh);
    EXPECT_TRUE(result.welded);
    EXPECT_GT(result.stats.dropped, 0u);
    EXPECT_GT(result.stats.besideChildren, 0u);
}

// While no vertex needs a search, new vertices wait to go into the tree; whether a point between
// rounded child boxes is dropped or stays depends on whether it went in before its node split. A gap
// point made just before a long run of new vertices that splits its node, met again at once (its
// remembered answer is gone by then), then a near copy of it; a second gap point made after the
// split, then its near copy; then every vertex once more. Only two gap points, so that the check of
// which gaps can never drop anything has to tell these apart too.
TEST_F(VertexWelderTest, LongRunsOfNewVerticesWeldAsTheSubdivisionSays) {
    const std::optional<Mesh> source = GapMesh(21);
    ASSERT_TRUE(source.has_value());
    const reference::Box root = reference::RootBox(source->positions, 2);
    Mesh mesh;
    std::vector<std::int32_t> gaps;
    for (std::size_t v = 0; v < source->VertexCount(); ++v) {
        const bool gap = Locate(root, &source->positions[3 * v], 2).size() == 2;
        if (gap && gaps.size() == 2) {
            continue;
        }
        if (gap) {
            gaps.push_back(static_cast<std::int32_t>(mesh.VertexCount()));
        }
        mesh.Add(&source->positions[3 * v], &source->normals[3 * v], &source->texcoords[2 * v]);
    }
    ASSERT_EQ(gaps.size(), 2u);
    std::vector<std::int32_t> others;
    for (std::int32_t v = 0; v < static_cast<std::int32_t>(mesh.VertexCount()); ++v) {
        if (v != gaps[0] && v != gaps[1]) {
            others.push_back(v);
        }
    }
    ASSERT_GT(others.size(), 1300u);
    const auto nearCopy = [&mesh](std::int32_t g) {
        mesh.CopyVertex(static_cast<std::size_t>(g));
        mesh.positions[mesh.positions.size() - 3] -= 0.004f;
        return static_cast<std::int32_t>(mesh.VertexCount() - 1);
    };
    const auto use = [&](std::size_t from, std::size_t to) {
        mesh.indices.insert(mesh.indices.end(), others.begin() + static_cast<std::ptrdiff_t>(from),
                            others.begin() + static_cast<std::ptrdiff_t>(to));
    };
    use(0, 10);
    mesh.indices.push_back(gaps[0]);
    use(10, 1250);
    mesh.indices.push_back(gaps[0]);
    mesh.indices.push_back(nearCopy(gaps[0]));
    mesh.indices.push_back(gaps[1]);
    use(1250, others.size());
    mesh.indices.push_back(nearCopy(gaps[1]));
    for (std::size_t v = 0; v < mesh.VertexCount(); ++v) {
        mesh.indices.push_back(static_cast<std::int32_t>(v));
    }
    const Comparison result = ExpectSameAsReference(mesh);
    EXPECT_TRUE(result.welded);
    EXPECT_GT(result.stats.dropped, 0u);
    EXPECT_GT(result.stats.besideChildren, 0u);
}

TEST_F(VertexWelderTest, IntegerAttributesWeldExactlyAsTheSubdivisionSays) {
    struct Case {
        int firstType, firstCount, secondType, secondCount;
    };
    for (const Case& c : {Case{5121, 4, 5122, 2}, Case{5120, 1, 5125, 1}, Case{5123, 2, 5126, 1}}) {
        SCOPED_TRACE(c.firstType);
        std::mt19937 random(c.firstType);
        const Mesh mesh = CrowdedMesh(c.secondType, 1.5f, 1500, false);
        const std::size_t n = mesh.VertexCount();
        const auto values = [&](int type, int count) {
            const std::size_t sizes[] = {1, 1, 2, 2, 0, 4, 4};
            std::vector<std::uint8_t> data(n * count * sizes[type - 5120]);
            for (std::size_t v = 0; v < n * count; ++v) {
                // Few distinct values with small steps, so near values meet often.
                const std::int64_t value = (type == 5120 || type == 5122)
                                               ? static_cast<std::int64_t>(random() % 9) - 4
                                               : static_cast<std::int64_t>(random() % 9);
                if (type == 5126) {
                    const float f = static_cast<float>(value) * 0.5f;
                    std::memcpy(&data[4 * v], &f, 4);
                } else {
                    std::memcpy(&data[v * sizes[type - 5120]], &value, sizes[type - 5120]);
                }
            }
            return data;
        };
        const float tolerances[3] = {0.01f, 2.5f, 1.0f};
        std::vector<WeldAttribute> attributes = {
            {values(c.firstType, c.firstCount), c.firstType, c.firstCount},
            {values(c.secondType, c.secondCount), c.secondType, c.secondCount}};
        const reference::Result expected =
            reference::Weld(mesh.indices, n, mesh.positions, attributes, tolerances);
        ASSERT_TRUE(expected.welded);
        std::vector<std::int32_t> indices = mesh.indices;
        std::size_t count = n;
        std::vector<float> positions = mesh.positions;
        std::string error;
        ASSERT_TRUE(WeldVertices(indices, count, positions, attributes, tolerances, error));
        EXPECT_EQ(count, expected.vertexCount);
        EXPECT_TRUE(indices == expected.indices);
        EXPECT_TRUE(attributes[0].data == expected.data[0]);
        EXPECT_TRUE(attributes[1].data == expected.data[1]);
    }
}

} // namespace

// Shared corners against the same corners given one vertex each. A vertex with a NaN normal matches
// nothing, not even itself, so every corner that uses it gets a representative of its own: then
// more representatives than shared vertices, or as many as corners, must still answer as one vertex
// per corner does.
TEST_F(VertexWelderTest, SharedCornersWeldAsOneVertexPerCorner) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<std::int32_t> indices;
        int nanVertex;           // -1: none
        std::size_t weldedCount; // 0: nothing merges, the corners come back one vertex each
    };
    const Case cases[] = {
        {"quad of two triangles", {0, 1, 2, 2, 1, 3}, -1, 4},
        {"a NaN vertex used twice", {0, 1, 2, 2, 1, 3}, 1, 5},
        {"only the NaN vertex repeats", {0, 1, 2, 1, 3, 4}, 1, 0},
        {"no corner shared", {0, 1, 2, 3, 4, 5}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int vertices = *std::max_element(c.indices.begin(), c.indices.end()) + 1;
        std::vector<float> positions;
        for (int v = 0; v < vertices; ++v) {
            positions.insert(positions.end(), {static_cast<float>(v), static_cast<float>(v % 2), 0.0f});
        }
        Mesh mesh;
        for (int v = 0; v < vertices; ++v) {
            const float normal[3] = {v == c.nanVertex ? nan : 0.0f, 0.0f, 1.0f};
            const float t[2] = {0.5f, 0.5f};
            mesh.Add(&positions[3 * static_cast<std::size_t>(v)], normal, t);
        }
        mesh.indices = c.indices;
        const Mesh unrolled = Unrolled(mesh);
        const MeshGroup expected = WeldGroup(GroupOf(unrolled));
        EXPECT_EQ(expected.VertexCount(), c.weldedCount == 0 ? c.indices.size() : c.weldedCount);
        for (const int threads : kThreadCounts) {
            const MeshGroup welded = WeldGroup(SharedCorners(mesh), nullptr, threads);
            EXPECT_TRUE(welded.indices == expected.indices);
            EXPECT_TRUE(SameBits(welded.positions, expected.positions));
            EXPECT_TRUE(Bytes(welded.normals) == Bytes(expected.normals));
            EXPECT_TRUE(SameBits(welded.texcoords, expected.texcoords));
        }
    }
    EXPECT_TRUE(backend.shown.empty());
}
