// Duplicate-vertex welding: the box subdivision that orders the merge candidates, the cell index that
// finds them inside lists that can no longer split, and the group-level entry point with its prompt.
#include "gltf/VertexWelder.h"

#include "gltf/ParallelFor.h"
#include "gltf/WeldClasses.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const float weldTolerances[3] = {0.01f, 0.05f, 0.001f};
bool suppressWeldPrompt = false;

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kLeafCapacity = 500;
constexpr int kDepthLimit = 15;
// The minimum cell size is 1.0: an axis is halved only while the node is longer than twice that.
constexpr float kSplitExtent = 2.0f;
// The root is the bounding box grown by this on every side, so every vertex of the group lies inside.
constexpr double kRootMargin = 1.0;
constexpr double kQueryMargin = 0.01;
// A list that will never be split again is indexed by cells once it holds this many entries; below
// that a plain scan is cheaper than the cell lookups.
constexpr std::size_t kCellIndexThreshold = 64;
// Cell coordinates are packed 21 bits per axis; coordinates are clamped, which keeps them monotone.
constexpr std::uint32_t kCellCoordinateLimit = (1u << 21) - 1;
constexpr std::uint64_t kEmptyCell = std::numeric_limits<std::uint64_t>::max();
// Cell width in units of the match reach: at least 2 keeps a query to two cells per axis; wider cells
// trade fewer lookups for more points to test, and 4 measured fastest on crowded data.
constexpr double kCellSizeFactor = 4.0;
// The up-front class search costs about as much as the searches it saves on two threads; it pays from
// four on, and not below this many vertices.
constexpr std::size_t kClassesThreshold = 1024;
constexpr int kClassesThreads = 4;

int ComponentSize(int type) {
    switch (type) {
    case 5120:
    case 5121:
        return 1;
    case 5122:
    case 5123:
        return 2;
    case 5125:
    case 5126:
        return 4;
    default:
        return 0;
    }
}

// double → float that stays defined beyond the float range.
float NarrowToFloat(double value) {
    if (std::fabs(value) <= FLT_MAX || std::isnan(value)) {
        return static_cast<float>(value);
    }
    return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

// The next float towards -infinity (+infinity for NextUp); only called on a float that rounded past
// a finite double, so neither NaN nor the infinity in the direction of travel can arrive.
float NextDown(float f) {
    if (f == 0.0f) {
        return -std::numeric_limits<float>::denorm_min();
    }
    const auto bits = std::bit_cast<std::uint32_t>(f);
    return std::bit_cast<float>(f > 0.0f ? bits - 1 : bits + 1);
}

float NextUp(float f) {
    if (f == 0.0f) {
        return std::numeric_limits<float>::denorm_min();
    }
    const auto bits = std::bit_cast<std::uint32_t>(f);
    return std::bit_cast<float>(f > 0.0f ? bits + 1 : bits - 1);
}

float FloatAtMost(double value) {
    const float f = NarrowToFloat(value);
    return f > value ? NextDown(f) : f;
}

float FloatAtLeast(double value) {
    const float f = NarrowToFloat(value);
    return f < value ? NextUp(f) : f;
}

// Integer components compare against the tolerance truncated to an integer; NaN matches nothing.
std::int64_t IntegerTolerance(float tolerance) {
    if (std::isnan(tolerance)) {
        return -1;
    }
    const double t = std::trunc(static_cast<double>(tolerance));
    return static_cast<std::int64_t>(std::clamp(t, -1.0, 1099511627776.0));
}

struct AttributeView {
    const std::uint8_t* data = nullptr;
    int componentType = 5126;
    int componentCount = 0;
    std::size_t stride = 0; // bytes per vertex
    float tolerance = 0;
    std::int64_t integerTolerance = 0;
};

std::int64_t IntegerComponent(const std::uint8_t* at, int type) {
    switch (type) {
    case 5120: {
        std::int8_t value;
        std::memcpy(&value, at, 1);
        return value;
    }
    case 5121:
        return *at;
    case 5122: {
        std::int16_t value;
        std::memcpy(&value, at, 2);
        return value;
    }
    case 5123: {
        std::uint16_t value;
        std::memcpy(&value, at, 2);
        return value;
    }
    default: {
        std::uint32_t value;
        std::memcpy(&value, at, 4);
        return value;
    }
    }
}

// A box to test many points against: bit i of Hits is set when point i (of at most 32) lies in
// [low, high] on every axis; NaN lies nowhere.
class ReachBox {
public:
    ReachBox(const float low[3], const float high[3]) {
        for (int axis = 0; axis < 3; ++axis) {
            this->low[axis] = low[axis];
            this->high[axis] = high[axis];
        }
#if defined(__SSE2__)
        x0 = _mm_set1_ps(low[0]), x1 = _mm_set1_ps(high[0]);
        y0 = _mm_set1_ps(low[1]), y1 = _mm_set1_ps(high[1]);
        z0 = _mm_set1_ps(low[2]), z1 = _mm_set1_ps(high[2]);
#endif
    }

    std::uint32_t Hits(const float* xs, const float* ys, const float* zs, std::size_t count) const {
        std::uint32_t hits = 0;
        std::size_t i = 0;
#if defined(__SSE2__)
        for (; i + 4 <= count; i += 4) {
            const __m128 x = _mm_loadu_ps(xs + i);
            const __m128 y = _mm_loadu_ps(ys + i);
            const __m128 z = _mm_loadu_ps(zs + i);
            const __m128 inX = _mm_and_ps(_mm_cmpge_ps(x, x0), _mm_cmple_ps(x, x1));
            const __m128 inY = _mm_and_ps(_mm_cmpge_ps(y, y0), _mm_cmple_ps(y, y1));
            const __m128 inZ = _mm_and_ps(_mm_cmpge_ps(z, z0), _mm_cmple_ps(z, z1));
            hits |= static_cast<std::uint32_t>(_mm_movemask_ps(_mm_and_ps(inX, _mm_and_ps(inY, inZ)))) << i;
        }
#endif
        for (; i < count; ++i) {
            const bool inside = xs[i] >= low[0] && xs[i] <= high[0] && ys[i] >= low[1] && ys[i] <= high[1] &&
                                zs[i] >= low[2] && zs[i] <= high[2];
            hits |= static_cast<std::uint32_t>(inside) << i;
        }
        return hits;
    }

private:
    float low[3], high[3];
#if defined(__SSE2__)
    __m128 x0, x1, y0, y1, z0, z1;
#endif
};

// min ≤ q < max on every axis; NaN lies nowhere.
bool HalfOpenHolds(const float min[3], const float max[3], const float q[3]) {
    return min[0] <= q[0] && q[0] < max[0] && min[1] <= q[1] && q[1] < max[1] && min[2] <= q[2] &&
           q[2] < max[2];
}

struct WeldNode {
    float min[3];
    float max[3];
    std::uint32_t firstChild = kNone;
    std::uint32_t childCount = 0;
    int depth = 0;
    // The list stays where it is for good: depth limit, no axis long enough, or already split (then
    // it holds only points that no child box holds).
    bool final = false;
    // The representatives held here, with their points and first attribute components (see
    // VertexWelder::Lead) beside them; until the list is indexed by cells, sorted by x. Their order in
    // the list is their numbering: a list receives its entries in the order they were created (a
    // split hands them on in the order it held them), and representatives are numbered so.
    struct Entry {
        float y, z, lead;
        std::uint32_t rep;
    };
    std::vector<float> xs;
    std::vector<Entry> entries; // beside xs
    std::size_t count = 0;
    // Cell index over the list: an open-addressed table of cells, each a chain of chunks that hold
    // the points and numbers of the cell's entries side by side, newest chunk first. A cell starts
    // with a small chunk, so that sparse cells stay small, and grows by large ones.
    struct Cell {
        std::uint64_t key = kEmptyCell;
        std::uint32_t head = kNone; // a large chunk, or kSmallChunk | a small one
    };
    template <std::uint32_t Capacity> struct Chunk {
        float xs[Capacity], ys[Capacity], zs[Capacity], ws[Capacity];
        std::uint32_t reps[Capacity];
        std::uint32_t next = kNone; // older chunk of the cell
        std::uint32_t count = 0;
    };
    static constexpr std::uint32_t kSmallChunk = 0x80000000u;
    using SmallChunk = Chunk<4>;
    using LargeChunk = Chunk<16>;
    std::vector<Cell> cells;
    std::vector<SmallChunk> smallChunks;
    std::vector<LargeChunk> largeChunks;
    std::size_t cellsUsed = 0;
    int cellBits = 0;
    std::uint32_t cellLimit[3] = {0, 0, 0};

    bool Contains(const float q[3]) const { return HalfOpenHolds(min, max, q); }
};

bool StrictlyInside(const float queryMin[3], const float queryMax[3], const float* q) {
    for (int axis = 0; axis < 3; ++axis) {
        if (!(queryMin[axis] < q[axis] && q[axis] < queryMax[axis])) {
            return false;
        }
    }
    return true;
}

bool Splittable(const float min[3], const float max[3]) {
    return max[0] - min[0] > kSplitExtent || max[1] - min[1] > kSplitExtent || max[2] - min[2] > kSplitExtent;
}

// How a node's box is halved: along each axis longer than the split extent, the others kept whole.
struct Halving {
    float min[3], size[3];
    bool split[3];
    int axes[3];
    int axisCount = 0;

    Halving(const float low[3], const float high[3]) {
        for (int axis = 0; axis < 3; ++axis) {
            min[axis] = low[axis];
            const float extent = high[axis] - low[axis];
            split[axis] = extent > kSplitExtent;
            size[axis] = split[axis] ? extent * 0.5f : extent;
            if (split[axis]) {
                axes[axisCount++] = axis;
            }
        }
    }

    std::uint32_t ChildCount() const { return axisCount == 0 ? 0 : 1u << axisCount; }

    // Child c's box. Which half of each split axis it takes: with three axes z varies slowest, then x,
    // then y; with two, the first axis before the second. A child's maximum is its minimum plus its
    // size, so the halves of an axis meet exactly, and the upper one may end short of the node's end.
    void Child(std::uint32_t c, float childMin[3], float childMax[3]) const {
        int upper[3] = {0, 0, 0};
        if (axisCount == 3) {
            upper[0] = (c >> 1) & 1;
            upper[1] = c & 1;
            upper[2] = (c >> 2) & 1;
        } else if (axisCount == 2) {
            upper[axes[0]] = (c >> 1) & 1;
            upper[axes[1]] = c & 1;
        } else {
            upper[axes[0]] = c & 1;
        }
        for (int axis = 0; axis < 3; ++axis) {
            childMin[axis] = upper[axis] ? min[axis] + size[axis] : min[axis];
            childMax[axis] = childMin[axis] + size[axis];
        }
    }

    // The box Child gives the child that holds q, a point of the node; the halves of an axis are
    // disjoint, so at most one child does. False when none does.
    bool Holding(const float q[3], float childMin[3], float childMax[3]) const {
        for (int axis = 0; axis < 3; ++axis) {
            const bool upper = split[axis] && !(q[axis] < min[axis] + size[axis]);
            childMin[axis] = upper ? min[axis] + size[axis] : min[axis];
            childMax[axis] = childMin[axis] + size[axis];
            if (!(q[axis] < childMax[axis])) {
                return false;
            }
        }
        return true;
    }
};

// Finds, for each source vertex, the representative it welds to. The result is the subdivision's:
// the first matching representative in query order (depth-first, a node's own list before its
// children) among those the query box reaches. The nodes and their lists are kept exactly as that
// order needs; candidates are found through the reach box below and the cell indexes, and every
// candidate is then judged by the query box rules, so the answer does not depend on how it was found.
class VertexWelder {
public:
    VertexWelder(std::size_t vertexCount, const float* positions, std::vector<AttributeView> attributes,
                 const float tolerances[3]);

    // Finds the exact copies and the lonely vertices on `threads` threads; the welding result is the
    // same with or without them.
    void FindClasses(int threads, const std::vector<std::int32_t>& indices);

    std::uint32_t Weld(std::uint32_t v) {
        const std::uint32_t key = classes.leader.empty() ? v : classes.leader[v];
        const std::uint32_t cached = cacheRep[key];
        if (cached != kNone && repStamp[cached] == cacheStamp[key]) {
            if (pendingInserts.empty() || (vertexFacts[representatives[cached]] & kMayLeave) == 0) {
                return cached;
            }
            // A split still to come may take it out of the tree, as it would have done by now.
            InsertPending();
            if (repStamp[cached] == cacheStamp[key]) {
                return cached;
            }
        }
        if (!classes.lonely.empty() && classes.lonely[key] != 0 && classHasRep[key] == 0) {
            // Every vertex that matches v is an exact copy of it, and none of them represents
            // anything yet: no representative matches v, so the search would find nothing. What
            // AddRepresentative would make of its query was found up front.
            const std::uint32_t rep = NewRepresentative(v, key);
            const std::uint8_t facts = vertexFacts[v];
            if ((facts & kInRoot) != 0) {
                pendingInserts.push_back(rep);
            }
            if ((facts & kRemembersItself) != 0) {
                Remember(key, rep);
            } else {
                cacheRep[key] = kNone;
            }
            return rep;
        }
        return Search(v, key);
    }

    std::size_t RepresentativeCount() const { return representatives.size(); }
    std::vector<std::uint32_t> TakeRepresentatives() { return std::move(representatives); }
    int RootChildCount() {
        InsertPending();
        return static_cast<int>(nodes[0].childCount);
    }

private:
    struct Query {
        std::uint32_t vertex = 0;
        float point[3];
        // The query box: nodes must overlap it strictly, candidates lie in it inclusively.
        float queryMin[3], queryMax[3];
        // Everything within matchReach of the point, rounded outward: a superset of the matches.
        float reachMin[3], reachMax[3];
        float lead = 0; // the vertex's Lead()
        std::uint32_t best = kNone;
    };
    struct Pending {
        std::uint32_t node;
        bool visited; // every node from the root to here overlaps the query box
    };

    Query MakeQuery(std::uint32_t v) const;
    // `key`: the vertex whose cache entry v shares (its class leader, or v itself). Exact copies share
    // one: a search reads nothing of the vertex but its bytes, so they all get the same answer.
    std::uint32_t Search(std::uint32_t v, std::uint32_t key);
    std::uint32_t AddRepresentative(std::uint32_t v, std::uint32_t key, const Query& query);
    std::uint32_t NewRepresentative(std::uint32_t v, std::uint32_t key);
    // Whether the new representative v would remember itself as its own answer.
    bool RemembersItself(std::uint32_t v, const Query& query, bool inserted) const {
        return inserted && positionsCanMatch && StrictlyInside(query.queryMin, query.queryMax, query.point) &&
               Match(v, v);
    }
    void Find(Query& query);
    void ScanList(std::uint32_t nodeIndex, bool visited, const ReachBox& reach, Query& query);
    void Consider(std::uint32_t rep, const float q[3], float lead, bool visited, Query& query);
    // The first component of the first attribute when it is a float (0 otherwise), kept beside each
    // point so that most candidates are turned down without reading the attribute arrays: it is
    // the first comparison AttributesMatch makes.
    float Lead(std::uint32_t v) const {
        if (!leadKept) {
            return 0.0f;
        }
        float lead;
        std::memcpy(&lead, attributes[0].data + attributes[0].stride * v, 4);
        return lead;
    }
    bool Match(std::uint32_t r, std::uint32_t v) const;
    bool PositionsMatch(const float* q, const float* p) const;
    bool AttributesMatch(std::uint32_t r, std::uint32_t v) const;
    bool SameVertex(std::uint32_t a, std::uint32_t b) const;
    void Insert(std::uint32_t rep, const float q[3], float lead);
    void InsertPending();
    bool GapBox(const float q[3], float min[3], float max[3]) const;
    void ClearHarmlessGaps(const std::vector<std::int32_t>& indices, int threads);
    void Split(std::uint32_t nodeIndex);
    void Append(std::uint32_t nodeIndex, std::uint32_t rep, const float q[3], float lead);
    void BuildCells(WeldNode& node);
    void AddToCells(WeldNode& node, std::uint32_t rep, const float q[3], float lead);
    std::uint32_t CellCoordinate(double value, double origin, std::uint32_t limit) const;
    std::uint32_t CellLimit(float low, float high) const;
    std::uint32_t FindCell(const WeldNode& node, std::uint64_t key) const;
    std::uint32_t FirstChildHolding(const WeldNode& node, const float q[3]) const;
    void Remember(std::uint32_t v, std::uint32_t rep) {
        cacheRep[v] = rep;
        cacheStamp[v] = repStamp[rep];
    }

    std::size_t vertexCount;
    const float* positions;
    std::vector<AttributeView> attributes;
    float positionTolerance;
    bool positionsCanMatch;
    bool leadKept;
    double queryReach;
    // A position that matches lies at most this far away on each axis.
    double matchReach;
    double inverseCellSize;

    std::vector<WeldNode> nodes;
    std::vector<std::uint32_t> representatives; // welded number → source vertex
    // Per source vertex: the representative it got last, valid while that representative's stamp is
    // unchanged. Kept only when the vertex equals the representative's source bit for bit and the
    // representative lay strictly inside the query box, so no node on its way can hide it later.
    // Matches in later nodes stay behind it whatever splits, and a later match in its own list would
    // have found it instead of being created. A representative created afterwards that matches the
    // vertex matches the representative's source too, so it was created only because the
    // representative was out of its query's sight (a query box edge rounded onto a node boundary):
    // such hidden matches, and representatives that leave the tree, get a new stamp.
    std::vector<std::uint32_t> repStamp;
    std::vector<std::uint32_t> cacheRep;
    std::vector<std::uint32_t> cacheStamp;
    // Representatives not yet inserted, in the order they were made. Only a search and the root's
    // children read the tree, and an insert changes nothing else but the stamps of entries a split
    // drops; so inserts wait until a search comes (only beside the classes: without them every vertex
    // searches). Those stamps are read by a remembered answer, and a point can only ever be dropped
    // when it lies in a gap between the rounded boxes of some node's children (kMayLeave). A
    // remembered answer that may have been dropped meanwhile inserts first, so it sees every stamp as
    // it would be by now. The tree then holds what it would have held, and every stamp read is the
    // one it would have read: the answers are the same.
    std::vector<std::uint32_t> pendingInserts;
    // Per source vertex, found beside the classes on many threads: what a new representative's query
    // would tell (kInRoot, kRemembersItself) and kMayLeave.
    static constexpr std::uint8_t kInRoot = 1, kRemembersItself = 2, kMayLeave = 4;
    std::vector<std::uint8_t> vertexFacts;
    WeldClasses classes;                   // empty unless FindClasses ran
    std::vector<std::uint8_t> classHasRep; // per class leader: one of its vertices represents

    std::vector<Pending> pending;
    std::vector<std::uint32_t> hiddenMatches; // matching representatives the query box rules out
};

VertexWelder::VertexWelder(std::size_t count, const float* points, std::vector<AttributeView> views,
                           const float tolerances[3])
    : vertexCount(count), positions(points), attributes(std::move(views)), positionTolerance(tolerances[0]),
      positionsCanMatch(tolerances[0] >= 0.0f), cacheRep(count, kNone), cacheStamp(count, 0) {
    queryReach = kQueryMargin + static_cast<double>(tolerances[0]);
    // A float difference that rounds to at most t is at most t·(1 + 2^-23) exactly; the margin covers it.
    matchReach = static_cast<double>(tolerances[0]) * (1.0 + 1e-5);
    // Cells at least as wide as the reach box, so that a query looks into at most two per axis.
    const double cellSize = std::max(kCellSizeFactor * matchReach, 1e-3);
    inverseCellSize = std::isfinite(cellSize) ? 1.0 / cellSize : 0.0;
    for (std::size_t a = 0; a < attributes.size(); ++a) {
        AttributeView& view = attributes[a];
        view.tolerance = tolerances[a + 1];
        view.integerTolerance = IntegerTolerance(view.tolerance);
    }
    leadKept = !attributes.empty() && attributes[0].componentType == 5126 && attributes[0].componentCount > 0;

    double low[3] = {INFINITY, INFINITY, INFINITY};
    double high[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (std::size_t v = 0; v < vertexCount; ++v) {
        for (int axis = 0; axis < 3; ++axis) {
            const double c = positions[3 * v + axis];
            if (c < low[axis]) {
                low[axis] = c;
            }
            if (c > high[axis]) {
                high[axis] = c;
            }
        }
    }
    WeldNode& root = nodes.emplace_back();
    for (int axis = 0; axis < 3; ++axis) {
        root.min[axis] = NarrowToFloat(low[axis] - kRootMargin);
        root.max[axis] = NarrowToFloat(high[axis] + kRootMargin);
    }
    root.final = !Splittable(root.min, root.max);
    representatives.reserve(vertexCount);
    repStamp.reserve(vertexCount);
}

bool VertexWelder::Match(std::uint32_t r, std::uint32_t v) const {
    return PositionsMatch(positions + 3 * static_cast<std::size_t>(r),
                          positions + 3 * static_cast<std::size_t>(v)) &&
           AttributesMatch(r, v);
}

bool VertexWelder::PositionsMatch(const float* q, const float* p) const {
    for (int axis = 0; axis < 3; ++axis) {
        const float d = q[axis] - p[axis];
        if (!(std::fabs(d) <= positionTolerance)) {
            return false;
        }
    }
    return true;
}

bool VertexWelder::AttributesMatch(std::uint32_t r, std::uint32_t v) const {
    for (const AttributeView& view : attributes) {
        const std::uint8_t* x = view.data + view.stride * r;
        const std::uint8_t* y = view.data + view.stride * v;
        if (view.componentType == 5126) {
            for (int c = 0; c < view.componentCount; ++c) {
                float a, b;
                std::memcpy(&a, x + 4 * c, 4);
                std::memcpy(&b, y + 4 * c, 4);
                if (!(std::fabs(a - b) <= view.tolerance)) {
                    return false;
                }
            }
        } else {
            const int size = ComponentSize(view.componentType);
            for (int c = 0; c < view.componentCount; ++c) {
                const std::int64_t d = IntegerComponent(x + size * c, view.componentType) -
                                       IntegerComponent(y + size * c, view.componentType);
                if (!((d < 0 ? -d : d) <= view.integerTolerance)) {
                    return false;
                }
            }
        }
    }
    return true;
}

bool VertexWelder::SameVertex(std::uint32_t a, std::uint32_t b) const {
    if (std::memcmp(positions + 3 * static_cast<std::size_t>(a), positions + 3 * static_cast<std::size_t>(b),
                    3 * sizeof(float)) != 0) {
        return false;
    }
    for (const AttributeView& view : attributes) {
        if (std::memcmp(view.data + view.stride * a, view.data + view.stride * b, view.stride) != 0) {
            return false;
        }
    }
    return true;
}

VertexWelder::Query VertexWelder::MakeQuery(std::uint32_t v) const {
    Query query;
    query.vertex = v;
    for (int axis = 0; axis < 3; ++axis) {
        const float c = positions[3 * static_cast<std::size_t>(v) + axis];
        query.point[axis] = c;
        // The query box is kept as floats, like the node boxes it is compared with.
        query.queryMin[axis] = NarrowToFloat(static_cast<double>(c) - queryReach);
        query.queryMax[axis] = NarrowToFloat(static_cast<double>(c) + queryReach);
        query.reachMin[axis] = FloatAtMost(static_cast<double>(c) - matchReach);
        query.reachMax[axis] = FloatAtLeast(static_cast<double>(c) + matchReach);
    }
    query.lead = Lead(v);
    return query;
}

std::uint32_t VertexWelder::Search(std::uint32_t v, std::uint32_t key) {
    InsertPending();
    Query query = MakeQuery(v);
    hiddenMatches.clear();
    if (positionsCanMatch) {
        Find(query);
    }
    if (query.best != kNone) {
        hiddenMatches.clear(); // they only matter to a representative made now
        const std::uint32_t source = representatives[query.best];
        if (StrictlyInside(query.queryMin, query.queryMax,
                           positions + 3 * static_cast<std::size_t>(source)) &&
            SameVertex(v, source)) {
            Remember(key, query.best);
        } else {
            cacheRep[key] = kNone;
        }
        return query.best;
    }
    return AddRepresentative(v, key, query);
}

std::uint32_t VertexWelder::NewRepresentative(std::uint32_t v, std::uint32_t key) {
    const auto rep = static_cast<std::uint32_t>(representatives.size());
    representatives.push_back(v);
    repStamp.push_back(0);
    if (!classHasRep.empty()) {
        classHasRep[key] = 1;
    }
    for (std::uint32_t r : hiddenMatches) {
        ++repStamp[r];
    }
    hiddenMatches.clear();
    return rep;
}

std::uint32_t VertexWelder::AddRepresentative(std::uint32_t v, std::uint32_t key, const Query& query) {
    const std::uint32_t rep = NewRepresentative(v, key);
    // Whatever the tree holds by then, a point that the root holds is inserted, and only such a point.
    const bool inserted = nodes[0].Contains(query.point);
    if (inserted && !vertexFacts.empty()) {
        pendingInserts.push_back(rep);
    } else if (inserted) {
        Insert(rep, query.point, query.lead);
    }
    if (RemembersItself(v, query, inserted)) {
        Remember(key, rep);
    } else {
        cacheRep[key] = kNone;
    }
    return rep;
}

void VertexWelder::FindClasses(int threads, const std::vector<std::int32_t>& indices) {
    // The cell search needs a finite reach; a tolerance that wide or that odd gets no classes.
    if (!positionsCanMatch || !(matchReach > 0.0 && matchReach <= 1.0)) {
        return;
    }
    std::vector<WeldBytes> bytes;
    for (const AttributeView& view : attributes) {
        bytes.push_back({view.data, view.stride});
    }
    const auto matches = [](const void* context, std::uint32_t a, std::uint32_t b) {
        return static_cast<const VertexWelder*>(context)->Match(a, b);
    };
    classes = FindWeldClasses(vertexCount, positions, bytes, matchReach, matches, this, threads);
    classHasRep.assign(vertexCount, 0);
    vertexFacts.resize(vertexCount);
    ParallelFor(vertexCount, threads, [this](std::size_t begin, std::size_t end, int) {
        float gapMin[3], gapMax[3];
        for (std::size_t v = begin; v < end; ++v) {
            const auto vertex = static_cast<std::uint32_t>(v);
            const bool inserted = nodes[0].Contains(positions + 3 * v);
            vertexFacts[v] = static_cast<std::uint8_t>(
                (inserted ? kInRoot : 0) |
                (RemembersItself(vertex, MakeQuery(vertex), inserted) ? kRemembersItself : 0) |
                (GapBox(positions + 3 * v, gapMin, gapMax) ? kMayLeave : 0));
        }
    });
    ClearHarmlessGaps(indices, threads);
}

// A gap's node splits only when more than kLeafCapacity entries reach it, and every entry is made
// by one reference in the index list to a vertex in the node's box. When no more references than
// that lie in the box, its gap points can never leave the tree. Checked for a few gap points only:
// they are rare, and each costs a pass.
void VertexWelder::ClearHarmlessGaps(const std::vector<std::int32_t>& indices, int threads) {
    constexpr std::size_t kMostBoxes = 16;
    std::vector<std::uint32_t> gaps;
    for (std::size_t v = 0; v < vertexCount; ++v) {
        if ((vertexFacts[v] & kMayLeave) != 0) {
            if (gaps.size() == kMostBoxes) {
                return;
            }
            gaps.push_back(static_cast<std::uint32_t>(v));
        }
    }
    if (gaps.empty()) {
        return;
    }
    struct Box {
        float min[3], max[3];
    };
    std::vector<Box> boxes(gaps.size());
    for (std::size_t g = 0; g < gaps.size(); ++g) {
        GapBox(positions + 3 * std::size_t{gaps[g]}, boxes[g].min, boxes[g].max);
    }
    const int parts = std::max(1, threads);
    std::vector<std::vector<std::size_t>> counts(static_cast<std::size_t>(parts),
                                                 std::vector<std::size_t>(gaps.size(), 0));
    ParallelFor(indices.size(), parts, [&](std::size_t begin, std::size_t end, int part) {
        std::vector<std::size_t> count(gaps.size(), 0);
        for (std::size_t i = begin; i < end; ++i) {
            const float* q = positions + 3 * static_cast<std::size_t>(indices[i]);
            for (std::size_t g = 0; g < boxes.size(); ++g) {
                count[g] += HalfOpenHolds(boxes[g].min, boxes[g].max, q) ? 1 : 0;
            }
        }
        counts[static_cast<std::size_t>(part)] = std::move(count);
    });
    for (std::size_t g = 0; g < gaps.size(); ++g) {
        std::size_t references = 0;
        for (const auto& count : counts) {
            references += count[g];
        }
        if (references <= kLeafCapacity) {
            vertexFacts[gaps[g]] &= static_cast<std::uint8_t>(~kMayLeave);
        }
    }
}

void VertexWelder::Find(Query& query) {
    const auto reaches = [&query](const WeldNode& node) {
        for (int axis = 0; axis < 3; ++axis) {
            if (!(node.min[axis] <= query.reachMax[axis] && node.max[axis] >= query.reachMin[axis])) {
                return false;
            }
        }
        return true;
    };
    const auto overlapsQuery = [&query](const WeldNode& node) {
        for (int axis = 0; axis < 3; ++axis) {
            if (!(node.min[axis] < query.queryMax[axis] && node.max[axis] > query.queryMin[axis])) {
                return false;
            }
        }
        return true;
    };
    pending.clear();
    if (!reaches(nodes[0])) {
        return;
    }
    const ReachBox reach(query.reachMin, query.reachMax);
    pending.push_back({0, overlapsQuery(nodes[0])});
    while (!pending.empty()) {
        const Pending at = pending.back();
        pending.pop_back();
        const WeldNode& node = nodes[at.node];
        if (node.count != 0) {
            ScanList(at.node, at.visited, reach, query);
            if (query.best != kNone) {
                return; // matches in later nodes come after it, now and after any split
            }
        }
        for (std::uint32_t c = node.childCount; c-- > 0;) {
            const std::uint32_t child = node.firstChild + c;
            if (reaches(nodes[child])) {
                pending.push_back({child, at.visited && overlapsQuery(nodes[child])});
            }
        }
    }
}

void VertexWelder::ScanList(std::uint32_t nodeIndex, bool visited, const ReachBox& reach, Query& query) {
    const WeldNode& node = nodes[nodeIndex];
    if (node.cells.empty()) {
        // At most kLeafCapacity entries, or a short final list, sorted by x.
        const std::size_t count = node.count;
        const float* xs = node.xs.data();
        for (std::size_t i = std::lower_bound(xs, xs + count, query.reachMin[0]) - xs;
             i < count && xs[i] <= query.reachMax[0]; ++i) {
            const WeldNode::Entry& entry = node.entries[i];
            if (entry.y >= query.reachMin[1] && entry.y <= query.reachMax[1] &&
                entry.z >= query.reachMin[2] && entry.z <= query.reachMax[2]) {
                const float q[3] = {xs[i], entry.y, entry.z};
                Consider(entry.rep, q, entry.lead, visited, query);
            }
        }
        return;
    }
    const auto scan = [&](const auto& chunk) {
        std::uint32_t hits = reach.Hits(chunk.xs, chunk.ys, chunk.zs, chunk.count);
        while (hits != 0) {
            const int i = std::countr_zero(hits);
            hits &= hits - 1;
            const float q[3] = {chunk.xs[i], chunk.ys[i], chunk.zs[i]};
            Consider(chunk.reps[i], q, chunk.ws[i], visited, query);
        }
        return chunk.next;
    };
    std::uint32_t low[3], high[3];
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = CellCoordinate(query.reachMin[axis], node.min[axis], node.cellLimit[axis]);
        high[axis] = CellCoordinate(query.reachMax[axis], node.min[axis], node.cellLimit[axis]);
    }
    for (std::uint32_t cz = low[2]; cz <= high[2]; ++cz) {
        for (std::uint32_t cy = low[1]; cy <= high[1]; ++cy) {
            for (std::uint32_t cx = low[0]; cx <= high[0]; ++cx) {
                const std::uint64_t key =
                    cx | (static_cast<std::uint64_t>(cy) << 21) | (static_cast<std::uint64_t>(cz) << 42);
                for (std::uint32_t c = FindCell(node, key); c != kNone;) {
                    c = (c & WeldNode::kSmallChunk) != 0 ? scan(node.smallChunks[c & ~WeldNode::kSmallChunk])
                                                         : scan(node.largeChunks[c]);
                }
            }
        }
    }
}

void VertexWelder::Consider(std::uint32_t rep, const float q[3], float lead, bool visited, Query& query) {
    const std::uint32_t source = representatives[rep];
    bool inQueryBox = visited;
    for (int axis = 0; axis < 3 && inQueryBox; ++axis) {
        inQueryBox = query.queryMin[axis] <= q[axis] && q[axis] <= query.queryMax[axis];
    }
    if (!PositionsMatch(q, query.point) ||
        (leadKept && !(std::fabs(lead - query.lead) <= attributes[0].tolerance)) ||
        !AttributesMatch(source, query.vertex)) {
        return;
    }
    if (!inQueryBox) {
        hiddenMatches.push_back(rep);
        return;
    }
    // Only one node's list is searched for matches; within it the first in the list, the lowest
    // number, is the answer.
    if (query.best == kNone || rep < query.best) {
        query.best = rep;
    }
}

std::uint32_t VertexWelder::FirstChildHolding(const WeldNode& node, const float q[3]) const {
    for (std::uint32_t c = 0; c < node.childCount; ++c) {
        if (nodes[node.firstChild + c].Contains(q)) {
            return node.firstChild + c;
        }
    }
    return kNone;
}

void VertexWelder::Insert(std::uint32_t rep, const float q[3], float lead) {
    if (!nodes[0].Contains(q)) {
        return;
    }
    std::uint32_t at = 0;
    for (;;) {
        if (nodes[at].childCount == 0 && !nodes[at].final && nodes[at].count >= kLeafCapacity) {
            Split(at);
        }
        const WeldNode& node = nodes[at];
        if (node.childCount > 0) {
            const std::uint32_t child = FirstChildHolding(node, q);
            if (child != kNone) {
                at = child;
                continue;
            }
        }
        Append(at, rep, q, lead);
        return;
    }
}

void VertexWelder::InsertPending() {
    for (const std::uint32_t rep : pendingInserts) {
        const std::uint32_t source = representatives[rep];
        Insert(rep, positions + 3 * static_cast<std::size_t>(source), Lead(source));
    }
    pendingInserts.clear();
}

// Follows q down every box that could ever hold it, whether or not the tree has split that far yet.
// True, with the box of the node in none of whose children q lies, when there is such a node.
bool VertexWelder::GapBox(const float q[3], float min[3], float max[3]) const {
    if (!nodes[0].Contains(q)) {
        return false;
    }
    std::copy(nodes[0].min, nodes[0].min + 3, min);
    std::copy(nodes[0].max, nodes[0].max + 3, max);
    for (int depth = 0; depth < kDepthLimit; ++depth) {
        const Halving halving(min, max);
        if (halving.axisCount == 0) {
            return false;
        }
        float childMin[3], childMax[3];
        if (!halving.Holding(q, childMin, childMax)) {
            return true;
        }
        std::copy(childMin, childMin + 3, min);
        std::copy(childMax, childMax + 3, max);
    }
    return false;
}

void VertexWelder::Split(std::uint32_t nodeIndex) {
    const Halving halving(nodes[nodeIndex].min, nodes[nodeIndex].max);
    if (halving.axisCount == 0) {
        nodes[nodeIndex].final = true;
        return;
    }
    const int depth = nodes[nodeIndex].depth + 1;
    const std::uint32_t childCount = halving.ChildCount();
    const auto firstChild = static_cast<std::uint32_t>(nodes.size());
    for (std::uint32_t c = 0; c < childCount; ++c) {
        WeldNode child;
        halving.Child(c, child.min, child.max);
        child.depth = depth;
        child.final = depth >= kDepthLimit || !Splittable(child.min, child.max);
        nodes.push_back(std::move(child));
    }
    WeldNode& node = nodes[nodeIndex];
    node.firstChild = firstChild;
    node.childCount = childCount;
    node.final = true;
    const std::vector<float> xs = std::move(node.xs);
    const std::vector<WeldNode::Entry> entries = std::move(node.entries);
    node.xs.clear();
    node.entries.clear();
    node.count = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const float q[3] = {xs[i], entries[i].y, entries[i].z};
        const std::uint32_t child = FirstChildHolding(nodes[nodeIndex], q);
        if (child != kNone) {
            // A child receives at most kLeafCapacity entries here, so it cannot split meanwhile; in x
            // order they arrive sorted.
            Append(child, entries[i].rep, q, entries[i].lead);
        } else {
            // Between the rounded child boxes: the entry leaves the tree, and whoever found it must look
            // again.
            ++repStamp[entries[i].rep];
        }
    }
}

void VertexWelder::Append(std::uint32_t nodeIndex, std::uint32_t rep, const float q[3], float lead) {
    WeldNode& node = nodes[nodeIndex];
    ++node.count;
    if (!node.cells.empty()) {
        AddToCells(node, rep, q, lead);
        return;
    }
    // Kept sorted by x: at most kLeafCapacity entries move, or a short final list's.
    const auto at = std::upper_bound(node.xs.begin(), node.xs.end(), q[0]) - node.xs.begin();
    node.xs.insert(node.xs.begin() + at, q[0]);
    node.entries.insert(node.entries.begin() + at, WeldNode::Entry{q[1], q[2], lead, rep});
    if (node.final && node.count >= kCellIndexThreshold) {
        BuildCells(node);
    }
}

std::uint32_t VertexWelder::CellCoordinate(double value, double origin, std::uint32_t limit) const {
    const double d = (value - origin) * inverseCellSize;
    if (!(d > 0.0)) {
        return 0;
    }
    if (!(d < static_cast<double>(limit))) {
        return limit;
    }
    return static_cast<std::uint32_t>(d);
}

std::uint32_t VertexWelder::CellLimit(float low, float high) const {
    const double d = (static_cast<double>(high) - static_cast<double>(low)) * inverseCellSize;
    if (!(d > 0.0)) {
        return 0;
    }
    if (!(d < kCellCoordinateLimit - 1)) {
        return kCellCoordinateLimit;
    }
    return static_cast<std::uint32_t>(d) + 1;
}

void VertexWelder::BuildCells(WeldNode& node) {
    for (int axis = 0; axis < 3; ++axis) {
        node.cellLimit[axis] = CellLimit(node.min[axis], node.max[axis]);
    }
    node.cellBits = std::bit_width(node.count * 2);
    node.cells.assign(std::size_t{1} << node.cellBits, WeldNode::Cell{});
    node.cellsUsed = 0;
    const std::vector<float> xs = std::move(node.xs);
    const std::vector<WeldNode::Entry> entries = std::move(node.entries);
    node.xs = {};
    node.entries = {};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const float q[3] = {xs[i], entries[i].y, entries[i].z};
        AddToCells(node, entries[i].rep, q, entries[i].lead);
    }
}

std::uint32_t VertexWelder::FindCell(const WeldNode& node, std::uint64_t key) const {
    const std::size_t mask = node.cells.size() - 1;
    for (std::size_t i = (key * 0x9E3779B97F4A7C15ull) >> (64 - node.cellBits);; i = (i + 1) & mask) {
        const WeldNode::Cell& cell = node.cells[i];
        if (cell.key == key) {
            return cell.head;
        }
        if (cell.key == kEmptyCell) {
            return kNone;
        }
    }
}

void VertexWelder::AddToCells(WeldNode& node, std::uint32_t rep, const float q[3], float lead) {
    if ((node.cellsUsed + 1) * 2 > node.cells.size()) {
        std::vector<WeldNode::Cell> old = std::move(node.cells);
        ++node.cellBits;
        node.cells.assign(std::size_t{1} << node.cellBits, WeldNode::Cell{});
        const std::size_t mask = node.cells.size() - 1;
        for (const WeldNode::Cell& cell : old) {
            if (cell.key != kEmptyCell) {
                std::size_t i = (cell.key * 0x9E3779B97F4A7C15ull) >> (64 - node.cellBits);
                while (node.cells[i].key != kEmptyCell) {
                    i = (i + 1) & mask;
                }
                node.cells[i] = cell;
            }
        }
    }
    const std::uint64_t key =
        CellCoordinate(q[0], node.min[0], node.cellLimit[0]) |
        (static_cast<std::uint64_t>(CellCoordinate(q[1], node.min[1], node.cellLimit[1])) << 21) |
        (static_cast<std::uint64_t>(CellCoordinate(q[2], node.min[2], node.cellLimit[2])) << 42);
    const std::size_t mask = node.cells.size() - 1;
    std::size_t i = (key * 0x9E3779B97F4A7C15ull) >> (64 - node.cellBits);
    while (node.cells[i].key != key && node.cells[i].key != kEmptyCell) {
        i = (i + 1) & mask;
    }
    if (node.cells[i].key == kEmptyCell) {
        node.cells[i].key = key;
        ++node.cellsUsed;
    }
    WeldNode::Cell& cell = node.cells[i];
    const auto put = [&](auto& chunk) {
        chunk.xs[chunk.count] = q[0];
        chunk.ys[chunk.count] = q[1];
        chunk.zs[chunk.count] = q[2];
        chunk.ws[chunk.count] = lead;
        chunk.reps[chunk.count] = rep;
        ++chunk.count;
    };
    if (cell.head == kNone) {
        cell.head = static_cast<std::uint32_t>(node.smallChunks.size()) | WeldNode::kSmallChunk;
        put(node.smallChunks.emplace_back());
        return;
    }
    const bool full = (cell.head & WeldNode::kSmallChunk) != 0
                          ? node.smallChunks[cell.head & ~WeldNode::kSmallChunk].count == 4
                          : node.largeChunks[cell.head].count == 16;
    if (full) {
        WeldNode::LargeChunk& chunk = node.largeChunks.emplace_back();
        chunk.next = cell.head;
        cell.head = static_cast<std::uint32_t>(node.largeChunks.size() - 1);
        put(chunk);
    } else if ((cell.head & WeldNode::kSmallChunk) != 0) {
        put(node.smallChunks[cell.head & ~WeldNode::kSmallChunk]);
    } else {
        put(node.largeChunks[cell.head]);
    }
}

// Checks the inputs and welds. On success `welded` holds the new index list and `representatives` the
// source vertex of every welded vertex; the caller builds the new vertex arrays from them.
bool WeldCore(const std::vector<std::int32_t>& indices, std::size_t vertexCount, const float* positions,
              std::vector<AttributeView> attributes, const float tolerances[3],
              std::vector<std::int32_t>& welded, std::vector<std::uint32_t>& representatives,
              std::string& error, int threads) {
    error.clear();
    if (indices.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        error = Platform::FormatText("三角形索引数量 %zu 过多", indices.size());
        return false;
    }
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const std::int32_t v = indices[i];
        if (v < 0 || static_cast<std::size_t>(v) >= vertexCount) {
            error = Platform::FormatText("三角形索引 %d:%d 越界", static_cast<int>(i), v);
            return false;
        }
    }
    if (attributes.size() > 2) {
        error = Platform::FormatText("顶点属性数量 %d 错误", static_cast<int>(attributes.size()));
        return false;
    }
    for (std::size_t a = 0; a < attributes.size(); ++a) {
        const int size = ComponentSize(attributes[a].componentType);
        if (size == 0 || attributes[a].componentCount < 0) {
            error = Platform::FormatText("顶点属性类型 %d:%d 错误", static_cast<int>(a),
                                         attributes[a].componentType);
            return false;
        }
        attributes[a].stride =
            static_cast<std::size_t>(size) * static_cast<std::size_t>(attributes[a].componentCount);
    }

    VertexWelder welder(vertexCount, positions, std::move(attributes), tolerances);
    if (vertexCount >= kClassesThreshold && threads >= kClassesThreads) {
        welder.FindClasses(threads, indices);
    }
    welded.clear();
    welded.reserve(indices.size());
    for (const std::int32_t v : indices) {
        welded.push_back(static_cast<std::int32_t>(welder.Weld(static_cast<std::uint32_t>(v))));
    }
    // Nothing merged is not an error; the answers are still there for a caller that needs them.
    representatives = welder.TakeRepresentatives();
    return representatives.size() < vertexCount;
}

template <typename T>
std::vector<T> Gather(const T* source, std::size_t width, const std::vector<std::uint32_t>& representatives) {
    std::vector<T> out(representatives.size() * width);
    T* to = out.data();
    for (std::uint32_t r : representatives) {
        std::memcpy(to, source + width * r, width * sizeof(T));
        to += width;
    }
    return out;
}

template <std::size_t Width>
std::vector<float> GatherFloats(const std::vector<float>& source,
                                const std::vector<std::uint32_t>& representatives) {
    std::vector<float> out(representatives.size() * Width);
    float* to = out.data();
    for (std::uint32_t r : representatives) {
        std::memcpy(to, source.data() + Width * r, Width * sizeof(float));
        to += Width;
    }
    return out;
}

bool SizeMatches(std::size_t have, std::size_t count, std::size_t width) {
    std::size_t need = 0;
    return !__builtin_mul_overflow(count, width, &need) && have == need;
}

} // namespace

bool WeldVertices(std::vector<std::int32_t>& indices, std::size_t& vertexCount, std::vector<float>& positions,
                  std::vector<WeldAttribute>& attributes, const float tolerances[3], std::string& error,
                  int threads) {
    error.clear();
    if (!SizeMatches(positions.size(), vertexCount, 3)) {
        error = "顶点坐标数据长度错误";
        return false;
    }
    std::vector<AttributeView> views(attributes.size());
    for (std::size_t a = 0; a < attributes.size(); ++a) {
        const WeldAttribute& attribute = attributes[a];
        views[a].data = attribute.data.data();
        views[a].componentType = attribute.componentType;
        views[a].componentCount = attribute.componentCount;
        const int size = ComponentSize(attribute.componentType);
        if (size != 0 && attribute.componentCount >= 0 &&
            !SizeMatches(attribute.data.size(), vertexCount,
                         static_cast<std::size_t>(size) *
                             static_cast<std::size_t>(attribute.componentCount))) {
            error = Platform::FormatText("顶点属性数据 %d 长度错误", static_cast<int>(a));
            return false;
        }
    }
    std::vector<std::int32_t> welded;
    std::vector<std::uint32_t> representatives;
    if (!WeldCore(indices, vertexCount, positions.data(), std::move(views), tolerances, welded,
                  representatives, error, threads)) {
        return false;
    }
    std::vector<float> newPositions = GatherFloats<3>(positions, representatives);
    std::vector<std::vector<std::uint8_t>> newData(attributes.size());
    for (std::size_t a = 0; a < attributes.size(); ++a) {
        const std::size_t stride = static_cast<std::size_t>(ComponentSize(attributes[a].componentType)) *
                                   static_cast<std::size_t>(attributes[a].componentCount);
        newData[a] = Gather(attributes[a].data.data(), stride, representatives);
    }
    indices = std::move(welded);
    vertexCount = representatives.size();
    positions = std::move(newPositions);
    for (std::size_t a = 0; a < attributes.size(); ++a) {
        attributes[a].data = std::move(newData[a]);
    }
    return true;
}

namespace {

// One vertex per corner, in corner order.
MeshGroup UnshareCorners(MeshGroup group) {
    group.sharedCorners = false;
    if (group.VertexCount() == group.indices.size()) {
        return group; // no corners shared: numbered by first use, vertex i is corner i already
    }
    MeshGroup unshared;
    unshared.positions.reserve(group.indices.size() * 3);
    unshared.normals.reserve(group.indices.size() * 3);
    unshared.texcoords.reserve(group.indices.size() * 2);
    unshared.indices.resize(group.indices.size());
    for (std::size_t i = 0; i < group.indices.size(); ++i) {
        const auto v = static_cast<std::size_t>(group.indices[i]);
        unshared.positions.insert(unshared.positions.end(), group.positions.begin() + 3 * v,
                                  group.positions.begin() + 3 * v + 3);
        unshared.normals.insert(unshared.normals.end(), group.normals.begin() + 3 * v,
                                group.normals.begin() + 3 * v + 3);
        unshared.texcoords.insert(unshared.texcoords.end(), group.texcoords.begin() + 2 * v,
                                  group.texcoords.begin() + 2 * v + 2);
        unshared.indices[i] = static_cast<std::int32_t>(i);
    }
    return unshared;
}

} // namespace

MeshGroup WeldGroupQuietly(MeshGroup group, std::string& reason, int threads) {
    reason.clear();
    const std::size_t vertexCount = group.VertexCount();
    bool welded = false;
    std::vector<std::int32_t> indices;
    std::vector<std::uint32_t> representatives;
    if (!SizeMatches(group.positions.size(), vertexCount, 3)) {
        reason = "顶点坐标数据长度错误";
    } else if (!SizeMatches(group.normals.size(), vertexCount, 3)) {
        reason = Platform::FormatText("顶点属性数据 %d 长度错误", 0);
    } else if (!SizeMatches(group.texcoords.size(), vertexCount, 2)) {
        reason = Platform::FormatText("顶点属性数据 %d 长度错误", 1);
    } else {
        std::vector<AttributeView> views(2);
        views[0].data = reinterpret_cast<const std::uint8_t*>(group.normals.data());
        views[0].componentCount = 3;
        views[1].data = reinterpret_cast<const std::uint8_t*>(group.texcoords.data());
        views[1].componentCount = 2;
        welded = WeldCore(group.indices, vertexCount, group.positions.data(), std::move(views),
                          weldTolerances, indices, representatives, reason, threads);
        if (group.sharedCorners && reason.empty()) {
            // The group stands for one vertex per corner (n = the index count), corners with the same
            // bytes sharing one. A search reads nothing of a vertex but its bytes, and what it finds
            // depends only on the representatives made before, so, corner by corner, welding the
            // shared vertices gives the same answers, the same count w and representatives with the
            // same bytes as welding one vertex per corner would. Whether that merges anything is
            // decided against n, not against the shared count: for w < n the welded group is the
            // answer even when no two shared vertices merged; for w = n nothing merged, and the
            // answer is the group of one vertex per corner, unchanged.
            welded = representatives.size() < group.indices.size();
            if (!welded) {
                return UnshareCorners(std::move(group));
            }
        }
    }
    if (welded) {
        MeshGroup result;
        result.positions = GatherFloats<3>(group.positions, representatives);
        result.normals = GatherFloats<3>(group.normals, representatives);
        result.texcoords = GatherFloats<2>(group.texcoords, representatives);
        result.indices = std::move(indices);
        return result;
    }
    return group;
}

void ReportWeldError(const std::string& reason) {
    if (!reason.empty() && !suppressWeldPrompt) {
        const int answer =
            Platform::MessageBox(nullptr, reason + "\n是否不再提示?", "OstrelKorvane提示 (重复顶点处理时)",
                                 Platform::MB_YESNO | Platform::MB_ICONINFORMATION | Platform::MB_DEFBUTTON2);
        if (answer == Platform::IDYES) {
            suppressWeldPrompt = true;
        }
    }
}

MeshGroup WeldGroup(MeshGroup group, std::string* error, int threads) {
    std::string reason;
    MeshGroup result = WeldGroupQuietly(std::move(group), reason, threads);
    ReportWeldError(reason);
    if (error != nullptr) {
        *error = reason;
    }
    return result;
}

int WeldRootChildCount(const std::vector<float>& positions) {
    const std::size_t vertexCount = positions.size() / 3;
    VertexWelder welder(vertexCount, positions.data(), {}, weldTolerances);
    for (std::size_t v = 0; v < vertexCount; ++v) {
        welder.Weld(static_cast<std::uint32_t>(v));
    }
    return welder.RootChildCount();
}
