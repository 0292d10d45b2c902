// Exact-copy classes and lonely vertices for the welder, found with hashed buckets on many threads.
#include "gltf/WeldClasses.h"

#include "gltf/ParallelFor.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// A cell or a vertex run this long is not searched: the vertices that would have to look through it
// stay not lonely and are welded by the subdivision's own search, as without this pass.
constexpr std::size_t kCrowdLimit = 512;
// Cells are this many reaches wide, so that a query looks into at most two per axis.
constexpr double kCellReaches = 4.0;
// Cell coordinates take 21 bits per axis, clamped; clamping keeps them monotone, so neighbours stay
// neighbours.
constexpr int kCellBits = 21;
constexpr double kCellLimit = (1 << kCellBits) - 1;
// Equal hashes whose bytes differ are rare; past this many distinct leaders in one run, a vertex
// becomes its own leader, and the run's classes lose the lonely mark.
constexpr std::size_t kLeadersPerRun = 16;

std::uint64_t Mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

std::uint64_t HashBytes(std::uint64_t h, const std::uint8_t* at, std::size_t size) {
    for (; size >= 8; size -= 8, at += 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        h = Mix(h ^ word) + 0x9E3779B97F4A7C15ull;
    }
    if (size > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, size);
        h = Mix(h ^ word ^ (static_cast<std::uint64_t>(size) << 56)) + 0x9E3779B97F4A7C15ull;
    }
    return h;
}

constexpr std::uint64_t kNoCell = ~std::uint64_t{0};

struct Entry {
    std::uint64_t cell; // packed cell, or kNoCell for a position that is not finite
    std::uint64_t hash; // of the vertex's bytes
    std::uint32_t vertex;
    bool operator<(const Entry& other) const {
        if (cell != other.cell) {
            return cell < other.cell;
        }
        return hash != other.hash ? hash < other.hash : vertex < other.vertex;
    }
};

// All vertices sorted by (cell, hash, vertex), cut into buckets by a hash of the cell so that they
// sort on many threads and a cell's vertices lie together in one bucket; each bucket has a small
// open-addressed table from a cell to its run of entries.
class CellTable {
public:
    CellTable(const std::vector<std::uint64_t>& cells, const std::vector<std::uint64_t>& hashes, int parts) {
        const std::size_t n = cells.size();
        bits = std::clamp(static_cast<int>(std::bit_width(n / 1024)), 0, 16);
        const std::size_t buckets = std::size_t{1} << bits;
        std::vector<std::vector<std::size_t>> counts(static_cast<std::size_t>(parts),
                                                     std::vector<std::size_t>(buckets, 0));
        ParallelFor(n, parts, [&](std::size_t begin, std::size_t end, int part) {
            std::vector<std::size_t>& count = counts[static_cast<std::size_t>(part)];
            for (std::size_t v = begin; v < end; ++v) {
                ++count[BucketOf(cells[v])];
            }
        });
        start.assign(buckets + 1, 0);
        std::size_t total = 0;
        for (std::size_t b = 0; b < buckets; ++b) {
            start[b] = total;
            for (auto& count : counts) {
                const std::size_t c = count[b];
                count[b] = total;
                total += c;
            }
        }
        start[buckets] = total;
        entries.resize(total);
        ParallelFor(n, parts, [&](std::size_t begin, std::size_t end, int part) {
            std::vector<std::size_t>& at = counts[static_cast<std::size_t>(part)];
            for (std::size_t v = begin; v < end; ++v) {
                entries[at[BucketOf(cells[v])]++] = Entry{cells[v], hashes[v], static_cast<std::uint32_t>(v)};
            }
        });
        // Sorted, then the runs of each bucket counted, so that its table is at most half full.
        slotStart.assign(buckets + 1, 0);
        ParallelFor(buckets, parts, [&](std::size_t begin, std::size_t end, int) {
            for (std::size_t b = begin; b < end; ++b) {
                std::sort(entries.begin() + static_cast<std::ptrdiff_t>(start[b]),
                          entries.begin() + static_cast<std::ptrdiff_t>(start[b + 1]));
                std::size_t runs = 0;
                for (std::size_t i = start[b]; i < start[b + 1]; ++i) {
                    runs += i == start[b] || entries[i].cell != entries[i - 1].cell;
                }
                slotStart[b] = runs == 0 ? 0 : std::bit_ceil(2 * runs);
            }
        });
        std::size_t slotTotal = 0;
        for (std::size_t b = 0; b < buckets; ++b) {
            const std::size_t size = slotStart[b];
            slotStart[b] = slotTotal;
            slotTotal += size;
        }
        slotStart[buckets] = slotTotal;
        slots.assign(slotTotal, Slot{});
        ParallelFor(buckets, parts, [&](std::size_t begin, std::size_t end, int) {
            for (std::size_t b = begin; b < end; ++b) {
                const std::size_t mask = slotStart[b + 1] - slotStart[b] - 1;
                for (std::size_t i = start[b]; i < start[b + 1];) {
                    const std::size_t j = RunEnd(i, start[b + 1]);
                    std::size_t at = Mix(entries[i].cell) & mask;
                    while (slots[slotStart[b] + at].count != 0) {
                        at = (at + 1) & mask;
                    }
                    slots[slotStart[b] + at] = Slot{entries[i].cell, static_cast<std::uint32_t>(i),
                                                    static_cast<std::uint32_t>(j - i)};
                    i = j;
                }
            }
        });
    }

    std::size_t BucketCount() const { return start.size() - 1; }
    std::size_t Begin(std::size_t bucket) const { return start[bucket]; }
    std::size_t End(std::size_t bucket) const { return start[bucket + 1]; }
    const Entry& operator[](std::size_t i) const { return entries[i]; }
    // The end of the run of entries of entry i's cell.
    std::size_t RunEnd(std::size_t i, std::size_t end) const {
        std::size_t j = i + 1;
        while (j < end && entries[j].cell == entries[i].cell) {
            ++j;
        }
        return j;
    }

    // The entries of this cell.
    std::pair<const Entry*, const Entry*> Find(std::uint64_t cell) const {
        const std::size_t b = BucketOf(cell);
        const std::size_t size = slotStart[b + 1] - slotStart[b];
        if (size == 0) {
            return {nullptr, nullptr};
        }
        for (std::size_t at = Mix(cell) & (size - 1);; at = (at + 1) & (size - 1)) {
            const Slot& slot = slots[slotStart[b] + at];
            if (slot.count == 0) {
                return {nullptr, nullptr};
            }
            if (slot.cell == cell) {
                return {entries.data() + slot.first, entries.data() + slot.first + slot.count};
            }
        }
    }

private:
    struct Slot {
        std::uint64_t cell = 0;
        std::uint32_t first = 0;
        std::uint32_t count = 0; // 0: empty
    };

    // Cells of one block of 4 × 4 × 4 share a bucket, so that looking up a cell's neighbours mostly
    // stays in memory just read.
    std::size_t BucketOf(std::uint64_t cell) const {
        constexpr std::uint64_t axis = (std::uint64_t{1} << kCellBits) - 1;
        const std::uint64_t block = ((cell & axis) >> 2) | (((cell >> kCellBits) & axis) >> 2 << kCellBits) |
                                    ((cell >> (2 * kCellBits)) >> 2 << (2 * kCellBits));
        return bits == 0 ? 0 : static_cast<std::size_t>(Mix(block) >> (64 - bits));
    }

    int bits = 0;
    std::vector<std::size_t> start;
    std::vector<Entry> entries;
    std::vector<Slot> slots;
    std::vector<std::size_t> slotStart;
};

} // namespace

WeldClasses FindWeldClasses(std::size_t vertexCount, const float* positions,
                            const std::vector<WeldBytes>& attributes, double reach, WeldMatchFunction matches,
                            const void* context, int threads) {
    WeldClasses classes;
    classes.leader.resize(vertexCount);
    classes.lonely.assign(vertexCount, 0);
    const auto parts = std::max(1, std::min<int>(threads, static_cast<int>(vertexCount / 4096) + 1));

    const auto sameBytes = [&](std::uint32_t a, std::uint32_t b) {
        if (std::memcmp(positions + 3 * std::size_t{a}, positions + 3 * std::size_t{b}, 12) != 0) {
            return false;
        }
        for (const WeldBytes& bytes : attributes) {
            if (std::memcmp(bytes.data + bytes.stride * a, bytes.data + bytes.stride * b, bytes.stride) !=
                0) {
                return false;
            }
        }
        return true;
    };
    const auto finite = [positions](std::size_t v) {
        return std::isfinite(positions[3 * v]) && std::isfinite(positions[3 * v + 1]) &&
               std::isfinite(positions[3 * v + 2]);
    };

    // Cells are counted from the lowest corner of the finite positions.
    std::vector<std::array<double, 3>> lows(static_cast<std::size_t>(parts), {INFINITY, INFINITY, INFINITY});
    ParallelFor(vertexCount, parts, [&](std::size_t begin, std::size_t end, int part) {
        // Kept here and stored once: the parts' entries share cache lines.
        std::array<double, 3> low = {INFINITY, INFINITY, INFINITY};
        for (std::size_t v = begin; v < end; ++v) {
            if (finite(v)) {
                for (int axis = 0; axis < 3; ++axis) {
                    low[axis] = std::min(low[axis], static_cast<double>(positions[3 * v + axis]));
                }
            }
        }
        lows[static_cast<std::size_t>(part)] = low;
    });
    double origin[3] = {INFINITY, INFINITY, INFINITY};
    for (const auto& low : lows) {
        for (int axis = 0; axis < 3; ++axis) {
            origin[axis] = std::min(origin[axis], low[axis]);
        }
    }
    const double inverseCell = 1.0 / (kCellReaches * reach);
    const double searchReach = reach * 1.01;
    const auto cell = [inverseCell, &origin](double c, int axis) {
        return static_cast<std::uint64_t>(
            std::clamp(std::floor((c - origin[axis]) * inverseCell), 0.0, kCellLimit));
    };
    const auto pack = [](std::uint64_t x, std::uint64_t y, std::uint64_t z) {
        return x | (y << kCellBits) | (z << (2 * kCellBits));
    };

    std::vector<std::uint64_t> cells(vertexCount), hashes(vertexCount);
    ParallelFor(vertexCount, parts, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t v = begin; v < end; ++v) {
            const float* p = positions + 3 * v;
            std::uint64_t h = HashBytes(0, reinterpret_cast<const std::uint8_t*>(p), 12);
            for (const WeldBytes& bytes : attributes) {
                h = HashBytes(h, bytes.data + bytes.stride * v, bytes.stride);
            }
            hashes[v] = Mix(h);
            cells[v] = finite(v) ? pack(cell(p[0], 0), cell(p[1], 1), cell(p[2], 2)) : kNoCell;
        }
    });
    const CellTable table(cells, hashes, parts);
    cells = {};
    hashes = {};

    // Lonely: no vertex within reach matches unless its bytes are the same. The exact copies of a
    // leader are exactly its class, so the welder may take them for one.
    const auto lonely = [&](std::uint32_t v, std::uint64_t hash) {
        const float* p = positions + 3 * std::size_t{v};
        std::uint64_t low[3], high[3];
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = cell(p[axis] - searchReach, axis);
            high[axis] = cell(p[axis] + searchReach, axis);
        }
        for (std::uint64_t z = low[2]; z <= high[2]; ++z) {
            for (std::uint64_t y = low[1]; y <= high[1]; ++y) {
                for (std::uint64_t x = low[0]; x <= high[0]; ++x) {
                    const auto [first, last] = table.Find(pack(x, y, z));
                    if (static_cast<std::size_t>(last - first) > kCrowdLimit) {
                        return false;
                    }
                    for (const Entry* e = first; e != last; ++e) {
                        if (e->vertex == v || (e->hash == hash && sameBytes(e->vertex, v))) {
                            continue;
                        }
                        const float* q = positions + 3 * std::size_t{e->vertex};
                        if (std::fabs(double{q[0]} - p[0]) <= searchReach &&
                            std::fabs(double{q[1]} - p[1]) <= searchReach &&
                            std::fabs(double{q[2]} - p[2]) <= searchReach && matches(context, e->vertex, v)) {
                            return false;
                        }
                    }
                }
            }
        }
        return true;
    };
    ParallelFor(table.BucketCount(), parts, [&](std::size_t begin, std::size_t end, int) {
        std::vector<std::size_t> leaders; // entry positions
        for (std::size_t b = begin; b < end; ++b) {
            for (std::size_t i = table.Begin(b); i < table.End(b);) {
                // One run of equal hashes: the lowest vertex of each set of equal bytes leads.
                std::size_t j = i + 1;
                while (j < table.End(b) && table[j].cell == table[i].cell && table[j].hash == table[i].hash) {
                    ++j;
                }
                leaders.clear();
                bool overflow = false;
                for (std::size_t k = i; k < j; ++k) {
                    const std::uint32_t v = table[k].vertex;
                    std::uint32_t leader = v;
                    for (const std::size_t l : leaders) {
                        if (sameBytes(table[l].vertex, v)) {
                            leader = table[l].vertex;
                            break;
                        }
                    }
                    if (leader == v) {
                        if (leaders.size() < kLeadersPerRun) {
                            leaders.push_back(k);
                        } else {
                            overflow = true;
                        }
                    }
                    classes.leader[v] = leader;
                }
                // A class cut in two by the overflow must not count as lonely: its halves match.
                if (!overflow) {
                    for (const std::size_t l : leaders) {
                        const std::uint32_t v = table[l].vertex;
                        classes.lonely[v] = table[l].cell == kNoCell || lonely(v, table[l].hash) ? 1 : 0;
                    }
                }
                i = j;
            }
        }
    });
    return classes;
}
