// Folder copy and delete, file listing by wildcard and the open check. Symbolic links are never
// followed: a copy skips them, a delete removes them as links.
#pragma once

#include <string>
#include <vector>

namespace KVTessaModelManager {

// Copies every file and sub-folder of `source` into `target` (created, one level, when missing).
// An existing target file is replaced only with `overwrite`; otherwise it stays and the copy goes
// on. False when `source` is not a folder, or a folder or file could not be written.
bool CopyFolderTree(const std::string& source, const std::string& target, bool overwrite);
// Copies one file over `to` through a temporary file beside it, so that a failed copy leaves no
// half file; a symbolic link as `from` is refused.
bool CopyFileReplacing(const std::string& from, const std::string& to);
// Deletes the folder and everything in it; a leading "\\?\" is ignored. True when the path is gone
// afterwards. Refuses the file system's root and an empty path.
bool DeleteFolderTree(const std::string& path);
// Full paths of the plain files (not folders) matching a wildcard pattern such as "dir/*.MOD",
// compared without regard to ASCII case, in name order. Returns how many were found.
int ListFiles(const std::string& pattern, std::vector<std::string>& files);
bool FileCanBeOpened(const std::string& path);

} // namespace KVTessaModelManager
