// Running the outside converters: fork and exec with an argument list, a time limit, captured output.
#include "sandbox/host/Converter.h"

#include "sandbox/store/WorkspaceFiles.h"

#include "platform/FileSystem.h"
#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace Sandbox {
namespace {

// Upper bound in bytes on the converter output kept in memory; the end is kept because
// OutputSummary reads only the last lines.
constexpr std::size_t kOutputTail = 4096;

// Stores the text when the caller passed an error string and returns false, so a failing path can
// be written as a single return statement. A null `error` is allowed.
bool Fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

// Appends first and trims from the front afterwards: with 4000 bytes held and 200 arriving, the
// 4200 bytes lose their first 104. The converter can therefore print without limit while the
// result stays at 4096 bytes.
void KeepTail(std::string& output, const char* data, std::size_t size) {
    output.append(data, size);
    if (output.size() > kOutputTail)
        output.erase(0, output.size() - kOutputTail);
}

// Reads what the pipe holds now; false once it reports end of file.
bool DrainPipe(int fd, std::string& output) {
    char buffer[4096];
    for (;;) {
        // The descriptor must already be non-blocking, as RunProcess sets it; otherwise this loop
        // would wait here for more output and the deadline would not be checked.
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            KeepTail(output, buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0; // EAGAIN: open but empty; 0: closed
    }
}

// Falls back to the path as given when the current folder cannot be resolved, so callers get a
// usable string instead of an exception.
std::string Absolute(const std::string& path) {
    std::error_code code;
    std::filesystem::path absolute = std::filesystem::absolute(path, code);
    return code ? path : absolute.lexically_normal().string();
}

// Gives "/x" for "/x/a.glb", "/" for "/a.glb" and "." for a bare "a.glb", so the result is never
// empty for a file directly under the root or without a folder.
std::string ParentOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The last few lines of the converter's output, for the user to see why it failed.
std::string OutputSummary(const std::string& output) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string line = Platform::TrimText(std::string_view(output).substr(start, end - start));
        if (!line.empty())
            lines.push_back(line);
        // For a last line without a newline `end` is the output's size, so this steps past it and
        // ends the loop.
        start = end + 1;
    }
    std::string summary;
    // With five non-blank lines `i` starts at 2 and the last three are joined by " / "; with three
    // or fewer it starts at 0. The test also keeps the unsigned subtraction from wrapping.
    for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i)
        summary += (summary.empty() ? "" : " / ") + lines[i];
    if (summary.size() > 300)
        summary = summary.substr(summary.size() - 300);
    return summary;
}

// Meant for a process that did start. The timeout is tested first because RunProcess returns on a
// timeout before it fills in an exit code or signal.
std::string DescribeFailure(const ProcessResult& result, int timeoutSeconds) {
    std::string text;
    if (result.timedOut)
        text = Platform::FormatText("转换程序超过%d秒未结束, 已终止", timeoutSeconds);
    else if (result.signal != 0)
        text = Platform::FormatText("转换程序被信号%d终止", result.signal);
    else
        text = Platform::FormatText("转换程序失败(退出码%d)", result.exitCode);
    std::string summary = OutputSummary(result.output);
    return summary.empty() ? text : text + ": " + summary;
}

// Works on a copy, so the configured command, which may hold fixed arguments of its own, stays
// unchanged. Each added argument remains one argv element and no shell is involved, so paths with
// spaces need no quoting.
std::vector<std::string> WithArguments(const ConverterSettings& converter,
                                       std::initializer_list<std::string> args) {
    std::vector<std::string> argv = converter.command;
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

} // namespace

// Starts the program in its own process group, collects its output until it exits or the deadline
// passes, then kills the group and reaps the leader. True only for exit code 0. `result.started`
// separates a program that could not be launched from one that ran and failed, and both converters
// choose their message by it.
bool RunProcess(const std::vector<std::string>& argv, int timeoutMs, ProcessResult& result,
                std::string* error) {
    result = ProcessResult{};
    if (argv.empty() || argv.front().empty())
        return Fail(error, "no program to run");
    // Everything the child needs is made before fork: after it only async-signal-safe calls follow.
    std::vector<char*> args;
    // The pointers refer into `argv`'s own strings, which must stay unchanged until the exec.
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // `output` carries the child's stdout and stderr together; `report` carries only the errno of
    // a failed exec.
    int output[2], report[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return Fail(error, std::string("cannot make a pipe: ") + std::strerror(errno));
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        return Fail(error, std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Without /dev/null the fork is skipped and `pid` is -1, so both failures take the same path
    // below.
    pid_t pid = devNull < 0 ? -1 : ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::dup2(devNull, 0);
        ::dup2(output[1], 1);
        ::dup2(output[1], 2);
        // Descriptors the host holds (databases, logs) must not leak into the converter.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        // A blocked signal mask and an ignored SIGPIPE both survive exec, so they are reset here
        // to keep the host's settings from changing how the converter behaves.
        sigset_t all;
        sigemptyset(&all);
        ::sigprocmask(SIG_SETMASK, &all, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::execvp(args[0], args.data());
        int code = errno;
        ssize_t ignored = ::write(report[1], &code, sizeof code);
        (void)ignored;
        ::_exit(127);
    }
    // Saved before the closes below can overwrite it; it holds the error of open or of fork,
    // whichever failed.
    int forkErrno = errno;
    if (devNull >= 0)
        ::close(devNull);
    ::close(output[1]);
    ::close(report[1]);
    if (pid < 0) {
        ::close(output[0]);
        ::close(report[0]);
        return Fail(error, std::string("cannot start ") + argv.front() + ": " + std::strerror(forkErrno));
    }
    ::setpgid(pid, pid); // also from here, so the group exists before any kill below

    // The report pipe closes on a successful exec, or carries the exec's errno.
    int execErrno = 0;
    ssize_t got;
    do
        got = ::read(report[0], &execErrno, sizeof execErrno);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == static_cast<ssize_t>(sizeof execErrno)) {
        ::waitpid(pid, nullptr, 0);
        ::close(output[0]);
        return Fail(error, "cannot start " + argv.front() + ": " + std::strerror(execErrno));
    }
    result.started = true;

    ::fcntl(output[0], F_SETFL, ::fcntl(output[0], F_GETFL) | O_NONBLOCK);
    // A negative limit counts as zero. Even then the loop checks once for an exit before it
    // reports a timeout.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    bool pipeOpen = true;
    for (;;) {
        siginfo_t info{};
        // WNOWAIT leaves the exited child unreaped, which the group kill below relies on. `info`
        // is zeroed on each pass, so a `si_pid` of 0 means the child is still running.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            // Picks up what was written between the last drain and the exit.
            if (pipeOpen)
                DrainPipe(output[0], result.output);
            break;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            result.timedOut = true;
            break;
        }
        // Waits at most 20 ms, so an exit is noticed soon even when no output arrives. With 5.4 ms
        // left the cast gives 5 and the wait is 6; the added 1 prevents zero-length waits just
        // before the deadline.
        int wait = static_cast<int>(std::min<long long>(
            20, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));
        if (pipeOpen) {
            pollfd fd{output[0], POLLIN, 0};
            ::poll(&fd, 1, wait);
            pipeOpen = DrainPipe(output[0], result.output);
        } else {
            // Polling a pipe at end of file returns at once, so a converter that closed its output
            // early is waited for by sleeping instead of spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
    }
    // The converter (on a timeout) and whatever it left running in its group end here. The group
    // leader is not reaped yet, so its group id cannot have been reused.
    ::kill(-pid, SIGKILL);
    // If the leader had already exited, the kill does not alter its status, so the real exit code
    // is read here.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(output[0]);
    if (result.timedOut)
        return Fail(error, "timed out after " + std::to_string(timeoutMs) + " ms");
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
        if (result.exitCode == 0)
            return true;
        return Fail(error, "exited with code " + std::to_string(result.exitCode));
    }
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return Fail(error, "ended by signal " + std::to_string(result.signal));
}

// On success the caller receives `modFolder` inside a fresh folder under `workFolder` and has to
// remove it when done. Once that fresh folder exists, each failure removes it again, and
// `modFolder` is set only on success.
bool ConvertSkpToMod(const ConverterSettings& converter, const std::string& skpPath,
                     const std::string& workFolder, std::string& modFolder, std::string* error) {
    if (!converter.IsConfigured())
        return Fail(error, "未配置SketchUp转换程序(请在工作区的settings.json中设置converters.skp.command)");
    if (!Platform::IsRegularFile(skpPath) || !Platform::CanOpenForReading(skpPath))
        return Fail(error, "无法读取文件" + skpPath);
    std::string base;
    if (!CreateFolders(workFolder, error) || !MakeFreshFolder(workFolder, "skp-", base, error))
        return false;
    // A fixed folder name: the input's own name never becomes part of a path.
    std::string folder = Absolute(base + "/model");
    if (!Platform::CreateFolder(folder)) {
        RemoveFolderTree(base, nullptr);
        return Fail(error, "无法创建文件夹" + folder);
    }
    ProcessResult result;
    std::string reason;
    if (!RunProcess(WithArguments(converter, {Absolute(skpPath), folder}), converter.timeoutSeconds * 1000,
                    result, &reason)) {
        RemoveFolderTree(base, nullptr);
        return Fail(error, result.started ? DescribeFailure(result, converter.timeoutSeconds)
                                          : "无法启动转换程序: " + reason);
    }
    // An exit code of 0 is not enough: the main file must exist, named like its folder.
    if (!Platform::IsRegularFile(folder + "/model.mod")) {
        RemoveFolderTree(base, nullptr);
        return Fail(error, "转换程序没有写出model.mod");
    }
    modFolder = folder;
    return true;
}

// The converter writes to a staged file, which replaces `glbPath` only after a successful run with
// non-empty output. Until then an existing glb stays as it was, and each failure after staging
// removes the staged file.
bool ConvertQdxToGlb(const ConverterSettings& converter, const std::string& qdxPath,
                     const std::string& contentsFolder, const std::string& glbPath, std::string* error) {
    if (!converter.IsConfigured())
        return Fail(error, "未配置QDX转换程序(请在工作区的settings.json中设置converters.qdx.command)");
    if (!Platform::IsRegularFile(qdxPath) || !Platform::CanOpenForReading(qdxPath))
        return Fail(error, "无法读取文件" + qdxPath);
    std::string staged;
    // Staged in the target's own folder so that the final rename stays within one file system,
    // where it replaces the target in one step.
    if (!MakeFreshFile(ParentOf(Absolute(glbPath)), ".qdx-", ".glb", staged, error))
        return false;
    ProcessResult result;
    std::string reason;
    bool ran = RunProcess(WithArguments(converter, {Absolute(qdxPath), staged, Absolute(contentsFolder)}),
                          converter.timeoutSeconds * 1000, result, &reason);
    if (!ran) {
        Platform::RemoveFile(staged);
        return Fail(error, result.started ? DescribeFailure(result, converter.timeoutSeconds)
                                          : "无法启动转换程序: " + reason);
    }
    if (Platform::FileSize(staged) == 0) {
        Platform::RemoveFile(staged);
        return Fail(error, "转换程序没有写出glb文件");
    }
    if (std::rename(staged.c_str(), glbPath.c_str()) != 0) {
        Platform::RemoveFile(staged);
        return Fail(error, "无法写入" + glbPath);
    }
    return true;
}

} // namespace Sandbox
