// The temporary folder, temporary file names and the list of files deleted with their owner.
#pragma once

#include <string>
#include <vector>

namespace KVTessaModelManager {

// The system temporary folder with its trailing "/".
std::string GetTempFolder();
// tempFolder + "lumotmp/" + time in seconds (hex) + counter (hex) + ".tmp", followed by "." and
// `extension` when one is given. The file of exactly that name is created exclusively, so two
// processes never get the same name and a caller that writes to it leaves no empty placeholder
// beside it; on a clash the next counter value is taken. Empty when no file can be created.
std::string MakeTempFileName(const std::string& extension = {});
// A fresh file in tempFolder whose name starts with `prefix` and ends with `suffix` (created
// exclusively, like the above); if that fails, tempFolder + prefix + "Template.data" + suffix.
std::string MakeTempTemplateName(const std::string& prefix, const std::string& suffix = {});

class CFilesAutoDelete {
public:
    CFilesAutoDelete() = default;
    CFilesAutoDelete(const CFilesAutoDelete&) = delete;
    CFilesAutoDelete& operator=(const CFilesAutoDelete&) = delete;
    ~CFilesAutoDelete();

    void Add(const std::string& path) { files.push_back(path); }
    const std::vector<std::string>& Files() const { return files; }
    // Deletes every listed file (errors ignored) and empties the list.
    void DeleteAll();

private:
    std::vector<std::string> files;
};

} // namespace KVTessaModelManager
