// Batch conversion: 64 models of 100,000 triangles through `modelmanager convert --out-dir`, with
// --jobs 1 and --jobs 8, in one run; the ratio of the two times is the figure.
#include "bench/BenchModels.h"
#include "platform/FileSystem.h"
#include "tests/support/ModFileWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Times the modelmanager program found beside this benchmark as a child process, once per run,
// over the same list of models. The models are prepared before any timing and kept in the
// benchmark folder for later runs. Each case compares the fastest run with one job against the
// fastest with eight, which makes twelve batches in all. A child that can't start or that fails
// ends the benchmark with exit code 1.
extern char** environ;

namespace {

constexpr int kModels = 64;

// Replaces the file name in this program's own path: /b/bench_x becomes /b/modelmanager.
std::string Tool() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
    return path.substr(0, path.rfind('/')) + "/modelmanager";
}

// The models: one written, the others hard links to it under their own names.
std::vector<std::string> Models() {
    const std::string folder = BenchModels::Folder() + "/batch";
    Platform::CreateFolder(BenchModels::Folder());
    Platform::CreateFolder(folder);
    const std::string first = folder + "/model_00.mod";
    // Only a missing file is generated, so a change to the options below has no effect until the
    // old model is deleted.
    if (!Platform::IsRegularFile(first)) {
        ModFixture::GridOptions options;
        options.triangles = 100000;
        options.materials = 4;
        std::fprintf(stderr, "writing benchmark model %s\n", first.c_str());
        if (!ModFixture::SaveFile(first, ModFixture::WriteFormatB(ModFixture::MakeGridFormatB(options))))
            std::exit(1);
    }
    std::vector<std::string> models{first};
    // Numbers run from 01 to 63, as model_00 is the file the links point to.
    for (int i = 1; i < kModels; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/model_%02d.mod", i);
        models.push_back(folder + name);
        std::error_code ignored;
        if (!Platform::IsRegularFile(models.back()))
            std::filesystem::create_hard_link(first, models.back(), ignored);
    }
    return models;
}

// Returns the wall time of one batch in seconds, with process start and exit included.
double Run(const std::vector<std::string>& models, const std::vector<std::string>& options) {
    std::vector<std::string> words{Tool(), "convert"};
    words.insert(words.end(), models.begin(), models.end());
    words.insert(words.end(), {"--out-dir", BenchModels::Folder() + "/batch-out"});
    words.insert(words.end(), options.begin(), options.end());
    // These pointers refer to the strings in words, which must not be changed or resized until the
    // child has been spawned.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Drops the child's standard output and leaves its stderr visible, so its error messages still
    // show.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    // A child killed by a signal counts as failed too, so the time of a broken batch never enters
    // the figures.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the batch failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Fastest of three runs: the one least disturbed by the rest of the machine.
double Best(const std::vector<std::string>& models, const std::vector<std::string>& options) {
    // Larger than any real run time, so the first run always replaces it.
    double best = 1e30;
    for (int i = 0; i < 3; ++i)
        best = std::min(best, Run(models, options));
    return best;
}

} // namespace

int main() {
    const std::vector<std::string> models = Models();
    struct Case {
        const char* name;
        std::vector<std::string> one, eight;
    };
    // The first case holds each conversion to one thread, so its ratio shows the gain from jobs
    // alone; the second passes no --threads.
    const Case cases[] = {
        {"one thread per conversion", {"--jobs", "1", "--threads", "1"}, {"--jobs", "8", "--threads", "1"}},
        {"threads left to the command", {"--jobs", "1"}, {"--jobs", "8"}},
    };
    for (const Case& c : cases) {
        const double one = Best(models, c.one);
        const double eight = Best(models, c.eight);
        // With 12 s and 2 s the ratio is 6.00x and the target is met; with 10 s and 2 s it is
        // 5.00x and missed.
        std::printf("%d models, %s: --jobs 1 %.3f s, --jobs 8 %.3f s, %.2fx (target at least 6x: %s)\n",
                    kModels, c.name, one, eight, one / eight, one / eight >= 6 ? "met" : "MISSED");
    }
    // A missed target shows only in the printed text and doesn't change the exit code.
    return 0;
}
