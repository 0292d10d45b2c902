// Symbolic links in the workspace: every file the host writes there is written at its own name or not
// at all. A link at such a name, pointing outside, makes the write fail with a reason that says so,
// and the file it points to stays as it was.
#include "sandbox/store/Workspace.h"

#include "platform/FileSystem.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Sandbox;

std::string ReadText(const std::string& path) {
    std::string text;
    Platform::ReadWholeFile(path, text);
    return text;
}

// A link the write refused is still there, or was removed as a stray name of the store; it never
// became a file.
bool IsLinkOrAbsent(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode);
}

struct Files {
    std::string model, picture; // outside the workspace, as uploads come
};

bool AddItem(Workspace& ws, const Files& files, bool withPicture, int& id, std::string& error) {
    int classId = 0;
    if (!ws.Items().EnsureClassPath({"建筑"}, classId, &error))
        return false;
    NewItem item;
    item.classId = classId;
    item.name = "房屋";
    item.modelPath = files.model;
    if (withPicture)
        item.picturePath = files.picture;
    return ws.Items().AddItem(item, id, &error);
}

TEST(WorkspaceLinks, NoFileTheHostWritesIsWrittenThroughALink) {
    using Operation = std::function<bool(Workspace&, const std::string& root, const Files&, std::string&)>;
    const Operation reopen = [](Workspace& ws, const std::string& root, const Files&, std::string& error) {
        return ws.Open(root, &error);
    };
    const struct Case {
        const char* file; // below the workspace
        bool closed;      // the link is made while the workspace is closed; the operation opens it
        Operation operation;
    } cases[] = {
        {"settings.json", false,
         [](Workspace& ws, const std::string&, const Files&, std::string& error) {
             return ws.SaveSettings(&error);
         }},
        {"events.jsonl", false,
         [](Workspace& ws, const std::string&, const Files&, std::string& error) {
             return ws.Events().RecordEvent("KVDeleteModel", 0, {{"deviceid", "{D}"}}, &error);
         }},
        {"store.db", true, reopen},
        {"store.db-journal", true, reopen},
        {"scene.db", true, reopen},
        {"scene.db-wal", true, reopen},
        {"store/1.glb", false,
         [](Workspace& ws, const std::string&, const Files& files, std::string& error) {
             int id = 0;
             return AddItem(ws, files, false, id, error);
         }},
        {"store/1.preview", false,
         [](Workspace& ws, const std::string&, const Files& files, std::string& error) {
             int id = 0;
             return AddItem(ws, files, true, id, error);
         }},
        // A new picture for an item that had none.
        {"store/1.preview", false,
         [](Workspace& ws, const std::string&, const Files& files, std::string& error) {
             int id = 0;
             return AddItem(ws, files, false, id, error) &&
                    ws.Items().UpdatePicture(id, files.picture, &error);
         }},
        // The picture the library window caches for the view.
        {"view/media/materials/textures/Model/房屋.png", false,
         [](Workspace& ws, const std::string&, const Files& files, std::string& error) {
             int id = 0;
             return AddItem(ws, files, true, id, error) &&
                    ws.Items().CopyPicture(id, ws.TexturesFolder() + "/Model/房屋.png", &error);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TestSupport::TempFolder temp{"sbstore-links"};
        const std::string root = temp / "ws";
        const Files files{temp.Write("upload.glb", "glTF model"), temp.Write("upload.png", "picture")};
        Workspace ws;
        std::string error;
        ASSERT_TRUE(ws.Open(root, &error)) << error;
        if (c.closed)
            ws.Close();

        // The outside file is what the workspace file would be (a database stays a database), so
        // that a write through the link would succeed and show.
        const std::string file = root + "/" + c.file, outside = temp / "outside";
        std::string bytes = "outside the workspace";
        if (Platform::PathExists(file)) {
            bytes = ReadText(file);
            ASSERT_TRUE(Platform::RemoveFile(file));
        }
        ASSERT_TRUE(Platform::WriteFileAtomically(outside, bytes));
        ASSERT_EQ(::symlink(outside.c_str(), file.c_str()), 0);

        error.clear();
        EXPECT_FALSE(c.operation(ws, root, files, error));
        EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
        EXPECT_NE(error.find(c.file), std::string::npos) << error;
        EXPECT_EQ(ReadText(outside), bytes) << "the file outside is unchanged";
        EXPECT_TRUE(IsLinkOrAbsent(file));
    }
}

} // namespace
