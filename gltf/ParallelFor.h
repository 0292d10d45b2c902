// Splitting a loop over [0, count) across threads, and the thread count the conversion may use.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace ParallelForDetail {
// Calls call(context, part) once for every part in [0, parts), on the process's worker threads and on
// the calling thread, and returns when all have ended. The workers are started once and kept, so that
// a conversion that splits many small loops does not pay a thread start for each slice.
void RunParts(std::size_t parts, void (*call)(const void* context, std::size_t part), const void* context);
} // namespace ParallelForDetail

// Calls work(begin, end, part) for `parts` contiguous slices of [0, count), side by side on up to
// `parts` threads, the calling thread among them. With parts ≤ 1 it is a plain call on the calling
// thread. Slices must not wait for each other. An exception of any slice (running out of memory)
// reaches the caller once every slice has ended.
template <typename Work> void ParallelFor(std::size_t count, int parts, const Work& work) {
    const std::size_t n = std::clamp<std::size_t>(parts < 1 ? 1 : static_cast<std::size_t>(parts), 1,
                                                  std::max<std::size_t>(count, 1));
    if (n == 1) {
        work(std::size_t{0}, count, 0);
        return;
    }
    std::vector<std::exception_ptr> failures(n);
    const auto slice = [&work, &failures, count, n](std::size_t part) {
        try {
            work(count * part / n, count * (part + 1) / n, static_cast<int>(part));
        } catch (...) {
            failures[part] = std::current_exception();
        }
    };
    ParallelForDetail::RunParts(
        n,
        [](const void* context, std::size_t part) { (*static_cast<const decltype(slice)*>(context))(part); },
        &slice);
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

// The threads worth using on `work` items when a thread must have at least `minPerThread` of them to
// pay for its start and its share of the merge: between 1 and `threads`.
inline int ThreadsForWork(int threads, std::size_t work, std::size_t minPerThread) {
    const std::size_t useful = std::max<std::size_t>(work / std::max<std::size_t>(minPerThread, 1), 1);
    return static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), useful));
}

// The threads welding and the conversion use: set by `modelmanager convert --threads N`, else the
// module's setting, else the machine's cores; always between 1 and 16.
int ConversionThreadCount();
// 0 returns to the setting.
void SetConversionThreadCount(int threads);
