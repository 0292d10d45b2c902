// Tests of the host's public service, project information, usage tracking and the converter
// libraries (SketchUp and QDX) run through the workspace's converter settings.
#include "HostTestFixture.h"

#include "plugin/host/CLmQdx.h"
#include "plugin/host/CQrlProjInfoUtils.h"
#include "plugin/host/KVTessaPublic.h"
#include "plugin/host/KorvaneEventTracking.h"
#include "plugin/host/SaveSKPToMod.h"

#include <sys/stat.h>

#include <memory>

namespace {

// The scripts made by these helpers stand in for the real converters, so the tests control what a
// conversion writes, prints and exits with.
class HostPublicTest : public HostTest {
protected:
    // Writes an executable shell script and returns its path, ready to be the first entry of a
    // converter command. The mode 0755 matters because the command names the script itself, not a
    // shell with the script as its argument.
    std::string Script(const std::string& name, const std::string& body) {
        const std::string path = folder + "/" + name;
        EXPECT_TRUE(Platform::WriteFileAtomically(path, "#!/bin/sh\n" + body + "\n"));
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // The content does not matter: no script in these tests reads its input file, so a path to an
    // existing file is enough.
    std::string Input(const std::string& name) {
        const std::string path = folder + "/" + name;
        EXPECT_TRUE(Platform::WriteFileAtomically(path, "input"));
        return path;
    }
};

TEST_F(HostPublicTest, TheInstallFolderIsTheWorkspacesViewWhileTheHostIsOpen) {
    KVTessaPublic::IKVTessaPublic* service = KVTessaPublic::_Get();
    ASSERT_NE(service, nullptr);
    std::string installed;
    ASSERT_TRUE(service->GetInstallInfo()->GetInstallFolder(installed, 0));
    EXPECT_EQ(installed, Ws().ViewRoot());
    EXPECT_TRUE(Platform::IsFolder(installed + "/media/models"));
    EXPECT_EQ(CQrlProjInfoUtils::GetProjName(), Ws().GetSettings().projectName);
    EXPECT_EQ(CQrlProjInfoUtils::GetProjCode(), Ws().GetSettings().projectCode);
    // Closing the host in the middle of the test lets the same two queries be asked again without
    // one: the service lookup turns null and the project name empty.
    host.Close();
    EXPECT_EQ(KVTessaPublic::_Get(), nullptr) << "a module falls back to its own folders";
    EXPECT_TRUE(CQrlProjInfoUtils::GetProjName().empty());
}

TEST_F(HostPublicTest, EventsGoToTheWorkspaceLogWithTheProjectLastSet) {
    Korvane::IEventTracking* tracking = Korvane::IEventTracking::Get();
    ASSERT_NE(tracking, nullptr);
    // Recorded before a project is set, so this event has to carry the workspace's project name.
    // It is read back only after the setters ran, which also shows that they do not rename events
    // already recorded.
    ASSERT_TRUE(tracking->RecordEvent("InLibObjDelete", 0, {{"deviceid", "{D}"}, {"opetype", "批量删除"}}));
    tracking->SetProjectName("工程甲");
    tracking->SetProjectCode("P-1");
    ASSERT_TRUE(tracking->RecordEvent("ModelManager", 42, {{"success", "成功"}}));

    std::vector<Sandbox::EventRecord> events;
    std::string error;
    ASSERT_TRUE(host.Events(events, &error)) << error;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "InLibObjDelete");
    EXPECT_EQ(events[0].project, Ws().GetSettings().projectName);
    // The properties are compared as a list of pairs, so their order has to survive the log as
    // well.
    EXPECT_EQ(events[0].properties, (std::vector<std::pair<std::string, std::string>>{
                                        {"deviceid", "{D}"}, {"opetype", "批量删除"}}));
    EXPECT_EQ(events[1].name, "ModelManager");
    EXPECT_EQ(events[1].project, "工程甲");
    EXPECT_EQ(events[1].code, "P-1");
    EXPECT_EQ(events[1].elapsed, 42.0);
}

TEST_F(HostPublicTest, WithoutConvertersBothLibrariesFailAndSayWhatToConfigure) {
    std::string modFolder;
    // SaveSKPToMod has no error parameter, so its reason is read from the host; LoadFile hands its
    // reason back through its own argument.
    EXPECT_FALSE(SaveSKPToMod(Input("house.skp"), modFolder));
    EXPECT_NE(host.LastConverterError().find("converters.skp.command"), std::string::npos)
        << host.LastConverterError();
    std::string error;
    std::unique_ptr<CLmQdx> qdx(CLmQdx::LoadFile(Input("site.qdx"), folder + "/contents", error, false));
    EXPECT_EQ(qdx, nullptr);
    EXPECT_NE(error.find("converters.qdx.command"), std::string::npos) << error;
}

TEST_F(HostPublicTest, ConfiguredConvertersProduceTheirFiles) {
    // Here the script's second argument is the output folder. The model.mod it writes there has to
    // turn up in the folder the call reports.
    Ws().GetSettings().skpConverter.command = {Script("skp.sh", "printf 'mod' > \"$2/model.mod\"")};
    std::string modFolder;
    ASSERT_TRUE(SaveSKPToMod(Input("house.skp"), modFolder)) << host.LastConverterError();
    EXPECT_TRUE(Platform::IsRegularFile(modFolder + "/model.mod"));
    // rfind with start 0 can only match at the beginning, so a result of 0 means the path starts
    // with the convert folder.
    EXPECT_EQ(modFolder.rfind(Ws().ConvertFolder(), 0), 0u) << modFolder;

    // The QDX converter gets the model to write as its leading argument here.
    const std::string model = Box("site", {0, 0, 0}, {3, 3, 3});
    // The command's own entries come before the arguments the host appends, which moves those up
    // by one: $1 is the model, $3 the glb to write and $4 the contents folder.
    Ws().GetSettings().qdxConverter.command = {Script("qdx.sh", "cp \"$1\" \"$3\" && mkdir -p \"$4\""),
                                               model};
    const std::string contents = folder + "/contents";
    std::string error;
    std::unique_ptr<CLmQdx> qdx(CLmQdx::LoadFile(Input("site.qdx"), contents, error, false));
    ASSERT_NE(qdx, nullptr) << error;
    EXPECT_NE(qdx->Scene(), nullptr);
    EXPECT_TRUE(Platform::IsFolder(contents));
    const std::string target = folder + "/out.glb";
    ASSERT_TRUE(qdx->SaveAsGLTF(target, false, false, error)) << error;
    // The script only copied the model, so a byte comparison shows that loading and saving again
    // changed nothing in it.
    std::string written, expected;
    ASSERT_TRUE(Platform::ReadWholeFile(target, written));
    ASSERT_TRUE(Platform::ReadWholeFile(model, expected));
    EXPECT_EQ(written, expected);
    // The object has to go before the folder is listed, since its glb may stay there as long as it
    // lives.
    qdx.reset();
    for (const Platform::FolderEntry& entry : Platform::ListFolder(Ws().ConvertFolder()))
        EXPECT_NE(entry.name.rfind("qdx-", 0), 0u) << "the loaded file's glb goes with it: " << entry.name;

    // A converter that fails gives its own words as the reason.
    Ws().GetSettings().qdxConverter.command = {
        Script("broken.sh", "echo 'unsupported QDX version' >&2; exit 3")};
    // The exit status 3 makes the load fail, and the text the script sent to standard error has to
    // appear in the message.
    qdx.reset(CLmQdx::LoadFile(Input("old.qdx"), contents, error, false));
    EXPECT_EQ(qdx, nullptr);
    EXPECT_NE(error.find("unsupported QDX version"), std::string::npos) << error;
}

} // namespace
