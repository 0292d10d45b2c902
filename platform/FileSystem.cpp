// Files and folders on POSIX.
#include "platform/FileSystem.h"

#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

// Reads, inspects and replaces files with POSIX calls, turning errno into text for callers that
// ask for it. Reading passes through OpenRegularFile, which decides what may be read. Saving
// passes through AtomicFile: Create obtains a descriptor, the caller fills it with WriteAll, and
// Commit gives the data its final name; WriteFileAtomically runs these in that order. Abandon is
// the cleanup shared by the destructor, Create and the failures in Commit. Path comparison rests
// on FileIdentity, which falls back to ResolvedPath for files that cannot be examined.
std::string ReadFailureReason(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "no such file" : std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "it is a folder, not a file";
    if (!S_ISREG(st.st_mode))
        return "it is not a regular file";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == EACCES ? "permission denied" : std::strerror(errno);
    ::close(fd);
    return "read error";
}

// The type is checked with fstat on the open descriptor, not with stat on the path, so the file
// examined is the file later read even if the name is reused in between. The caller owns the
// descriptor and must close it.
int OpenRegularFile(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error)
            *error = path + " is not a regular file";
        return -1;
    }
    // Regular files never block; the flag is dropped so that later reads behave as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string* error) {
    int fd = OpenRegularFile(path, error);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        if (error)
            *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // The size is taken once. A file that shrinks makes read return 0 early and fails the length
    // check below; bytes appended after fstat are not read. An empty file skips the loop and
    // succeeds.
    std::string data(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (done != data.size()) {
        if (error)
            *error = "cannot read " + path + ": the file changed while it was read";
        return false;
    }
    // The caller's string changes only here, so a failed read leaves its former content.
    bytes.swap(data);
    return true;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure too; otherwise the loop could repeat without progress.
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The file stays behind, empty and closed, so that its name is reserved; removing it is up to the
// caller.
bool CreateSiblingTempFile(const std::string& path, std::string& tempPath) {
    std::string pattern = path + ".tmpXXXXXX";
    // mkstemp replaces the six X in place, so it needs a writable buffer, and afterwards pattern
    // holds the real name.
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return false;
    ::close(fd);
    tempPath = pattern;
    return true;
}

bool CheckOutputTarget(const std::string& path, std::string* error) {
    struct stat st {};
    // lstat looks at the link itself; stat would report the regular file behind it and let the
    // link pass.
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        if (error)
            *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISREG(st.st_mode))
        return true;
    if (error)
        *error = path + (S_ISLNK(st.st_mode) ? " is a symbolic link" : " is not a regular file") +
                 "; it is not replaced";
    return false;
}

bool CheckOutputNotInput(const std::string& input, const std::string& output, std::string* error) {
    if (FileIdentity(input) != FileIdentity(output))
        return true;
    if (error)
        *error = output + (output == input ? " is the input file" : " is the input file " + input) +
                 "; it is not overwritten";
    return false;
}

std::string ResolvedPath(const std::string& path) {
    std::string absolute = path;
    // An empty path becomes the current folder followed by "/", so it resolves to that folder.
    if (absolute.empty() || absolute[0] != '/') {
        char* here = ::getcwd(nullptr, 0);
        absolute = std::string(here ? here : ".") + "/" + path;
        std::free(here);
    }
    // With a null buffer realpath allocates the result, which has to be freed here.
    if (char* real = ::realpath(absolute.c_str(), nullptr)) {
        std::string resolved = real;
        std::free(real);
        return resolved;
    }
    // The last piece does not exist (or cannot be looked at): its folder is resolved, the piece is
    // appended as written.
    while (absolute.size() > 1 && absolute.back() == '/')
        absolute.pop_back();
    const std::size_t slash = absolute.rfind('/');
    const std::string name = absolute.substr(slash + 1);
    // The recursion climbs until a folder exists. With only /a present, "/a/missing/../x" splits
    // off x, then "..", then missing; /a resolves, missing is appended, ".." takes it away again,
    // and the result is "/a/x".
    std::string folder = slash == 0 ? std::string("/") : ResolvedPath(absolute.substr(0, slash));
    if (name.empty() || name == ".")
        return folder;
    if (name == "..") {
        const std::size_t up = folder.rfind('/');
        return up == 0 ? std::string("/") : folder.substr(0, up);
    }
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string FileIdentity(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link and its target share one identity. The prefixes "inode" and
    // "path" keep the two kinds of identity from ever comparing equal.
    if (::stat(path.c_str(), &st) == 0)
        return "inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    return "path " + ResolvedPath(path);
}

namespace {

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ErrnoText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

} // namespace

AtomicFile::~AtomicFile() {
    Abandon();
}

// Can be called repeatedly, since both members are reset. An unnamed file vanishes when its
// descriptor closes; a named one also needs the unlink.
void AtomicFile::Abandon() {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if (!namedTemp.empty())
        ::unlink(namedTemp.c_str());
    namedTemp.clear();
}

bool AtomicFile::Create(const std::string& path, std::string* error) {
    // An object used again first drops the file it still holds, so its descriptor is not leaked.
    Abandon();
    target = path;
    if (!CheckOutputTarget(path, error))
        return false;
    // O_TMPFILE takes a folder, not a file name. It is the target's own folder because linkat and
    // rename cannot cross file systems.
    fd = ::open(FolderOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0)
        return true;
    // File systems without unnamed files (and old kernels) get a named sibling instead.
    std::string temp = path + ".tmpXXXXXX";
    fd = ::mkstemp(temp.data());
    if (fd < 0) {
        if (error)
            *error = ErrnoText("cannot create", path);
        return false;
    }
    namedTemp = temp;
    return true;
}

bool AtomicFile::Commit(std::string* error) {
    // The message is built before Abandon, whose close and unlink may overwrite errno.
    auto fail = [&](const char* what) {
        if (error)
            *error = ErrnoText(what, target);
        Abandon();
        return false;
    };
    if (fd < 0)
        return fail("cannot write");
    // The data must reach the disk before the name does, or a crash could leave the target naming
    // incomplete content. fchmod is needed because mkstemp creates files with mode 0600 and the
    // umask can narrow the mode given to open.
    if (::fsync(fd) != 0 || ::fchmod(fd, 0644) != 0)
        return fail("cannot write");
    if (!CheckOutputTarget(target, error)) {
        Abandon();
        return false;
    }
    if (namedTemp.empty()) {
        // An absent target gets the file in one step; an existing one is replaced through a sibling
        // name that exists only between the two calls.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        // Links the open file through its /proc entry. If that path is not found, as without a
        // mounted /proc, the descriptor itself is linked. On failure errno belongs to the last
        // linkat tried, and the code below depends on it.
        auto linkTo = [&](const std::string& name) {
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return true;
            return errno == ENOENT && ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
        };
        // linkat never replaces an existing name, so EEXIST is the one failure that leads on to
        // the sibling and rename.
        if (!linkTo(target)) {
            if (errno != EEXIST)
                return fail("cannot replace");
            std::string sibling;
            // Tries the suffixes "-0" to "-99" after the process id; a name already taken moves on
            // to the next, and any other error ends the commit.
            for (unsigned attempt = 0; sibling.empty() && attempt < 100; ++attempt) {
                std::string name = target + FormatText(".tmp%d-%u", static_cast<int>(::getpid()), attempt);
                if (linkTo(name))
                    sibling = name;
                else if (errno != EEXIST)
                    return fail("cannot replace");
            }
            if (sibling.empty())
                return fail("cannot replace");
            // From here the file is handled like a named temporary one, so a failed rename lets
            // Abandon remove the sibling.
            namedTemp = sibling;
        }
    }
    if (!namedTemp.empty() && ::rename(namedTemp.c_str(), target.c_str()) != 0)
        return fail("cannot replace");
    namedTemp.clear();
    // The data is on disk since the fsync; a late close error changes nothing about the file.
    ::close(fd);
    fd = -1;
    return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error) {
    // Each early return below destroys this object, which discards the partial file and leaves the
    // target as it was.
    AtomicFile file;
    if (!file.Create(path, error))
        return false;
    if (!WriteAll(file.Descriptor(), bytes)) {
        if (error)
            *error = ErrnoText("cannot write", path);
        return false;
    }
    return file.Commit(error);
}

bool PathExists(const std::string& path) {
    struct stat st {};
    // A symbolic link whose target is missing still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CanOpenForReading(const std::string& path) {
    // Opening a folder read-only succeeds on POSIX, so folders have to be ruled out separately.
    if (path.empty() || IsFolder(path))
        return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::uint64_t FileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

bool CreateFolder(const std::string& path, std::string* error) {
    if (::mkdir(path.c_str(), 0755) == 0)
        return true;
    // Saved because the stat inside IsFolder can overwrite errno.
    const int reason = errno;
    if (reason == EEXIST && IsFolder(path))
        return true;
    if (error)
        *error = reason == EEXIST ? "it exists and is not a folder" : std::strerror(reason);
    return false;
}

bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

std::vector<FolderEntry> ListFolder(const std::string& folder) {
    std::vector<FolderEntry> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return entries;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        FolderEntry entry;
        entry.name = name;
        struct stat st {};
        std::string full = folder + "/" + name;
        // If lstat fails, for instance because the entry has just been removed, it is still listed
        // with both flags false. A link to a folder has isSymlink set and isFolder clear.
        if (::lstat(full.c_str(), &st) == 0) {
            entry.isSymlink = S_ISLNK(st.st_mode);
            entry.isFolder = S_ISDIR(st.st_mode);
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

bool WildcardMatchNoCase(std::string_view pattern, std::string_view name) {
    // Iterative matcher with single backtracking point for '*': linear in practice, no recursion.
    std::string p = ToLowerAscii(pattern), n = ToLowerAscii(name);
    std::size_t pi = 0, ni = 0, star = std::string::npos, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ni;
        } else if (star != std::string::npos) {
            // On a mismatch the latest '*' takes one more character and matching resumes behind
            // it. For "*ab" against "aab", the first try matches a and fails on the second a; mark
            // becomes 1 and "ab" then matches. Earlier stars need no retry.
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

std::string SystemTempFolder() {
    const char* env = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, which also keeps back() below from being called on an empty
    // string.
    std::string folder = (env && *env) ? env : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

std::uint64_t CurrentTimeSeconds() {
    return static_cast<std::uint64_t>(std::time(nullptr));
}

} // namespace Platform
