// File operations of the sandbox's stores: folder trees, atomic copies, fresh file and folder names.
#pragma once

#include <cstdint>
#include <string>

namespace Sandbox {

// Creates `path` and every missing parent; true when it is a folder afterwards.
bool CreateFolders(const std::string& path, std::string* error);

// Copies the regular file `source` to `target` through a temporary file beside `target`, so a
// reader of `target` sees the old file or the whole new one, never a part. A target that is a
// symbolic link or anything but a regular file is refused.
bool CopyFileAtomically(const std::string& source, const std::string& target, std::string* error);

// Creates a new empty file "<folder>/<prefix>XXXXXX<suffix>" that did not exist before.
bool MakeFreshFile(const std::string& folder, const std::string& prefix, const std::string& suffix,
                   std::string& path, std::string* error);
// Creates a new empty folder "<parent>/<prefix>XXXXXX".
bool MakeFreshFolder(const std::string& parent, const std::string& prefix, std::string& path,
                     std::string* error);

// Removes a folder and everything below it; symbolic links are removed as links, never followed.
bool RemoveFolderTree(const std::string& path, std::string* error);

// Modification time in nanoseconds since the epoch; false when the file cannot be examined.
bool FileModificationTime(const std::string& path, std::int64_t& nanoseconds);

} // namespace Sandbox
