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

bool ReadWholeFile(const std::string& path, std::string& bytes);
// Why a file cannot be read, for the user: "no such file", "it is a folder", "permission denied", ...
std::string ReadFailureReason(const std::string& path);
// Writes every byte to an open descriptor, retrying short writes and interruptions.
bool WriteAll(int fd, std::string_view bytes);
// Writes to a fresh temporary file beside `path`, then renames it over `path`: readers see the old
// file or the new one, never half of one. On failure the temporary file is removed.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* error = nullptr);
// Creates a unique temporary file in the folder of `path` ("<path>.tmpXXXXXX") and returns its name.
bool CreateSiblingTempFile(const std::string& path, std::string& tempPath);

bool PathExists(const std::string& path);
bool IsFolder(const std::string& path);
bool IsRegularFile(const std::string& path);
bool CanOpenForReading(const std::string& path);
std::uint64_t FileSize(const std::string& path); // 0 when it cannot be had
// Creates one folder level; true when the folder exists afterwards.
bool CreateFolder(const std::string& path);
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
