// Folder trees, atomic copies and fresh names for the sandbox's stores.
#include "sandbox/store/WorkspaceFiles.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Sandbox {
namespace {

// "<folder>/<name>" without doubling a separator the folder already ends with.
std::string Join(const std::string& folder, const std::string& name) {
    // The emptiness test comes first because back() is undefined on an empty string. "/a/" and
    // "/a" both give "/a/b" for the name "b".
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Takes its reason from errno, so callers that clean up first save errno and restore it before
// calling. The constant false lets them fail in one return statement.
bool Fail(std::string* error, const std::string& what) {
    if (error)
        *error = what + ": " + std::strerror(errno);
    return false;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    return Platform::WriteAll(fd, std::string_view(data, size));
}

} // namespace

bool CreateFolders(const std::string& path, std::string* error) {
    std::error_code code;
    std::filesystem::create_directories(path, code);
    // What exists now decides the result, because create_directories also returns false for a
    // folder that was already there.
    if (std::filesystem::is_directory(path, code))
        return true;
    if (error)
        *error = "cannot create folder " + path + (code ? ": " + code.message() : std::string());
    return false;
}

bool CopyFileAtomically(const std::string& source, const std::string& target, std::string* error) {
    // A link at the target is refused, not replaced: the copy lands where the caller said or nowhere.
    if (!Platform::CheckOutputTarget(target, error))
        return false;
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return Fail(error, "cannot open " + source);
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        // A successful fstat on a folder or device sets no errno, so a reason is supplied for the
        // message.
        errno = EINVAL;
        return Fail(error, source + " is not a regular file");
    }
    // The temporary file sits beside the target because rename replaces a file atomically only
    // within one file system. mkstemp overwrites the X's in this string.
    std::string temp = target + ".tmpXXXXXX";
    int out = ::mkstemp(temp.data());
    if (out < 0) {
        int saved = errno;
        ::close(in);
        errno = saved;
        return Fail(error, "cannot create " + target);
    }
    // Serves failures while both descriptors are open. It must not be used once either is closed.
    auto abandon = [&](const std::string& what) {
        int saved = errno;
        ::close(in);
        ::close(out);
        ::unlink(temp.c_str());
        errno = saved;
        return Fail(error, what);
    };
    // One buffer for the whole copy; the file is streamed, never held whole.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        // A signal interrupted the read before it delivered data, so it is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return abandon("cannot read " + source);
        if (n == 0)
            break;
        if (!WriteAll(out, buffer.data(), static_cast<std::size_t>(n)))
            return abandon("cannot write " + target);
    }
    // The data is flushed before the rename, so the target's name does not come to stand for
    // unwritten content. mkstemp makes the file 0600, hence the wider mode.
    if (::fsync(out) != 0 || ::fchmod(out, 0644) != 0)
        return abandon("cannot write " + target);
    ::close(in);
    // close can still report a write error, so it is checked before the old target is replaced.
    if (::close(out) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
        int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return Fail(error, "cannot replace " + target);
    }
    return true;
}

bool MakeFreshFile(const std::string& folder, const std::string& prefix, const std::string& suffix,
                   std::string& path, std::string* error) {
    std::string pattern = Join(folder, prefix + "XXXXXX" + suffix);
    // mkstemps must know how many characters follow the X's: 4 for ".png".
    int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    if (fd < 0)
        return Fail(error, "cannot create a file in " + folder);
    ::close(fd);
    path = pattern;
    return true;
}

bool MakeFreshFolder(const std::string& parent, const std::string& prefix, std::string& path,
                     std::string* error) {
    std::string pattern = Join(parent, prefix + "XXXXXX");
    if (!::mkdtemp(pattern.data()))
        return Fail(error, "cannot create a folder in " + parent);
    path = pattern;
    return true;
}

bool RemoveFolderTree(const std::string& path, std::string* error) {
    // std::filesystem::remove_all removes symbolic links themselves and does not descend into them.
    std::error_code code;
    // A path that does not exist is no error here, so removing twice succeeds.
    std::filesystem::remove_all(path, code);
    if (code) {
        if (error)
            *error = "cannot remove " + path + ": " + code.message();
        return false;
    }
    return true;
}

bool FileModificationTime(const std::string& path, std::int64_t& nanoseconds) {
    struct stat st {};
    // stat follows links, so a link reports its target's time.
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // The cast makes the product 64-bit: 2 s and 5 ns give 2000000005.
    nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

} // namespace Sandbox
