// Files and folders: whole-file reads, atomic replacement, name-ordered listings, wildcard matching.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

struct FolderEntry {
    std::string name;
    bool isFolder = false;
    bool isSymlink = false;
};

// Inputs are regular files only: a FIFO would block the reader for ever, and a device such as
// /dev/zero reads as endless (or empty) data. The descriptor is opened without blocking on a FIFO and
// then checked; -1 (with a reason) for anything but a regular file.
int OpenRegularFile(const std::string& path, std::string* error = nullptr);
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string* error = nullptr);
// Why a file cannot be read, for the user: "no such file", "it is a folder", "permission denied", ...
std::string ReadFailureReason(const std::string& path);
// Writes every byte to an open descriptor, retrying short writes and interruptions.
bool WriteAll(int fd, std::string_view bytes);
// Writes to a fresh temporary file beside `path`, then renames it over `path`: readers see the old
// file or the new one, never half of one. On failure the temporary file is removed.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr);
// An output about to be replaced must be a regular file or absent: a symbolic link or a device node
// at the target is refused rather than replaced. False with a reason otherwise.
bool CheckOutputTarget(const std::string& path, std::string* error = nullptr);
// An output that names the input (by device and inode, so also through links) would destroy it.
bool CheckOutputNotInput(const std::string& input, const std::string& output, std::string* error = nullptr);
// The absolute form of a path: the part that exists with its links followed, the rest with "." and
// ".." taken as written. Two paths to files not yet made are one file exactly when these are equal.
std::string ResolvedPath(const std::string& path);
// What tells the file a path names from every other: its device and inode when it exists, else its
// resolved path. Two paths name one file (a link, another spelling, a file about to be written by
// both) exactly when their identities are equal.
std::string FileIdentity(const std::string& path);

// A file that appears at `target` only when complete. Its data goes to an unnamed file in the target's
// folder (O_TMPFILE), so a process killed while writing leaves nothing; where the file system has no
// unnamed files, to a hidden sibling that is removed on every failure. Commit links it in (or renames
// it over an existing regular target); destruction without Commit abandons it.
class AtomicFile {
public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    bool Create(const std::string& target, std::string* error = nullptr);
    int Descriptor() const { return fd; }
    // fsync, mode 0644 and the link into place; the target's checks are made again just before.
    bool Commit(std::string* error = nullptr);

private:
    void Abandon();

    std::string target;
    std::string namedTemp; // empty for an unnamed file
    int fd = -1;
};

// Creates a unique temporary file in the folder of `path` ("<path>.tmpXXXXXX") and returns its name.
bool CreateSiblingTempFile(const std::string& path, std::string& tempPath);

bool PathExists(const std::string& path);
bool IsFolder(const std::string& path);
bool IsRegularFile(const std::string& path);
bool CanOpenForReading(const std::string& path);
std::uint64_t FileSize(const std::string& path); // 0 when it cannot be had
// Creates one folder level; true when the folder exists afterwards, else the reason in `error`.
bool CreateFolder(const std::string& path, std::string* error = nullptr);
bool RemoveFile(const std::string& path);

// Entries of a folder (without "." and ".."), ordered by name (byte-wise), so that every result that
// depends on enumeration order is the same on every run. Symbolic links are reported, not followed.
std::vector<FolderEntry> ListFolder(const std::string& folder);

// '*' and '?' wildcards, compared without regard to ASCII case, as file names are on the original platform.
bool WildcardMatchNoCase(std::string_view pattern, std::string_view name);

// The system temporary folder with a trailing "/" ($TMPDIR, else /tmp/).
std::string SystemTempFolder();

// Seconds since the epoch (the time base of temporary names).
std::uint64_t CurrentTimeSeconds();

} // namespace Platform
