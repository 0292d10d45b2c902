// Opening, creating and closing the sandbox workspace.
#include "sandbox/store/Workspace.h"

#include "sandbox/store/WorkspaceFiles.h"

#include "platform/FileSystem.h"
#include "platform/Guid.h"

#include <cstdlib>
#include <filesystem>

namespace Sandbox {
namespace {

// Returns false so that a caller can set the message and leave in one statement.
bool Fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

// Makes the path absolute and resolves "." and ".." by text alone, so the folder need not exist.
// Trailing slashes go: "/a/./b/" becomes "/a/b", while "/" stays.
std::string NormalFolder(const std::string& path) {
    std::error_code code;
    std::string normal = std::filesystem::absolute(path, code).lexically_normal().string();
    if (code)
        normal = path;
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

} // namespace

Workspace::Workspace() = default;

Workspace::~Workspace() {
    Close();
}

// The first variable that is set and not empty wins. With only HOME=/home/u the result is
// /home/u/.local/share/KVTessaSandbox. Without HOME the path starts from the current folder.
std::string Workspace::DefaultFolder() {
    if (const char* env = std::getenv("KVTESSA_SANDBOX_WORKSPACE"); env && *env)
        return NormalFolder(env);
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return NormalFolder(std::string(data) + "/KVTessaSandbox");
    const char* home = std::getenv("HOME");
    return NormalFolder(std::string(home && *home ? home : ".") + "/.local/share/KVTessaSandbox");
}

// Folders come first, then settings, then the two stores, and last the commit service that uses
// both. The open flag is set only once all of them are ready.
bool Workspace::Open(const std::string& path, std::string* error) {
    Close();
    if (path.empty())
        return Fail(error, "no workspace folder given");
    std::string root = NormalFolder(path);
    folder = root;
    for (const std::string& sub :
         {root, StoreFolder(), ModuleFolder(), LibraryFolder() + "/Preview", TexturesFolder() + "/Model",
          ModelsFolder(), DownloadFolder(), ConvertFolder()})
        if (!CreateFolders(sub, error))
            return false;

    // Read into a local, so that a file that fails to load does not replace the settings in
    // memory.
    Settings loaded;
    if (!Platform::PathExists(SettingsFile())) {
        if (!ParseSettings(DefaultSettingsText(), loaded, error))
            return false;
        // Each workspace is its own device with its own session.
        loaded.serverDeviceId = Platform::GuidToString(Platform::CreateGuid());
        std::string token = Platform::GuidToString(Platform::CreateGuid());
        // Drops the first and last character of the GUID text, so 38 characters leave 36.
        loaded.login.token = token.substr(1, token.size() - 2);
        if (!SaveSettingsFile(SettingsFile(), loaded, error))
            return false;
    } else if (!LoadSettingsFile(SettingsFile(), loaded, error)) {
        return false;
    }
    settings = std::move(loaded);

    if (!items.Open(StoreDatabase(), StoreFolder(), error))
        return false;
    // The item store is already open here, so it is closed again when the library fails.
    if (!library.Open(SceneDatabase(), error)) {
        items.Close();
        return false;
    }
    events.Open(EventLogFile());
    events.SetProjectName(settings.projectName);
    events.SetProjectCode(settings.projectCode);
    commits = std::make_unique<CommitService>(library, items);
    ApplyCommitSettings();
    // Kept out of ApplyCommitSettings because SaveSettings calls that too, and each save would
    // then start the count of failing polls afresh.
    commits->SetFailingPolls(settings.commitFailPolls);
    open = true;
    return true;
}

// The commit service is shut down and destroyed before the stores, since it holds on to both.
// Folder and settings keep their values. It also works on a workspace that was never opened.
void Workspace::Close() {
    if (commits) {
        commits->Shutdown();
        commits.reset();
    }
    items.Close();
    library.Close();
    open = false;
}

std::string Workspace::HeightFieldFile() const {
    const std::string& file = settings.view.heightField;
    if (file.empty())
        return {};
    return file.front() == '/' ? file : folder + "/" + file;
}

// The file is written first, so the running commit service takes the new values only if they were
// saved.
bool Workspace::SaveSettings(std::string* error) {
    if (folder.empty())
        return Fail(error, "the workspace is not open");
    if (!SaveSettingsFile(SettingsFile(), settings, error))
        return false;
    ApplyCommitSettings();
    return true;
}

void Workspace::ApplyCommitSettings() {
    if (!commits)
        return;
    commits->SetEntryDelay(std::chrono::milliseconds(settings.commitEntryDelayMs));
    commits->SetFailAfterObjects(settings.commitFailAfterObjects);
}

// Existing targets are kept, so a second run only adds what is missing and edited files survive.
bool Workspace::SeedDataFiles(const std::string& sourceDataFolder, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code code;
    if (!fs::is_directory(sourceDataFolder, code))
        return Fail(error, sourceDataFolder + " is not a folder");
    fs::path source = fs::path(sourceDataFolder).lexically_normal();
    // Links are neither followed nor copied: the workspace gets plain files only.
    for (fs::recursive_directory_iterator it(source, fs::directory_options::none, code), end;
         !code && it != end; it.increment(code)) {
        if (it->is_symlink(code) || !it->is_regular_file(code))
            continue;
        // The layout below the source is kept: with source /src, the file /src/a/b.png goes to
        // a/b.png under the data folder.
        fs::path relative = it->path().lexically_relative(source);
        std::string target = DataFolder() + "/" + relative.string();
        if (Platform::PathExists(target))
            continue;
        // Folder entries are skipped above, so the parent is created here for each file. Empty
        // source folders are not carried over.
        if (!CreateFolders(fs::path(target).parent_path().string(), error) ||
            !CopyFileAtomically(it->path().string(), target, error))
            return false;
    }
    // A listing error also ends the loop, so it is checked here to tell it from a normal end.
    if (code)
        return Fail(error, "cannot list " + sourceDataFolder + ": " + code.message());
    return true;
}

} // namespace Sandbox
