// Splitting a loop over [0, count) across threads, and the thread count the conversion may use.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

// Calls work(begin, end, part) for `parts` contiguous slices of [0, count), slice `part` on its own
// thread (the last on the calling thread). With parts ≤ 1 it is a plain call on the calling thread.
// An exception of any slice (running out of memory) reaches the caller once every slice has ended.
template <typename Work> void ParallelFor(std::size_t count, int parts, const Work& work) {
    const std::size_t n = std::clamp<std::size_t>(parts < 1 ? 1 : static_cast<std::size_t>(parts), 1,
                                                  std::max<std::size_t>(count, 1));
    if (n == 1) {
        work(std::size_t{0}, count, 0);
        return;
    }
    std::vector<std::exception_ptr> failures(n);
    {
        std::vector<std::jthread> threads;
        threads.reserve(n - 1);
        for (std::size_t part = 0; part + 1 < n; ++part) {
            threads.emplace_back([&work, &failures, count, n, part] {
                try {
                    work(count * part / n, count * (part + 1) / n, static_cast<int>(part));
                } catch (...) {
                    failures[part] = std::current_exception();
                }
            });
        }
        try {
            work(count * (n - 1) / n, count, static_cast<int>(n - 1));
        } catch (...) {
            failures[n - 1] = std::current_exception();
        }
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

// The threads welding and the conversion use: set by `modelmanager convert --threads N`, else the
// module's setting, else the machine's cores; always between 1 and 16.
int ConversionThreadCount();
// 0 returns to the setting.
void SetConversionThreadCount(int threads);
