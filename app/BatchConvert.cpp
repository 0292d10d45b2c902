// modelmanager convert IN... --out-dir DIR: many model files, each converted in a process of its own.
#include "app/BatchConvert.h"

#include "gltf/ParallelFor.h"
#include "import/ConvertModToGlb.h"
#include "platform/FileSystem.h"
#include "platform/PathPieces.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <limits>
#include <malloc.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace ModelManagerApp {
namespace {

struct Job {
    std::string input, output;
    ConversionStatistics statistics;
    double seconds = 0;
    bool ok = false;
    std::string error;
    // While running:
    int pipe = -1;
    std::chrono::steady_clock::time_point started;
};

std::string OutputName(const std::string& input) {
    std::string name = input.substr(input.find_last_of('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name + ".glb";
}

// The child's answer on its pipe: "ok" and the four counts, or "error" and the reason.
std::string ChildAnswer(bool ok, const ConversionStatistics& s, const std::string& error) {
    if (!ok)
        return "error " + (error.empty() ? std::string("conversion failed") : error);
    return "ok " + std::to_string(s.trianglesIn) + " " + std::to_string(s.trianglesOut) + " " +
           std::to_string(s.verticesBeforeWeld) + " " + std::to_string(s.verticesAfterWeld);
}

void ReadAnswer(Job& job, int status) {
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::read(job.pipe, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(job.pipe);
    job.pipe = -1;
    unsigned long long counts[4] = {0, 0, 0, 0};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
        std::sscanf(answer.c_str(), "ok %llu %llu %llu %llu", &counts[0], &counts[1], &counts[2],
                    &counts[3]) == 4) {
        job.ok = true;
        job.statistics = {counts[0], counts[1], counts[2], counts[3]};
    } else if (answer.rfind("error ", 0) == 0) {
        job.error = answer.substr(6);
    } else if (WIFSIGNALED(status)) {
        job.error = "the conversion stopped on signal " + std::to_string(WTERMSIG(status));
    } else {
        job.error = "the conversion stopped without an answer";
    }
}

// A conversion that died while writing leaves its temporary file beside the output; nothing of a
// failed file may stay behind.
void RemoveTemporaries(const std::string& folder, const std::string& output) {
    const std::string prefix = output.substr(output.find_last_of('/') + 1) + ".tmp";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
            ::unlink((folder + "/" + entry->d_name).c_str());
    }
    ::closedir(dir);
}

class FileProgress {
public:
    explicit FileProgress(std::size_t total) : total(total), shown(::isatty(STDERR_FILENO) != 0) {}

    // Prints a result line with the bar out of its way, then draws the bar again.
    void Line(const std::string& text, std::size_t done) {
        Clear();
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        Draw(done);
    }
    void Clear() {
        if (shown)
            std::fputs("\r\033[K", stderr);
    }
    void Draw(std::size_t done) {
        if (!shown || total == 0)
            return;
        constexpr int width = 40;
        const int filled = static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * width);
        std::fprintf(stderr, "\r%-10s [%.*s%*s] %zu/%zu", "files", filled,
                     "########################################", width - filled, "", done, total);
        std::fflush(stderr);
    }

private:
    std::size_t total;
    bool shown;
};

nlohmann::ordered_json Report(const std::vector<Job>& jobs) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const Job& job : jobs) {
        nlohmann::ordered_json entry;
        entry["input"] = job.input;
        entry["output"] = job.ok ? nlohmann::ordered_json(job.output) : nlohmann::ordered_json(nullptr);
        entry["triangles_in"] = job.statistics.trianglesIn;
        entry["triangles_out"] = job.statistics.trianglesOut;
        entry["vertices_before_weld"] = job.statistics.verticesBeforeWeld;
        entry["vertices_after_weld"] = job.statistics.verticesAfterWeld;
        entry["seconds"] = job.seconds;
        entry["error"] = job.ok ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(job.error);
        files.push_back(std::move(entry));
    }
    return files;
}

// A child converts one file and ends: memory it frees is better kept for its next allocation than
// handed back and faulted in afresh. The kernel's share, mostly those faults, was over a third of a
// small conversion's time, and with many children at once it is the part that contends. Buffers up
// to the largest threshold the allocator takes come from the heap, and the heap is never trimmed.
void KeepFreedMemory() {
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    ::mallopt(M_TOP_PAD, 16 * 1024 * 1024);
}

// Forks the conversion of one file; the child's process id, or -1 with the job's error set.
pid_t Start(Job& job, int threads, GlbFormat format) {
    int fds[2];
    if (::pipe(fds) != 0) {
        job.error = std::string("cannot start the conversion: ") + std::strerror(errno);
        return -1;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        job.error = std::string("cannot start the conversion: ") + std::strerror(errno);
        return -1;
    }
    if (pid == 0) {
        ::close(fds[0]);
        KeepFreedMemory();
        SetConversionThreadCount(threads);
        ConversionStatistics statistics;
        std::string error;
        const bool ok = ConvertModToGlb(job.input, job.output, &error, nullptr, &statistics, format);
        const std::string answer = ChildAnswer(ok, statistics, error);
        for (std::size_t at = 0; at < answer.size();) {
            const ssize_t n = ::write(fds[1], answer.data() + at, answer.size() - at);
            if (n <= 0 && errno != EINTR)
                break;
            at += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
        ::_exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    job.pipe = fds[0];
    job.started = std::chrono::steady_clock::now();
    return pid;
}

// The report is written after every conversion: a place it cannot go is found before the first.
bool CheckReportTarget(const std::string& report, const std::string& outDir) {
    if (report.empty())
        return true;
    std::string folder = KVTessaModelManager::GetParentFolder(report);
    if (folder.empty())
        folder = report.rfind('/', 0) == 0 ? "/" : ".";
    std::string error;
    if (Platform::IsFolder(report) || report.back() == '/' ||
        Platform::ResolvedPath(report) == Platform::ResolvedPath(outDir))
        error = "cannot write the report " + report + ": it names a folder";
    // The output folder is made before the conversions, so the report may go into it.
    else if (!Platform::IsFolder(folder) && Platform::ResolvedPath(folder) != Platform::ResolvedPath(outDir))
        error = "cannot write the report " + report + ": " +
                (Platform::PathExists(folder) ? folder + " is not a folder"
                                              : "the folder " + folder + " does not exist");
    else if (Platform::IsFolder(folder) && ::access(folder.c_str(), W_OK | X_OK) != 0)
        error = "cannot write the report " + report + ": " + folder + ": " + std::strerror(errno);
    else
        Platform::CheckOutputTarget(report, &error);
    if (error.empty())
        return true;
    std::fprintf(stderr, "modelmanager: %s; nothing was converted\n", error.c_str());
    return false;
}

// No file of the run is written twice, and no output is one of the inputs: the inputs, each output
// and the report are told apart by what file they are, not by how they are spelt.
bool CheckNoFileWrittenTwice(const std::vector<Job>& jobs, const std::string& report) {
    std::map<std::string, std::string> files; // identity -> the role of the file in this run
    for (const Job& job : jobs)
        files.emplace(Platform::FileIdentity(job.input), "the input " + job.input);
    const auto add = [&](const std::string& path, const std::string& role) {
        const auto [at, fresh] = files.emplace(Platform::FileIdentity(path), role);
        if (!fresh)
            std::fprintf(stderr, "modelmanager: %s and %s are the same file; nothing was converted\n",
                         at->second.c_str(), role.c_str());
        return fresh;
    };
    for (const Job& job : jobs)
        if (!add(job.output, "the output of " + job.input + " (" + job.output + ")"))
            return false;
    return report.empty() || add(report, "the report " + report);
}

} // namespace

int RunBatchConvert(const BatchOptions& options) {
    std::vector<Job> jobs(options.inputs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].input = options.inputs[i];
        jobs[i].output = options.outDir + "/" + OutputName(options.inputs[i]);
    }
    if (!CheckReportTarget(options.reportPath, options.outDir) ||
        !CheckNoFileWrittenTwice(jobs, options.reportPath))
        return 1;
    std::string error;
    if (!Platform::CreateFolder(options.outDir, &error)) {
        std::fprintf(stderr, "modelmanager: cannot make the folder %s: %s\n", options.outDir.c_str(),
                     error.c_str());
        return 1;
    }
    const int jobsAtOnce = std::max(1, options.jobs > 0 ? options.jobs : ConversionThreadCount());
    // The machine's threads are shared among the processes unless asked otherwise.
    const int threads =
        options.threads > 0 ? options.threads : std::max(1, ConversionThreadCount() / jobsAtOnce);

    FileProgress progress(jobs.size());
    std::size_t next = 0, done = 0;
    const auto finished = [&](Job& job) {
        ++done;
        if (!job.ok)
            RemoveTemporaries(options.outDir, job.output);
        progress.Line(job.ok ? "ok " + job.input + " -> " + job.output + "\n"
                             : "failed " + job.input + ": " + job.error + "\n",
                      done);
    };
    std::map<pid_t, Job*> running;
    progress.Draw(0);
    while (done < jobs.size()) {
        while (next < jobs.size() && running.size() < static_cast<std::size_t>(jobsAtOnce)) {
            Job& job = jobs[next++];
            const pid_t pid = job.error.empty() ? Start(job, threads, options.format) : -1;
            if (pid < 0)
                finished(job);
            else
                running[pid] = &job;
        }
        if (running.empty())
            continue;
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, 0);
        if (pid < 0) {
            if (errno == EINTR)
                continue;
            // The children are out of reach: none of them can be counted as converted.
            for (auto& [child, job] : running) {
                ::close(job->pipe);
                job->error = std::string("lost track of the conversion: ") + std::strerror(errno);
                finished(*job);
            }
            running.clear();
            continue;
        }
        const auto at = running.find(pid);
        if (at == running.end())
            continue;
        Job& job = *at->second;
        running.erase(at);
        job.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - job.started).count();
        ReadAnswer(job, status);
        finished(job);
    }
    progress.Clear();

    const bool allOk = std::all_of(jobs.begin(), jobs.end(), [](const Job& job) { return job.ok; });
    if (!options.reportPath.empty()) {
        if (!Platform::WriteFileAtomically(options.reportPath, Report(jobs).dump(2) + "\n", &error)) {
            std::fprintf(stderr, "modelmanager: cannot write the report %s: %s\n", options.reportPath.c_str(),
                         error.c_str());
            return 1;
        }
    }
    return allOk ? 0 : 1;
}

} // namespace ModelManagerApp
