// The commit log as the scene library keeps it (a JSON text in the commit's row) on any text: the
// record loads, and its log holds the lines of a list of texts and nothing of anything else.
#include "fuzz/FuzzSupport.h"
#include "platform/JsonText.h"
#include "sandbox/store/SceneLibrary.h"
#include "sandbox/store/Sqlite.h"

namespace {

struct Library {
    Library() {
        const std::string path = FuzzSupport::Folder() + "/scene.db";
        std::string error;
        Sandbox::CommitRecord commit;
        commit.taskId = "task";
        if (!library.Open(path, &error) || !library.SaveCommitRecord(commit, &error) ||
            !raw.Open(path, &error))
            std::abort();
    }
    Sandbox::SceneLibrary library;
    Sandbox::SqliteDatabase raw; // a second connection writes the column as a damaged file would hold it
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Library store;
    const std::string_view text = FuzzSupport::Bytes(data, size);
    Sandbox::SqliteStatement update;
    std::string error;
    if (!store.raw.Prepare("UPDATE commits SET log = ? WHERE taskId = 'task'", update, &error) ||
        !update.Bind(1, text) || !update.Run(&error))
        std::abort();
    Sandbox::CommitRecord commit;
    FuzzSupport::Require(store.library.LoadCommitRecord("task", commit), "the record loads");
    Platform::JsonDocument log;
    std::size_t lines = 0;
    if (Platform::ParseJsonText(text, log) && log.is_array())
        for (const auto& line : log)
            lines += line.is_string() ? 1 : 0;
    FuzzSupport::Require(commit.log.size() == lines, "the log holds the texts of the list");
    return 0;
}
