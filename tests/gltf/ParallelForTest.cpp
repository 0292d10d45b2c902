// Splitting loops over threads: every index once, in slices that follow each other, and a failing
// slice reported to the caller.
#include "gltf/ParallelFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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

// True when all `parts` slices were running at one time: each waits (a few seconds at most) for the
// others to arrive.
bool SlicesRunSideBySide(int parts) {
    std::atomic<int> arrived{0};
    std::atomic<bool> together{true};
    ParallelFor(static_cast<std::size_t>(parts), parts, [&](std::size_t, std::size_t, int) {
        ++arrived;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (arrived.load() < parts) {
            if (std::chrono::steady_clock::now() > until) {
                together = false;
                return;
            }
            std::this_thread::yield();
        }
    });
    return together.load();
}

// Conversions weld several groups at once, each splitting its loops: callers on many threads share
// the workers, and every caller gets all of its own slices back.
TEST(ParallelFor, CallersOnManyThreadsEachGetTheirOwnSlices) {
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t) {
        callers.emplace_back([&wrong, t] {
            for (int round = 0; round < 200; ++round) {
                const std::size_t count = 100 + static_cast<std::size_t>(round * 7 + t);
                std::vector<std::atomic<int>> seen(count);
                ParallelFor(count, 2 + (round + t) % 15, [&](std::size_t begin, std::size_t end, int) {
                    for (std::size_t i = begin; i < end; ++i)
                        ++seen[i];
                });
                for (const auto& s : seen)
                    wrong += s.load() != 1;
            }
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(SlicesRunSideBySide(4));
}

// The batch command forks a process per file: a child of a process whose workers already ran must
// still split its loops over threads of its own.
TEST(ParallelFor, ChildOfForkRunsSlicesSideBySide) {
    ASSERT_TRUE(SlicesRunSideBySide(4));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(20);
        ::_exit(SlicesRunSideBySide(4) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A thread is only used for a full share of work: never more threads than shares, never fewer than one.
TEST(ParallelFor, ThreadsForWorkGivesEachThreadAFullShare) {
    struct Case {
        int threads;
        std::size_t work, minPerThread;
        int expected;
    };
    const Case cases[] = {
        {16, 1000, 32768, 1},
        {16, 32767, 32768, 1},
        {16, 65536, 32768, 2},
        {16, 98303, 32768, 2},
        {16, 10 * 32768, 32768, 10},
        {16, 1u << 30, 32768, 16},
        {4, 1u << 30, 32768, 4},
        {0, 1u << 30, 32768, 1},
        {-3, 100, 1, 1},
        {8, 0, 32768, 1},
        {8, 100, 0, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThreadsForWork(c.threads, c.work, c.minPerThread), c.expected)
            << c.threads << " threads, " << c.work << " items, " << c.minPerThread << " each";
}

} // namespace
