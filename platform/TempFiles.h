// The temporary folder, temporary file names and the list of files deleted with their owner.
#pragma once

#include <string>
#include <vector>

namespace KVTessaModelManager {

// The system temporary folder with its trailing "/".
std::string GetTempFolder();
// tempFolder + "lumotmp/" + time in seconds (hex) + counter (hex) + ".tmp". The file is created
// exclusively, so two processes never get the same name; on a clash the next counter value is taken.
// Empty when no file can be created.
std::string MakeTempFileName();
// A fresh file in tempFolder whose name starts with `prefix`; if that fails, tempFolder + prefix +
// "Template.data".
std::string MakeTempTemplateName(const std::string& prefix);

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
