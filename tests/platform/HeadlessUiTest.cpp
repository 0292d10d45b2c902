// The headless backend: scripted answers, the record of every box and dialog, loud failures.
#include "UiFixture.h"

#include "platform/CommonDialogs.h"
#include "platform/WinApp.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace Platform;

TEST_F(UiTest, MessageBoxesAreAnsweredInOrderAndRecorded) {
    // The owner is a real window so that it has a handle, which the record must repeat.
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, "#32770", "panel", WS_POPUP, Rect{}, nullptr));
    // The second argument is text that the box must contain. The next answer has none and fits
    // whatever box comes.
    ui.AnswerMessageBox(IDCANCEL, "删除后无法恢复");
    ui.AnswerMessageBox(IDOK);
    EXPECT_EQ(MessageBox(&owner, "删除后无法恢复，是否删除所选模型？", "OstrelKorvane提示",
                         MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2),
              IDCANCEL);
    EXPECT_EQ(MessageBox(nullptr, "入库已经完成!", "OstrelKorvane提示", MB_OK | MB_ICONINFORMATION), IDOK);

    ASSERT_EQ(ui.MessageBoxes().size(), 2u);
    const RecordedMessageBox& first = ui.MessageBoxes()[0];
    EXPECT_EQ(first.owner, owner.GetSafeHwnd());
    EXPECT_EQ(first.caption, "OstrelKorvane提示");
    // The caller passes one combined type value; the record takes it apart into icon, buttons and
    // default button.
    EXPECT_EQ(first.icon, unsigned(MB_ICONQUESTION));
    EXPECT_EQ(first.buttons, unsigned(MB_OKCANCEL));
    // MB_DEFBUTTON2 picks the second button, which is Cancel in an OK and Cancel box.
    EXPECT_EQ(first.defaultButton, IDCANCEL);
    EXPECT_TRUE(first.answered);
    EXPECT_EQ(ui.MessageBoxes()[1].owner, nullptr);
    EXPECT_EQ(ui.MessageBoxes()[1].icon, unsigned(MB_ICONINFORMATION));
    EXPECT_TRUE(failures.empty());
}

TEST_F(UiTest, UnansweredOrUnexpectedBoxesFailWithTheSafestAnswer) {
    // The fallback is the answer that agrees to nothing: Cancel where there is such a button, No
    // for a yes-or-no box, and OK where no other button exists.
    struct Case {
        unsigned type;
        int answer;
    } cases[] = {{MB_OK, IDOK}, {MB_OKCANCEL, IDCANCEL}, {MB_YESNO, IDNO}, {MB_YESNOCANCEL, IDCANCEL}};
    for (const Case& c : cases) {
        // Emptied in each round so that the count below belongs to this box alone.
        failures.clear();
        EXPECT_EQ(MessageBox(nullptr, "没有权限！", "OstrelKorvane提示", c.type), c.answer);
        ASSERT_EQ(failures.size(), 1u);
        // The reason quotes the text of the box, so a failing script shows which box it did not
        // expect.
        EXPECT_NE(failures[0].find("没有权限！"), std::string::npos);
        EXPECT_FALSE(ui.MessageBoxes().back().answered);
    }
    failures.clear();
    ui.AnswerMessageBox(IDOK, "入库已经完成");
    // The scripted text does not occur in this box, so the waiting OK is not used: the box gets
    // Cancel and a failure is reported.
    EXPECT_EQ(MessageBox(nullptr, "入库失败，已经结束!", "OstrelKorvane提示", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(failures.size(), 1u);

    // Acknowledging plain boxes is a choice of the script; questions still need answers.
    failures.clear();
    ui.SetAutoAcknowledge(true);
    EXPECT_EQ(MessageBox(nullptr, "已经没有内容可以回退!", "OstrelKorvane提示", MB_OK), IDOK);
    EXPECT_TRUE(failures.empty());
    // This box has a Cancel button, so it counts as a question, and automatic acknowledgement does
    // not cover it.
    MessageBox(nullptr, "这是入库数据所在图层，是否继续?", "入库图层确认", MB_OKCANCEL);
    EXPECT_EQ(failures.size(), 1u);
}

TEST_F(UiTest, ApplicationMessageBoxCarriesTheProgramTitle) {
    SetApplicationTitle("KVTessa");
    ui.AnswerMessageBox(IDOK);
    AfxMessageBox("出错提示：存储数据版本和程序版本不一致<20200101-20190412>!");
    EXPECT_EQ(ui.MessageBoxes().at(0).caption, "KVTessa");
    EXPECT_EQ(ui.MessageBoxes().at(0).buttons, unsigned(MB_OK));
    // The title belongs to the application and the fixture does not reset it, so the test puts it
    // back itself.
    SetApplicationTitle({});
}

TEST_F(UiTest, CommonDialogsTakeScriptedPaths) {
    // The process id in the name keeps test programs that run at the same time out of each other's
    // folder.
    auto folder = std::filesystem::temp_directory_path() / ("kvheadless-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::string existing = (folder / "layout.json").string();
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before a dialog looks for it.
    std::ofstream(existing) << "{}";

    // File and folder dialogs draw from one queue in the order they are shown. These four answers
    // go to open, save, browse and the second open.
    ui.AnswerFileDialog(existing);
    ui.CancelCommonDialog();
    ui.AnswerFolderDialog(folder.string());
    ui.AnswerFileDialog((folder / "missing.json").string());

    // OFN_FILEMUSTEXIST is what makes the missing path fail when this same dialog is shown again
    // below.
    CFileDialog open(true, "json", "", OFN_FILEMUSTEXIST, "导出文件(*.json)|*.json||");
    open.SetTitle("请选择导入文件");
    EXPECT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.GetPathName(), existing);
    CFileDialog save(false, "json", "导出的模型配置信息", OFN_OVERWRITEPROMPT, "导出文件(*.json)|*.json||");
    EXPECT_EQ(save.DoModal(), IDCANCEL);
    std::string chosen;
    EXPECT_TRUE(
        BrowseForFolder(nullptr, "\n请选择模型目录：", BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE, chosen));
    EXPECT_EQ(chosen, folder.string());
    EXPECT_TRUE(failures.empty());

    // A file that must exist and does not is the script's mistake, reported, never accepted.
    EXPECT_EQ(open.DoModal(), IDCANCEL);
    EXPECT_EQ(failures.size(), 1u);
    // Nothing left to answer.
    EXPECT_FALSE(BrowseForFolder(nullptr, "again", 0, chosen));
    EXPECT_EQ(failures.size(), 2u);

    // Dialogs that failed are recorded too: open, save, browse, the second open and the unanswered
    // browse make five.
    ASSERT_EQ(ui.CommonDialogs().size(), 5u);
    EXPECT_EQ(ui.CommonDialogs()[0].file.title, "请选择导入文件");
    // The record of the save dialog. It is kept although the dialog was cancelled, together with
    // the name it proposed.
    EXPECT_FALSE(ui.CommonDialogs()[1].file.open);
    EXPECT_EQ(ui.CommonDialogs()[1].file.initialName, "导出的模型配置信息");
    EXPECT_TRUE(ui.CommonDialogs()[2].folder);
    EXPECT_EQ(ui.CommonDialogs()[2].browse.title, "\n请选择模型目录：");
    std::filesystem::remove_all(folder);
}

} // namespace
