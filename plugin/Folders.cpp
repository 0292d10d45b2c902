// Recursive copy and delete that never follow symbolic links, and wildcard file listing.
#include "plugin/Folders.h"

#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/PathPieces.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KVTessaModelManager {
namespace {

// Copies and deletes folder trees and lists files by wildcard. The public functions convert and
// check the paths, then hand them to recursive helpers that take each entry from the folder
// listing. Links are told apart by the entry's isSymlink flag before any descent, which keeps both
// recursions inside the given tree. One failed entry does not stop the others; the result is
// judged at the end.
std::string Clean(const std::string& path) {
    std::string native = ToNativePath(path);
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    return native;
}

std::string RealPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string out = resolved;
    std::free(resolved);
    return out;
}

// Copies through a temporary file beside the target, so that a failed copy leaves no half file.
bool CopyOneFile(const std::string& from, const std::string& to) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a link; links in earlier
    // parts are still followed.
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return false;
    std::string temp;
    if (!Platform::CreateSiblingTempFile(to, temp)) {
        ::close(in);
        return false;
    }
    // No O_CREAT is needed, because CreateSiblingTempFile has already made the file.
    int out = ::open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool ok = out >= 0;
    char buffer[1 << 16];
    while (ok) {
        ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Zero is the end of the file, a negative count a read error.
            ok = n == 0;
            break;
        }
        // A write may take fewer bytes than asked, so the rest is sent again from `done`.
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            // A write of zero bytes counts as a failure; otherwise this loop could repeat without
            // progress.
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
    }
    ::close(in);
    if (out >= 0 && (::fchmod(out, 0644) != 0 || ::close(out) != 0))
        ok = false;
    // The temporary file is in the target's folder, so the rename stays on one file system and
    // replaces the target in one step.
    if (ok && ::rename(temp.c_str(), to.c_str()) != 0)
        ok = false;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

// `targetRoot` is the resolved path of the topmost target and stays the same through the
// recursion. Copying /a to /a/b creates /a/b first, so it turns up in the listing of /a and is
// skipped by comparison with this path.
bool CopyTree(const std::string& source, const std::string& target, bool overwrite,
              const std::string& targetRoot) {
    if (!Platform::IsFolder(target) && !Platform::CreateFolder(target))
        return false;
    bool ok = true;
    for (const Platform::FolderEntry& entry : Platform::ListFolder(source)) {
        std::string from = source + "/" + entry.name;
        std::string to = target + "/" + entry.name;
        if (entry.isSymlink) {
            Platform::OutputDebugText("ModelManager skipped the symbolic link " + from + "\n");
        } else if (entry.isFolder) {
            // A target inside the source would be copied into itself without end.
            if (RealPath(from) != targetRoot)
                ok = CopyTree(from, to, overwrite, targetRoot) && ok;
        } else if (overwrite || !Platform::PathExists(to)) {
            // The call stands before `&& ok` so that it still runs after an earlier failure.
            ok = CopyOneFile(from, to) && ok;
        }
    }
    return ok;
}

void DeleteTree(const std::string& folder) {
    // Entries of a folder can be removed only while the folder is writable.
    struct stat st {};
    // The mask keeps the permission bits and drops the file type; 0555 becomes 0755. This must
    // come before the listing, which needs read permission.
    if (::lstat(folder.c_str(), &st) == 0)
        ::chmod(folder.c_str(), (st.st_mode & 07777) | S_IRWXU);
    for (const Platform::FolderEntry& entry : Platform::ListFolder(folder)) {
        std::string path = folder + "/" + entry.name;
        if (entry.isFolder && !entry.isSymlink)
            DeleteTree(path);
        else
            ::unlink(path.c_str());
    }
    ::rmdir(folder.c_str());
}

} // namespace

bool CopyFileReplacing(const std::string& from, const std::string& to) {
    return CopyOneFile(ToNativePath(from), ToNativePath(to));
}

bool CopyFolderTree(const std::string& source, const std::string& target, bool overwrite) {
    std::string from = Clean(source), to = Clean(target);
    if (from.empty() || to.empty() || !Platform::IsFolder(from))
        return false;
    if (!Platform::IsFolder(to) && !Platform::CreateFolder(to))
        return false;
    // The target is resolved only now, because realpath fails on a folder that does not exist yet.
    return CopyTree(from, to, overwrite, RealPath(to));
}

bool DeleteFolderTree(const std::string& path) {
    std::string folder = path.rfind("\\\\?\\", 0) == 0 ? path.substr(4) : path;
    // lstat follows a link written with a trailing "/", so the separators must go before the link
    // check below.
    folder = Clean(folder);
    if (folder.empty() || CanonicalPath(folder) == "/")
        return false;
    struct stat st {};
    // A path that does not exist counts as deleted; other lstat failures answer false.
    if (::lstat(folder.c_str(), &st) != 0)
        return errno == ENOENT;
    if (S_ISLNK(st.st_mode))
        return ::unlink(folder.c_str()) == 0;
    if (!S_ISDIR(st.st_mode))
        return false;
    DeleteTree(folder);
    // DeleteTree reports nothing about single entries, so success is whether the folder is gone.
    return !Platform::PathExists(folder);
}

int ListFiles(const std::string& pattern, std::vector<std::string>& files) {
    files.clear();
    std::string native = ToNativePath(pattern);
    std::size_t slash = native.rfind('/');
    // A pattern without a "/" searches the current folder and gives names such as "./a.MOD".
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    // As on the original platform, "name.*" also finds "name" itself.
    bool anyExtension = name.size() >= 2 && name.compare(name.size() - 2, 2, ".*") == 0;
    // "mesh.*" gives "mesh", and "*.*" gives "*", so files without a dot are found too.
    std::string bare = anyExtension ? name.substr(0, name.size() - 2) : name;
    std::string prefix = folder == "/" ? "/" : folder + "/";
    for (const Platform::FolderEntry& entry : Platform::ListFolder(folder)) {
        if (entry.isFolder)
            continue;
        if (!Platform::WildcardMatchNoCase(name, entry.name) &&
            !(anyExtension && Platform::WildcardMatchNoCase(bare, entry.name)))
            continue;
        std::string full = prefix + entry.name;
        if (entry.isSymlink && !Platform::IsRegularFile(full))
            continue;
        files.push_back(full);
    }
    return static_cast<int>(files.size());
}

bool FileCanBeOpened(const std::string& path) {
    return Platform::CanOpenForReading(ToNativePath(path));
}

} // namespace KVTessaModelManager
