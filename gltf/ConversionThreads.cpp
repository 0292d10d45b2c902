// The conversion's thread count: the command line's choice, else the module's setting, else the cores.
#include "gltf/ParallelFor.h"

#include "plugin/Config.h"

#include <atomic>

namespace {

constexpr int kMaxThreads = 16;
std::atomic<int> chosenThreads{0};

int Bounded(int threads) {
    return std::clamp(threads, 1, kMaxThreads);
}

} // namespace

int ConversionThreadCount() {
    if (const int chosen = chosenThreads.load(); chosen > 0) {
        return Bounded(chosen);
    }
    // 0 in the setting stands for the machine's cores.
    const int configured = KVTessaModelManager::ReadConfigInt("模型转换", "线程数", "0");
    if (configured > 0) {
        return Bounded(configured);
    }
    return Bounded(static_cast<int>(std::thread::hardware_concurrency()));
}

void SetConversionThreadCount(int threads) {
    chosenThreads.store(threads > 0 ? threads : 0);
}
