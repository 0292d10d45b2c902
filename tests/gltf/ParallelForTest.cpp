// Splitting loops over threads: every index once, in slices that follow each other, and a failing
// slice reported to the caller.
#include "gltf/ParallelFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

TEST(ParallelFor, EveryIndexOnceInOrderedSlices) {
    struct Case {
        std::size_t count;
        int parts;
    };
    for (const Case& c : {Case{0, 4}, Case{1, 8}, Case{7, 3}, Case{1000, 1}, Case{1000, 16}, Case{5, 0}}) {
        SCOPED_TRACE(c.count);
        std::vector<std::atomic<int>> seen(c.count);
        std::vector<std::size_t> begins(16, 0), ends(16, 0);
        std::atomic<int> calls{0};
        ParallelFor(c.count, c.parts, [&](std::size_t begin, std::size_t end, int part) {
            ++calls;
            begins[static_cast<std::size_t>(part)] = begin;
            ends[static_cast<std::size_t>(part)] = end;
            for (std::size_t i = begin; i < end; ++i)
                ++seen[i];
        });
        for (const auto& s : seen)
            EXPECT_EQ(s.load(), 1);
        // Slice k + 1 starts where slice k ends; the last ends at the count.
        for (int k = 0; k + 1 < calls; ++k)
            EXPECT_EQ(ends[static_cast<std::size_t>(k)], begins[static_cast<std::size_t>(k) + 1]);
        EXPECT_EQ(ends[static_cast<std::size_t>(calls - 1)], c.count);
    }
}

TEST(ParallelFor, FailingSliceReachesTheCallerAfterTheOthersEnd) {
    std::atomic<int> finished{0};
    EXPECT_THROW(ParallelFor(100, 4,
                             [&](std::size_t, std::size_t, int part) {
                                 if (part == 1)
                                     throw std::runtime_error("slice failed");
                                 ++finished;
                             }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 3);
}

} // namespace
