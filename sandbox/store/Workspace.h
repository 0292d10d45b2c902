// The sandbox host's workspace: one folder with everything the host keeps between runs, made with
// working defaults the first time it is opened:
//
//   settings.json                 the settings (Settings.h), from the embedded default
//   store.db, store/              the item store: classes and items, and the items' files
//   scene.db                      the scene library: layers, committed objects, commit records
//   events.jsonl                  the usage events, one JSON line each
//   lib/                          the module folder the host reports (KVTESSA_MODULE_FOLDER)
//   Data/模型管理器/ModelFile/     the module's library folder (its Preview folder, Config.ini)
//   view/                         the 3D view's installation folder (textures and model cache below it)
//   downloads/, convert/          downloaded model files and converter output
#pragma once

#include "sandbox/store/CommitService.h"
#include "sandbox/store/EventLog.h"
#include "sandbox/store/ItemStore.h"
#include "sandbox/store/SceneLibrary.h"
#include "sandbox/store/Settings.h"

#include <memory>
#include <string>

namespace Sandbox {

class Workspace {
public:
    Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace();

    // Opens the workspace in `folder`, creating the folder and whatever is missing in it. A damaged
    // settings file or database is reported, never replaced.
    bool Open(const std::string& folder, std::string* error);
    // Stops the commit worker and closes the stores.
    void Close();
    bool IsOpen() const { return open; }

    // $KVTESSA_SANDBOX_WORKSPACE, else $XDG_DATA_HOME/KVTessaSandbox, else ~/.local/share/KVTessaSandbox.
    static std::string DefaultFolder();

    const std::string& Folder() const { return folder; }
    std::string SettingsFile() const { return folder + "/settings.json"; }
    std::string StoreDatabase() const { return folder + "/store.db"; }
    std::string StoreFolder() const { return folder + "/store"; }
    std::string SceneDatabase() const { return folder + "/scene.db"; }
    std::string EventLogFile() const { return folder + "/events.jsonl"; }
    std::string ModuleFolder() const { return folder + "/lib"; }
    std::string DataFolder() const { return folder + "/Data"; }
    std::string LibraryFolder() const { return folder + "/Data/模型管理器/ModelFile"; }
    std::string ViewRoot() const { return folder + "/view"; }
    std::string TexturesFolder() const { return ViewRoot() + "/media/materials/textures"; }
    std::string ModelsFolder() const { return ViewRoot() + "/media/models"; }
    std::string DownloadFolder() const { return folder + "/downloads"; }
    std::string ConvertFolder() const { return folder + "/convert"; }
    // The height field of the settings, relative paths resolved against the workspace; empty when none.
    std::string HeightFieldFile() const;

    Settings& GetSettings() { return settings; }
    const Settings& GetSettings() const { return settings; }
    // Writes the settings back (atomically) and applies what the running services take from them.
    bool SaveSettings(std::string* error);

    ItemStore& Items() { return items; }
    SceneLibrary& Library() { return library; }
    EventLog& Events() { return events; }
    CommitService& Commits() { return *commits; }

    // Copies every file of `sourceDataFolder` (the build's or installation's Data folder: shaders,
    // default picture, configuration) that the workspace's Data folder lacks. Existing files stay.
    bool SeedDataFiles(const std::string& sourceDataFolder, std::string* error);

private:
    void ApplyCommitSettings();

    std::string folder;
    bool open = false;
    Settings settings;
    ItemStore items;
    SceneLibrary library;
    EventLog events;
    std::unique_ptr<CommitService> commits;
};

} // namespace Sandbox
