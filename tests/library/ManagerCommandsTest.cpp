// The library window's menus and item commands of the real manager interface, run through the
// sandbox's library window.
#include "LibraryFixture.h"

#include "library/DlgModifyModelReference.h"
#include "platform/Controls.h"
#include "platform/DebugOutput.h"
#include "platform/Image.h"
#include "platform/ProfileFile.h"
#include "platform/UserActions.h"
#include "plugin/Config.h"
#include "plugin/Folders.h"
#include "plugin/HostOperations.h"

namespace {

using KVTessaModelManager::ItemPlacementParams;

// One call of the insert callback, kept by value: the parameters and the item id arrive through
// pointers and may be gone once the call has returned.
struct InsertCall {
    std::string modelPath;
    std::string classPath;
    ItemPlacementParams params;
    int itemId = 0;
};
// The callbacks are plain functions without a place for a test's own data, so the record and the
// answer live at namespace scope. SetUp resets both.
std::vector<InsertCall> insertCalls;
// What the editor answers; false plays an editor that refuses the insertion.
bool insertAnswer = true;

// Stands in for the scene editor. Both pointers are read without a check, so the caller has to
// pass the parameters and the item id.
bool RecordInsert(Platform::CWnd*, const std::string& modelPath, const std::string& classPath,
                  ItemPlacementParams* params, int* itemId) {
    insertCalls.push_back({modelPath, classPath, *params, *itemId});
    return insertAnswer;
}

// An add callback that brings no model; it leaves the caller's outputs untouched.
bool NoModel(Platform::CWnd*, std::string&, std::string&, std::string&, std::unique_ptr<Platform::RgbaImage>&,
             int, ItemPlacementParams*, int) {
    return false;
}

// "添加模型" as the import leaves it: the crate's model in the library folder under `addedKey`.
std::string addedModel, addedKey;
bool AddCrate(Platform::CWnd*, std::string& name, std::string& modelPath, std::string& newKey,
              std::unique_ptr<Platform::RgbaImage>&, int, ItemPlacementParams*, int) {
    name = "Crate";
    modelPath = KVTessaModelManager::GetLibraryFolder() + "/" + addedKey + ".glb";
    newKey = addedKey;
    // The result is that of the copy, so a model that did not reach the library folder counts as
    // not added.
    return KVTessaModelManager::CopyFileReplacing(addedModel, modelPath);
}

// The callback table takes the address of a function pointer, not the function itself. These
// variables supply such addresses and live as long as the program, so a table may keep them.
KVTessaModelManager::AddModelCallback noModelEntry = &NoModel;
KVTessaModelManager::AddModelCallback addCrateEntry = &AddCrate;
KVTessaModelManager::InsertCallback insertEntry = &RecordInsert;

// Adds recorded insertions and a ready model file to the library set-up. A test opens the window
// itself, with the table it needs and usually after its items exist.
class ManagerCommandsTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        insertCalls.clear();
        insertAnswer = true;
        glb = Box("crate", {-1, -1, 0}, {1, 1, 2});
        addedModel = glb;
    }

    // Both insertion slots lead to the same recorder. Which of the two commands ran is therefore
    // seen in counters.layType and not in the recorded call.
    KVTessaModelManager::ManagerCallbacks callbacks{&noModelEntry, &insertEntry, &insertEntry, nullptr};
    // Differs from `callbacks` in the first slot alone: here adding a model succeeds. The test has
    // to set addedKey before it runs the command.
    KVTessaModelManager::ManagerCallbacks adding{&addCrateEntry, &insertEntry, &insertEntry, nullptr};
    std::string glb;
};

// Any text other than "0" in these rows switches an entry on ("yes" does as well as "1"), and a
// missing setting counts as off. The window is opened once for all rows, so the menu has to read
// the settings each time it is asked for.
TEST_F(ManagerCommandsTest, TheClassMenuFollowsTheTwoSettingsWhichAreWrittenBackWhenMissing) {
    struct Case {
        const char* what;
        const char* exportValue; // null: missing
        const char* importValue;
        std::vector<std::string> menu;
    };
    const Case cases[] = {
        {"both missing", nullptr, nullptr, {"添加模型"}},
        {"both off", "0", "0", {"添加模型"}},
        {"only import on", "0", "1", {"添加模型", kLayoutImportCommand}},
        {"both on", "yes", "1", {"添加模型", kLayoutExportCommand, kLayoutImportCommand}},
    };
    CModelManagerInterface& iface = Open(callbacks);
    const std::string config = KVTessaModelManager::GetConfigFile();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the file makes a null entry really missing; a value written by the round before
        // would otherwise still be there.
        Platform::RemoveFile(config);
        if (c.exportValue)
            KVTessaModelManager::WriteConfigText(kVardenSection, kLayoutExportKey, c.exportValue);
        if (c.importValue)
            KVTessaModelManager::WriteConfigText(kVardenSection, kLayoutImportKey, c.importValue);
        // This call has to come before the two checks below, because building the menu is what
        // writes the missing settings back. Their fallback text "missing" tells an absent key from
        // a stored "0".
        EXPECT_EQ(host.Library().ClassMenu(), c.menu);
        EXPECT_EQ(Platform::GetProfileText(config, kVardenSection, kLayoutExportKey, "missing"),
                  c.exportValue ? c.exportValue : "0");
        EXPECT_EQ(Platform::GetProfileText(config, kVardenSection, kLayoutImportKey, "missing"),
                  c.importValue ? c.importValue : "0");
    }
    EXPECT_EQ(host.Library().ItemMenu(), (std::vector<std::string>{"更换预览图片", "修改模型参数", "单点插入",
                                                                   "连线插入", "图面编辑入库"}));
    EXPECT_EQ(host.Library().Window()->GetWindowText(), "模型管理器");
    EXPECT_EQ(iface.GetLibraryName(), "模型库");
}

// The older record has angle 90 and no scale, so the dialog opens with 90 and 1. After one refused
// and one accepted OK it is saved in the current layout, with the kind, the keys and the three
// other reals carried over.
TEST_F(ManagerCommandsTest, TheParameterDialogRefusesAScaleBelowOneThousandthAndRewritesTheRecord) {
    const int item = Item(Class({"设施"}), "木箱", "20150320;4;mk;fk;1;2;3;90", glb);
    CModelManagerInterface& iface = Open(callbacks);
    std::vector<std::string> shown;
    int focusedAfterRefusal = 0;
    // The answers are queued before the command, which does not return until the dialog has been
    // dealt with.
    ui.AnswerMessageBox(Platform::IDOK, "请输入不小于0.001的缩放系数!");
    // Runs while the dialog is open and plays the user: it reads the fields, types, and presses
    // the buttons.
    ui.AnswerDialog(CDlgModifyModelReference::kTemplateId, [&](Platform::CDialog& dialog) {
        auto* angle = dialog.GetControl<Platform::CEdit>(CDlgModifyModelReference::kAngleEdit);
        auto* scale = dialog.GetControl<Platform::CEdit>(CDlgModifyModelReference::kScaleEdit);
        shown = {dialog.GetWindowText(), angle->GetWindowText(), scale->GetWindowText()};
        Platform::User::TypeText(*angle, "45.5");
        Platform::User::TypeText(*scale, "0.0005");
        Platform::User::Click(*dialog.GetDlgItem(Platform::IDOK));
        // A refused value must keep the dialog open, so the user can correct it without starting
        // again.
        EXPECT_FALSE(dialog.IsEnded());
        // After the refusal the scale field has the focus and its whole text is selected, so what
        // is typed next replaces it. The flag is raised only if all of this holds.
        int start = -1, end = -1;
        scale->GetSel(start, end);
        if (Platform::CWnd::GetFocus() == scale && start == 0 &&
            end == static_cast<int>(scale->GetWindowText().size()))
            ++focusedAfterRefusal;
        EXPECT_EQ(scale->GetWindowText(), "1.000") << "the scale returns to its previous value";
        EXPECT_EQ(angle->GetWindowText(), "45.500");
        // The limit itself is allowed: 0.001 passes where 0.0005 did not.
        Platform::User::TypeText(*scale, "0.001");
        Platform::User::Click(*dialog.GetDlgItem(Platform::IDOK));
        return true;
    });
    Sandbox::LibraryCommandOutcome outcome = host.Library().RunItemCommand(item, "修改模型参数");
    EXPECT_TRUE(outcome.result);
    EXPECT_TRUE(outcome.appendSaved);
    EXPECT_EQ(shown, (std::vector<std::string>{"修改模型参数", "90", "1"}));
    EXPECT_EQ(focusedAfterRefusal, 1);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].caption, "OstrelKorvane提示");
    EXPECT_EQ(AppendOf(item), "20190412;4;mk;fk;1.000;2.000;3.000;45.500;0.001");
    // The counter goes up for a command that succeeds. The refused OK inside the dialog does not
    // count separately.
    EXPECT_EQ(iface.counters.elementCount, 1);

    // Cancel leaves the record and its flag alone.
    ui.AnswerDialog(CDlgModifyModelReference::kTemplateId, [&](Platform::CDialog& dialog) {
        // The fields show the numbers without trailing zeros: the record's 45.500 opens as 45.5.
        shown = {dialog.GetDlgItemText(CDlgModifyModelReference::kAngleEdit),
                 dialog.GetDlgItemText(CDlgModifyModelReference::kScaleEdit)};
        Platform::User::TypeText(*dialog.GetControl<Platform::CEdit>(CDlgModifyModelReference::kScaleEdit),
                                 "7");
        Platform::User::Click(*dialog.GetDlgItem(Platform::IDCANCEL));
        return true;
    });
    outcome = host.Library().RunItemCommand(item, "修改模型参数");
    EXPECT_TRUE(outcome.result);
    // A cancelled dialog is still a successful command. Only appendSaved tells that nothing was
    // stored, and the counter below rises to 2 all the same.
    EXPECT_FALSE(outcome.appendSaved);
    EXPECT_EQ(shown, (std::vector<std::string>{"45.5", "0.001"}));
    EXPECT_EQ(AppendOf(item), "20190412;4;mk;fk;1.000;2.000;3.000;45.500;0.001");
    EXPECT_EQ(iface.counters.elementCount, 2);
}

// Checks what the editor receives and what the counters keep. The path is made from the model key:
// Oak has {O} and the file key {F}, and {O} is the one expected. Its older record has no reals, so
// direction 0 and scale 1 are handed on.
TEST_F(ManagerCommandsTest, InsertionHandsTheItemToTheEditorAndNamesItsTopClass) {
    const int root = Item(Class({"Rocks"}), "Granite", "20190412;1;{R};{R};0;0;0;30;2", glb);
    // The semicolon at the end adds an empty fifth field, which this layout ignores.
    const int small = Item(Class({"Trees", "Small"}), "Oak", "20140425;1;{O};{F};", glb);
    CModelManagerInterface& iface = Open(callbacks);
    struct Case {
        int item;
        const char* command;
        const char* classPath;
        const char* dataType;
        const char* modelKey;
        double faceDir, scale;
    };
    const Case cases[] = {
        {root, "单点插入", "Rocks", "Rocks", "{R}", 30, 2},
        {small, "连线插入", "Trees-Small", "Trees", "{O}", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Emptied in each round so that a size of 1 means this command made exactly one call.
        insertCalls.clear();
        EXPECT_TRUE(host.Library().RunItemCommand(c.item, c.command).result);
        ASSERT_EQ(insertCalls.size(), 1u);
        EXPECT_EQ(insertCalls[0].modelPath, KVTessaModelManager::GetModelCacheFolder() + "/" + c.modelKey);
        EXPECT_EQ(insertCalls[0].classPath, c.classPath);
        EXPECT_EQ(insertCalls[0].itemId, c.item);
        EXPECT_DOUBLE_EQ(insertCalls[0].params.faceDir, c.faceDir);
        EXPECT_DOUBLE_EQ(insertCalls[0].params.scale, c.scale);
        // The data type is the first part of the class path, so Trees-Small counts as Trees. The
        // lay type is the text of the command.
        EXPECT_EQ(iface.counters.dataType, c.dataType);
        EXPECT_EQ(iface.counters.layType, c.command);
    }
    // The double click is the single-point insertion.
    insertCalls.clear();
    // The loop ended with 连线插入, so finding 单点插入 below proves that this action set the counter
    // anew.
    EXPECT_TRUE(host.Library().RunDefaultAction(small).result);
    ASSERT_EQ(insertCalls.size(), 1u);
    EXPECT_EQ(iface.counters.layType, "单点插入");

    // An insertion the editor refuses changes no counter.
    insertAnswer = false;
    // A counted insertion would have left 连线插入 and Rocks. The values of the double click before it
    // have to remain.
    EXPECT_FALSE(host.Library().RunItemCommand(root, "连线插入").result);
    EXPECT_EQ(iface.counters.layType, "单点插入");
    EXPECT_EQ(iface.counters.dataType, "Trees");
}

// Each of these commands fails for its own reason: no callbacks, an unreadable record, an unknown
// command. All fail without a message box and without a call to the editor.
TEST_F(ManagerCommandsTest, ItemCommandsNeedTheCallbackTableAndAReadableRecord) {
    const int item = Item(Class({"设施"}), "木箱", "20190412;1;{K};{K};0;0;0;0;1", glb);
    // Three fields, where this version needs four.
    const int bad = Item(Class({"设施"}), "坏记录", "20140425;1;{K}", glb);
    KVTessaModelManager::ManagerCallbacks empty;
    Open(empty);
    EXPECT_FALSE(host.Library().RunItemCommand(item, "单点插入").result);
    // The parameter dialog makes no insertion, yet it is refused without the callbacks too.
    EXPECT_FALSE(host.Library().RunItemCommand(item, "修改模型参数").result);
    // Opening again replaces the empty table. Without this, the next two commands would fail for
    // the missing callbacks and prove nothing about the record or the command name.
    Open(callbacks);
    EXPECT_FALSE(host.Library().RunItemCommand(bad, "单点插入").result);
    EXPECT_FALSE(host.Library().RunItemCommand(item, "未知命令").result);
    EXPECT_TRUE(insertCalls.empty());
    EXPECT_TRUE(ui.MessageBoxes().empty());
}

// Follows a picture from the chosen file to the item's store, then tries a file that is no picture
// and a cancelled dialog.
TEST_F(ManagerCommandsTest, AChosenPictureBecomesThePngPreviewAndBadPicturesAreRefused) {
    const int item = Item(Class({"设施"}), "木箱", "20190412;1;{K};{FK};0;0;0;0;1", glb);
    CModelManagerInterface& iface = Open(callbacks);
    Platform::Image red{2, 3, std::vector<std::uint8_t>(2 * 3 * 4, 0)};
    // Pixels take four bytes each. Setting the first and the last of the four to 255 makes all six
    // pixels an opaque red.
    for (std::size_t i = 0; i < red.pixels.size(); i += 4)
        red.pixels[i] = red.pixels[i + 3] = 255;
    const std::string bmp = folder + "/red.bmp";
    ASSERT_TRUE(Platform::SavePicture(red, Platform::PictureFormat::Bmp, bmp));
    ui.AnswerFileDialog(bmp);
    Sandbox::LibraryCommandOutcome outcome = host.Library().RunItemCommand(item, "更换预览图片");
    EXPECT_TRUE(outcome.result);
    EXPECT_TRUE(outcome.pictureSaved);
    ASSERT_EQ(ui.CommonDialogs().size(), 1u);
    const Platform::FileDialogRequest& request = ui.CommonDialogs()[0].file;
    EXPECT_EQ(request.title, "选择预览图片文件");
    EXPECT_EQ(request.initialName, "*.png");
    EXPECT_EQ(
        request.filter,
        "PNG (*.png)|*.png|TIFF (*.tif)|*.tif|JPEG format|*.jpg|位图文件 (*.bmp)|*.bmp|所有文件 (*.*)|*.*||");
    Sandbox::ItemRecord stored;
    ASSERT_TRUE(Ws().Items().GetItem(item, stored));
    // The name is the item's file key {FK}, not its model key, and the extension is .png although
    // a .bmp was chosen.
    EXPECT_EQ(stored.picture, "{FK}.png");
    ASSERT_EQ(iface.tempFiles.Files().size(), 1u);
    Platform::Image back;
    ASSERT_TRUE(Platform::LoadPicture(iface.tempFiles.Files()[0], back));
    // The content is examined, not the name: a bitmap merely renamed to .png would fail here. PNG
    // loses nothing, so the pixels below have to match exactly.
    EXPECT_EQ(Platform::SniffPictureFormat(Read(iface.tempFiles.Files()[0])), Platform::PictureFormat::Png);
    EXPECT_EQ(back.pixels, red.pixels);

    // Has the right extension and the wrong content, so a check by file name alone would let it
    // through.
    const std::string notPicture = folder + "/notes.png";
    ASSERT_TRUE(Platform::WriteFileAtomically(notPicture, "not a picture"));
    ui.AnswerFileDialog(notPicture);
    ui.AnswerMessageBox(Platform::IDOK, "文件格式不支持!");
    outcome = host.Library().RunItemCommand(item, "更换预览图片");
    // A refused picture leaves the command's result true. Whether something was stored is told by
    // pictureSaved.
    EXPECT_TRUE(outcome.result);
    EXPECT_FALSE(outcome.pictureSaved);
    ui.CancelCommonDialog();
    EXPECT_FALSE(host.Library().RunItemCommand(item, "更换预览图片").pictureSaved);
    // The replaced, the refused and the cancelled picture each count as one command.
    EXPECT_EQ(iface.counters.elementCount, 3);
}

// The files go by the file key, matched without regard to case, in the library folder and its
// preview folder. {FK}2.glb shares the beginning of the key but not the whole name and stays, as
// does the copy in the model cache.
TEST_F(ManagerCommandsTest, DeletingAnItemRemovesItsFilesAndNothingElse) {
    const int item = Item(Class({"设施"}), "木箱", "20190412;1;{K};{FK};0;0;0;0;1", glb);
    Open(callbacks);
    const std::string library = KVTessaModelManager::GetLibraryFolder();
    const std::string preview = KVTessaModelManager::GetLibraryPreviewFolder();
    const std::vector<std::string> owned = {library + "/{FK}.glb", library + "/{fk}.GLB",
                                            preview + "/{FK}.png"};
    const std::vector<std::string> kept = {library + "/{FK}2.glb", library + "/Config.ini",
                                           preview + "/{OTHER}.png",
                                           KVTessaModelManager::GetModelCacheFolder() + "/{FK}.glb"};
    for (const std::string& file : owned)
        ASSERT_TRUE(Platform::WriteFileAtomically(file, "x"));
    // Config.ini may exist already, and then it must not be overwritten; a file is written only if
    // it is missing.
    for (const std::string& file : kept)
        ASSERT_TRUE(Platform::PathExists(file) || Platform::WriteFileAtomically(file, "x"));
    std::string error;
    ASSERT_TRUE(host.Library().DeleteItem(item, &error)) << error;
    for (const std::string& file : owned)
        EXPECT_FALSE(Platform::PathExists(file)) << file;
    for (const std::string& file : kept)
        EXPECT_TRUE(Platform::PathExists(file)) << file;

    // An older record's key may be any name; the settings beside the models are never the item's.
    const int config = Item(Class({"设施"}), "旧箱", "20140425;1;{M};config", glb);
    ASSERT_TRUE(Platform::WriteFileAtomically(library + "/config.glb", "x"));
    const std::string settings = Read(KVTessaModelManager::GetConfigFile());
    // Without this, two empty texts would compare equal below and hide a deleted settings file.
    ASSERT_FALSE(settings.empty());
    // The key is "config", so key + ".*" compared without case would also fit Config.ini. The
    // model config.glb has to go and the settings have to stay, byte for byte.
    ASSERT_TRUE(host.Library().DeleteItem(config, &error)) << error;
    EXPECT_FALSE(Platform::PathExists(library + "/config.glb"));
    EXPECT_EQ(Read(KVTessaModelManager::GetConfigFile()), settings);
}

} // namespace

namespace {

// Prepares a model folder in the cache under the key {M} and an empty target folder. Items of
// these tests need {M} as their model key to be exported.
class ExportFolderTest : public ManagerCommandsTest {
protected:
    void SetUp() override {
        ManagerCommandsTest::SetUp();
        source = KVTessaModelManager::GetModelCacheFolder() + "/{M}";
        ASSERT_TRUE(Sandbox::CreateFolders(source + "/textures", nullptr));
        // Each file contains its own relative path, so a copy tells where it came from even after
        // a rename. b.MOD is created before a.mod, so taking the first file created would pick the
        // wrong one.
        for (const char* file : {"/b.MOD", "/a.mod", "/model.PRE", "/textures/wall.jpg"})
            ASSERT_TRUE(Platform::WriteFileAtomically(source + file, file));
        target = folder + "/out";
        ASSERT_TRUE(Sandbox::CreateFolders(target, nullptr));
    }

    // The export asks for a folder each time it runs, so the answer is queued per call. The
    // command is run by its name.
    Sandbox::LibraryCommandOutcome Export(int item) {
        ui.AnswerFolderDialog(target);
        return host.Library().RunItemCommand(item, "导出");
    }

    std::string source, target;
};

TEST_F(ExportFolderTest, TheModelFolderGoesOutUnderTheItemsNameWithItsModelFilesRenamed) {
    // A file made by Box serves as the item's picture here; the export is expected to copy its
    // bytes as they are.
    const int item =
        Item(Class({"设施"}), "木箱", "20190412;1;{M};{F};0;0;0;0;1", glb, Box("shot", {0, 0, 0}, {1, 1, 1}));
    Open(callbacks);
    EXPECT_TRUE(Export(item).result);
    ASSERT_EQ(ui.CommonDialogs().size(), 1u);
    EXPECT_EQ(ui.CommonDialogs()[0].browse.title, "\n请选择模型目录：");
    // The first "*.MOD" in name order, compared without regard to case, is a.mod.
    EXPECT_EQ(Read(target + "/木箱/木箱.MOD"), "/a.mod");
    EXPECT_EQ(Read(target + "/木箱/b.MOD"), "/b.MOD");
    EXPECT_EQ(Read(target + "/木箱/木箱.pre"), "/model.PRE");
    EXPECT_EQ(Read(target + "/木箱/textures/wall.jpg"), "/textures/wall.jpg");
    EXPECT_EQ(Read(target + "/木箱/预览图.jpg"), Read(Box("shot", {0, 0, 0}, {1, 1, 1})));

    // Again: the user is asked; Cancel leaves everything, OK clears the old model files first.
    ASSERT_TRUE(Platform::WriteFileAtomically(target + "/木箱/预览图.jpg", "the user's own"));
    ui.AnswerMessageBox(Platform::IDCANCEL, "导出目录已存在，是否覆盖？");
    // The folder is chosen before the question about overwriting, so this run uses up both answers
    // and still counts as failed.
    EXPECT_FALSE(Export(item).result);
    ui.AnswerMessageBox(Platform::IDOK, "导出目录已存在，是否覆盖？");
    EXPECT_TRUE(Export(item).result);
    EXPECT_EQ(Read(target + "/木箱/预览图.jpg"), "the user's own") << "an existing picture stays";
    // After the repeat there have to be two model files again. Files of the first export that were
    // left behind, or a copy that was not renamed, would raise the number.
    std::vector<std::string> mods;
    KVTessaModelManager::ListFiles(target + "/木箱/*.MOD", mods);
    EXPECT_EQ(mods.size(), 2u) << "木箱.MOD and b.MOD";
    EXPECT_EQ(ui.MessageBoxes().back().icon, Platform::MB_ICONQUESTION);

    // Giving up the choice of folder makes the command fail.
    ui.CancelCommonDialog(true);
    EXPECT_FALSE(host.Library().RunItemCommand(item, "导出").result);
}

// Two ways to fail after the user has agreed or been asked nothing: a source folder that does not
// exist, and a rename whose new name is taken.
TEST_F(ExportFolderTest, AFailedExportDestroysNoFileOfTheTargetOrOfTheCopy) {
    const int item = Item(Class({"设施"}), "木箱", "20190412;1;{M};{F};0;0;0;0;1", glb);
    // No folder {NONE} is made in the model cache, so there is nothing to copy for this item.
    const int missing = Item(Class({"设施"}), "空箱", "20190412;1;{NONE};{F};0;0;0;0;1", glb);
    Open(callbacks);

    // An earlier export of an item whose model folder is gone: OK to overwrite, but no copy can
    // follow, so the old model files stay.
    ASSERT_TRUE(Sandbox::CreateFolders(target + "/空箱", nullptr));
    ASSERT_TRUE(Platform::WriteFileAtomically(target + "/空箱/空箱.MOD", "the earlier export"));
    ui.AnswerMessageBox(Platform::IDOK, "导出目录已存在，是否覆盖？");
    // The source has to be checked before the old model files are cleared. In the other order the
    // earlier export would be lost with nothing to replace it.
    EXPECT_FALSE(Export(missing).result);
    EXPECT_EQ(Read(target + "/空箱/空箱.MOD"), "the earlier export");

    // A model folder holding a file of the item's name besides the first "*.MOD": renaming the
    // first onto it would replace it.
    ASSERT_TRUE(Platform::WriteFileAtomically(source + "/木箱.MOD", "named like the item"));
    // In name order a.mod is still first, but its new name 木箱.MOD already belongs to another file
    // of the model. The command reports failure while the copied files remain in the target under
    // their own names.
    EXPECT_FALSE(Export(item).result);
    EXPECT_EQ(Read(target + "/木箱/木箱.MOD"), "named like the item");
    EXPECT_EQ(Read(target + "/木箱/a.mod"), "/a.mod");
}

// The item's name comes from the server: it is one path component inside the chosen folder.
TEST_F(ExportFolderTest, ANameWithSeparatorsOrDotsStaysInsideTheChosenFolder) {
    // Pairs an item name with the folder name expected for it. Separators of both kinds become
    // underscores, and a name that is just ".." gets an underscore in front.
    const struct {
        const char* name;
        const char* folder;
    } cases[] = {{"../../escape", ".._.._escape"}, {"a\\b/c", "a_b_c"}, {"..", "_.."}};
    // Two levels deep, so that a name climbing two levels would land in the test's own folder.
    target = folder + "/deep/out";
    ASSERT_TRUE(Sandbox::CreateFolders(target, nullptr));
    const int classId = Class({"设施"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int item = Item(classId, c.name, "20190412;1;{M};{F};0;0;0;0;1", glb);
        Open(callbacks);
        EXPECT_TRUE(Export(item).result);
        // The model file inside takes the cleaned name as well, so the name is made harmless once
        // for the folder and the file alike.
        EXPECT_TRUE(Platform::IsRegularFile(target + "/" + c.folder + "/" + c.folder + ".MOD"));
    }
    // From deep/out, the raw name ../../escape would have led exactly here.
    EXPECT_FALSE(Platform::PathExists(folder + "/escape"));
}

// "自动生成预览图" has the host draw the new model. A host of the original operation list lacks that
// operation: the item then keeps the default picture, and one debug line says why.
TEST_F(ManagerCommandsTest, AutoPreviewDrawsWhereTheHostCanAndKeepsTheDefaultPictureWhereTheHostLacksIt) {
    struct Case {
        const char* what;
        KVTessaModelManager::HostOperationLookup lookup; // null: the process's symbols
        const char* extension;
        bool saysWhy;
    };
    const Case cases[] = {
        {"a host with the operation", nullptr, ".jpg", false},
        {"a host without it", [](const char*) -> void* { return nullptr; }, ".png", true},
    };
    Open(adding);
    // Drawing a preview depends on this setting, which therefore has to be on before the command
    // runs.
    ASSERT_TRUE(KVTessaModelManager::WriteConfigText(kPreviewSection, kAutoPreviewKey, "1"));
    const int classId = Class({"Boxes"});
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new key in each round, because a key that an item already has is refused as a
        // duplicate.
        addedKey = "AutoPreview" + std::to_string(++n);
        std::string debug;
        auto previousSink = Platform::SetDebugOutputSink([&](std::string_view text) { debug += text; });
        auto previousLookup = KVTessaModelManager::SetHostOperationLookup(c.lookup);
        const Sandbox::LibraryCommandOutcome outcome = host.Library().RunClassCommand(classId, "添加模型");
        // The lookup and the sink are restored before the first ASSERT. A failed ASSERT leaves the
        // function at once, and the sink would then still refer to the local `debug`.
        KVTessaModelManager::SetHostOperationLookup(previousLookup);
        Platform::SetDebugOutputSink(previousSink);

        ASSERT_TRUE(outcome.result);
        ASSERT_EQ(outcome.createdItems.size(), 1u)
            << (outcome.problems.empty() ? debug : outcome.problems[0]);
        Sandbox::ItemRecord item;
        ASSERT_TRUE(Ws().Items().GetItem(outcome.createdItems[0], item));
        // The extension tells which picture was used: .jpg for the drawn one, .png for the
        // default.
        EXPECT_EQ(item.picture, addedKey + c.extension);
        const std::string line =
            "ModelManager 自动生成预览图: 主程序没有KVTessaAPP_RenderModelPicture, 用默认预览图\n";
        EXPECT_EQ(debug.find(line) != std::string::npos, c.saysWhy) << debug;
        if (c.saysWhy) {
            // The first and the last place found are the same, so the line occurs once.
            EXPECT_EQ(debug.find(line), debug.rfind(line)) << "one line: " << debug;
            // Compares the stored bytes with the default picture, as the name alone would not show
            // what was uploaded.
            ASSERT_TRUE(Ws().Items().CopyPicture(item.id, folder + "/uploaded.png", nullptr));
            EXPECT_EQ(Read(folder + "/uploaded.png"), Read(KVTessaModelManager::GetDefaultPreviewPicture()));
        }
    }
}

// Keys name files, and on the original platform file names match without regard to case: a new key
// that differs from an item's only in case is that item's, and is refused before anything is copied.
TEST_F(ManagerCommandsTest, AddingAModelRefusesAKeyThatDiffersFromAnItemsOnlyInCase) {
    const std::string held = "{6B445EAC-8BD0-4984-B1A4-B671B4606218}";
    struct Case {
        const char* what;
        std::string key;
        bool refused;
    };
    // The last key differs in its final digit, not in case, and has to be accepted: 9 instead of
    // 8.
    const Case cases[] = {
        {"the same key", held, true},
        {"in lower case", "{6b445eac-8bd0-4984-b1a4-b671b4606218}", true},
        {"one letter's case", "{6B445EAC-8BD0-4984-B1A4-b671B4606218}", true},
        {"another key", "{6B445EAC-8BD0-4984-B1A4-B671B4606219}", false},
    };
    const int boxes = Class({"Boxes"});
    Item(boxes, "Old crate", "20190412;1;" + held + ";" + held + ";0;0;0;0;1", glb);
    Open(adding);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        addedKey = c.key;
        // Drops the messages of the round before, so the count below belongs to this key.
        ui.Clear();
        // An answer is queued only where the duplicate message is expected.
        if (c.refused)
            ui.AnswerMessageBox(Platform::IDOK);
        const std::size_t before = Ws().Items().AllItems().size();
        const Sandbox::LibraryCommandOutcome outcome = host.Library().RunClassCommand(boxes, "添加模型");
        EXPECT_EQ(outcome.result, !c.refused);
        EXPECT_EQ(Ws().Items().AllItems().size(), before + (c.refused ? 0 : 1));
        // AddCrate has put the model into the library folder before the keys are compared, so the
        // preview file is what shows whether the command went on. The old item was added without a
        // picture, so a file found here comes from this test's own runs.
        EXPECT_EQ(Platform::PathExists(KVTessaModelManager::GetLibraryPreviewFolder() + "/" + c.key + ".png"),
                  !c.refused);
        if (c.refused) {
            ASSERT_EQ(ui.MessageBoxes().size(), 1u);
            // The message names the item that already holds the key, as its class path and its
            // name.
            EXPECT_EQ(ui.MessageBoxes()[0].text, "导入元素和元素<Boxes-Old crate>重复，导入取消！");
        } else {
            EXPECT_TRUE(ui.MessageBoxes().empty());
        }
    }
}

} // namespace
