// The commit dialog: the checks before anything is sent, the origin correction, the start against
// the sandbox's worker, the polls of a scripted server (log order, progress, retried polls, failure),
// the usage report, and a close while the server works.
#include "PanelHostFixture.h"

#include "commit/CommitAccess.h"
#include "commit/DlgToLib.h"
#include "platform/UserActions.h"

#include <ctime>
#include <deque>
#include <functional>
#include <set>

namespace {

using namespace Platform;
using KVTessaResourceManager::CommitModelEntry;
using KVTessaResourceManager::CommitRequest;

// A server whose answers to the polls are scripted; it remembers what it was asked.
class ScriptedServer : public KVTessaResourceManager::WebAPI {
public:
    // The defaults describe a successful poll of a commit that still runs. In the scripts below,
    // state 1 keeps the commit running, 0 ends it as completed and 2 ends it as failed. `ok` false
    // stands for a poll that fails altogether, whose other fields are then not handed out.
    struct Answer {
        bool ok = true;
        double progress = 0;
        std::vector<std::string> lines;
        int state = 1;
        std::string status;
    };

    // Records the request and its entries before answering, so a test can inspect them even when
    // the start is refused. `startError` decides the answer: 0 accepts, while any other value is
    // handed back as the error code together with `startErrorText`.
    bool StartCommit(const CommitRequest& request, const std::vector<CommitModelEntry>& models,
                     int& errorCode, std::string& errorText) override {
        requests.push_back(request);
        entries = models;
        errorCode = startError;
        errorText = startErrorText;
        return startError == 0;
    }
    bool GetLoginInfo(KVTessaResourceManager::LoginInfo&) override { return false; }
    bool QueryLayers(const std::string&, const std::string&, std::vector<std::string>&) override {
        return false;
    }
    // Notes the line number and the task before it looks at the script, so failed polls count in
    // `askedFrom` too. On a false return the output arguments keep whatever the caller put in
    // them.
    bool QueryCommitProgress(std::string taskId, int fromLine, double& progress,
                             std::vector<std::string>& newLines, int& state,
                             std::string& statusText) override {
        askedFrom.push_back(fromLine);
        askedTasks.insert(taskId);
        // An exhausted script answers like a failed poll, so a script that must end the dialog
        // needs an answer whose state is not 1.
        if (answers.empty())
            return false;
        Answer answer = answers.front();
        // An answer is used up by one poll, except the last one while `holdLast` is set. With two
        // answers and `holdLast`, the first poll removes the first answer and later polls get the
        // second repeatedly, until the test assigns a new script.
        if (answers.size() > 1 || holdLast == false)
            answers.pop_front();
        // The failed answer has already been taken off the script, so the retry gets the next one.
        if (!answer.ok)
            return false;
        progress = answer.progress;
        newLines = answer.lines;
        state = answer.state;
        statusText = answer.status;
        return true;
    }
    bool DeleteObjects(const std::string&, const std::vector<int>&, int&, std::string&) override {
        return false;
    }

    // Tests may replace the whole script from a dialog step between two polls; the next poll reads
    // the front of the new one.
    std::deque<Answer> answers;
    bool holdLast = false; // the last answer is given again and again
    int startError = 0;
    std::string startErrorText;
    std::vector<CommitRequest> requests;
    std::vector<CommitModelEntry> entries;
    // One element per poll, failed ones included, so its size serves as the poll count that
    // `RunCommit` and several tests wait for.
    std::vector<int> askedFrom;
    // A set, so that a size of 1 shows that the polls of a commit asked for one and the same task.
    std::set<std::string> askedTasks;
};

// Sees the commit dialog's bar as each message box appears, as the user does behind the box; the
// fixture's backend then answers the box.
class BarAtEachBox : public IUiBackend {
public:
    // Values copied at the moment of the box. The dialog resets its bar after the outcome box, so
    // reading the control once the dialog has returned would be too late.
    struct Seen {
        std::string text;
        int position = 0;
        std::string barText;
        RgbaImage painted;
    };

    // Installs itself on construction and keeps the backend it displaced, which the destructor
    // puts back. The wrapped backend is held by reference and must outlive this object, so a test
    // declares this one as a local beside the fixture's `ui`.
    explicit BarAtEachBox(IUiBackend& answers) : answers(answers), previous(SetUiBackend(this)) {}
    ~BarAtEachBox() override { SetUiBackend(previous); }

    int ShowMessageBox(const MessageBoxRequest& request) override {
        // The bar is sampled before the box is answered, because the answer lets the dialog
        // continue and change it. Boxes that appear while `bar` is null are passed on without a
        // record, which shifts the indices in `seen`.
        if (bar)
            seen.push_back({request.text, bar->GetPos(), bar->BarText(), bar->Render().Rasterise()});
        return answers.ShowMessageBox(request);
    }
    bool ShowFileDialog(const FileDialogRequest& request, std::string& path) override {
        return answers.ShowFileDialog(request, path);
    }
    bool ShowFolderDialog(const FolderDialogRequest& request, std::string& path) override {
        return answers.ShowFolderDialog(request, path);
    }
    bool OnModalIdle(CDialog& dialog) override { return answers.OnModalIdle(dialog); }
    void OnDialogStuck(CDialog& dialog, const std::string& reason) override {
        answers.OnDialogStuck(dialog, reason);
    }

    // Points at a control of the running dialog and owns nothing. A test sets it from within a
    // dialog step and clears it after `Run`, whose local dialog is gone by then.
    CMyProgress* bar = nullptr;
    std::vector<Seen> seen;

private:
    IUiBackend& answers;
    IUiBackend* previous;
};

// Runs real commit dialogs through their modal loop and acts in them from callbacks. `Run` is the
// general form and leaves the choice of server to the step; `RunCommit` builds on it for tests
// that act only after the scripted server has been polled a given number of times. Message boxes
// must have their answers queued before the dialog runs, in the order in which they will appear.
class CommitDialog : public PanelHostTest {
protected:
    // Runs the dialog; `step` acts in it each time the modal loop waits, until it answers true.
    int Run(KVTessaResourceManager::UsageCounters* counters, std::function<bool(CDlgToLib&, int)> step) {
        // Counts the waits from 0, so a step can tell its first call, usually the one that clicks
        // commit, from later ones. A second dialog opened inside a step shares this counter.
        int calls = 0;
        // The step is registered by template id, not by dialog object. A nested commit dialog
        // therefore reaches the same step, which has to compare addresses to tell the two apart.
        ui.AnswerDialog(CDlgToLib::kTemplateId,
                        [&](CDialog& dialog) { return step(static_cast<CDlgToLib&>(dialog), calls++); });
        // Declared before the dialog so that the resource switch is in place when the dialog is
        // built and is undone only after the dialog is destroyed.
        KVTessaModelManager::CResourceSwitch resources;
        CDlgToLib dialog(counters, nullptr);
        return dialog.DoModal();
    }
    // Runs the dialog: its first wait starts a commit against the scripted server; once the server
    // has been polled `polls` times, `act` runs at each wait until it answers true.
    int RunCommit(std::size_t polls, std::function<bool(CDlgToLib&)> act) {
        // The captured references stay valid because `DoModal` returns before `RunCommit` does.
        return Run(nullptr, [&, polls](CDlgToLib& dialog, int call) {
            if (call == 0) {
                // The server must be swapped in before the click, as the click already starts the
                // commit.
                dialog.webApi = &server;
                ClickCommit(dialog);
                return false;
            }
            // The poll count is the server's total, not that of this run: a test that runs several
            // commits has to clear `askedFrom` in between, or `act` would run before the new
            // commit was polled.
            return server.askedFrom.size() >= polls && act(dialog);
        });
    }
    // Passes on the result of the click, so a step can return it directly: a click that was
    // carried out also tells the modal loop that the step has finished.
    static bool ClickCommit(CDlgToLib& dialog) { return User::Click(*dialog.GetDlgItem(CDlgToLib::kCommit)); }
    static std::string Log(CDlgToLib& dialog) { return dialog.GetDlgItemText(CDlgToLib::kLog); }
    static CMyProgress& Bar(CDlgToLib& dialog) {
        return *dialog.GetControl<CMyProgress>(CDlgToLib::kProgress);
    }

    // The texts in the order in which the boxes appeared, so one comparison checks content, order
    // and number together.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : ui.MessageBoxes())
            texts.push_back(box.text);
        return texts;
    }
    std::vector<Sandbox::EventRecord> Events(const std::string& name) {
        std::vector<Sandbox::EventRecord> all, named;
        std::string error;
        // A failed read is reported without leaving the function, since the fatal assertions of
        // GoogleTest cannot be used in a function that returns a value.
        EXPECT_TRUE(host.Events(all, &error)) << error;
        for (const auto& event : all)
            if (event.name == name)
                named.push_back(event);
        return named;
    }

    // The keys of the one usage report, sorted.
    std::vector<std::string> ReportKeys() {
        auto events = Events("ModelManager");
        std::vector<std::string> keys;
        // Both a missing and a doubled report fail the test here, and the early return keeps
        // `events[0]` from being read on an empty list.
        if (events.size() != 1) {
            ADD_FAILURE() << events.size() << " usage reports";
            return keys;
        }
        for (const auto& [key, value] : events[0].properties)
            keys.push_back(key);
        std::sort(keys.begin(), keys.end());
        return keys;
    }

    // GoogleTest builds a new fixture for each test, so script and records start empty. As a
    // member it outlives the dialogs run by the test, which hold only a pointer to it.
    ScriptedServer server;
};

// This test leaves `webApi` as the dialog set it, so the commit goes through the sandbox's worker
// and the stored objects can be checked at the host. The layers are placed in an order that
// differs from the expected one, so the layer question has to sort them.
TEST_F(CommitDialog, CommitsEveryPlacedModelThroughTheWorkerAndClearsTheEditor) {
    Place({0, 0, 0}, "默认层");
    Place({10, 5, 0}, "道路");
    Place({-10, 5, 0}, "水系");
    // The counters of the library window the fixture opened.
    KVTessaResourceManager::UsageCounters& counters = KVTessaModelManager::currentManagerInterface->counters;
    // These four values come back in the usage report as datatype, editcount, elecount and
    // laytype. They are written into the counters of the current library interface itself, because
    // a copy would not show that the dialog reads the live ones.
    counters = {"设施", 4, 2, "单点插入"};
    // The text given with an answer need not be the whole box text: the real question continues
    // with the list of layers, which is compared in full further down.
    ui.AnswerMessageBox(IDOK, "这是入库数据所在图层");
    ui.AnswerMessageBox(IDOK, "入库已经完成!");
    const int result = Run(&counters, [](CDlgToLib& dialog, int) {
        EXPECT_EQ(dialog.GetDlgItemText(CDlgToLib::kUserName), "sandbox");
        EXPECT_EQ(dialog.GetDlgItemText(CDlgToLib::kServer), "sandbox scene library");
        User::TypeText(*dialog.GetControl<CEdit>(CDlgToLib::kDescription), "两个模型");
        // Answering true on the first wait ends the step's part. The dialog then polls on by
        // itself and closes with IDOK once the commit has completed.
        return ClickCommit(dialog);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"这是入库数据所在图层，是否继续?\n道路\n默认层\n水系\n",
                                                    "入库已经完成!"}))
        << "layers in the order of their CP936 bytes (B5C0, C4AC, CBAE), not of their UTF-8 bytes";
    EXPECT_EQ(ui.MessageBoxes()[0].caption, "入库图层确认");
    EXPECT_EQ(ui.MessageBoxes()[0].icon, unsigned(MB_ICONQUESTION));
    EXPECT_EQ(ui.MessageBoxes()[0].buttons, unsigned(MB_OKCANCEL));
    EXPECT_EQ(ui.MessageBoxes()[1].caption, "OstrelKorvane提示");
    EXPECT_EQ(ui.MessageBoxes()[1].icon, unsigned(MB_ICONINFORMATION));
    EXPECT_TRUE(SceneEditor().placedModels.empty());
    EXPECT_TRUE(host.Instances().empty()) << "the placed instances left the view";

    std::vector<Sandbox::CommittedObject> objects = host.CommittedObjects();
    ASSERT_EQ(objects.size(), 3u);
    std::set<std::string> layers;
    for (const auto& object : objects) {
        // Collected in a set because the order of the stored objects is not part of the check.
        // Three objects and three different paths together show that each layer received exactly
        // one model.
        layers.insert(object.layerPath);
        EXPECT_EQ(object.itemId, itemId);
    }
    EXPECT_EQ(layers, (std::set<std::string>{"模型配景/默认层", "模型配景/道路", "模型配景/水系"}));
    auto events = Events("ModelManager");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].project, "沙盒项目");
    EXPECT_EQ(events[0].code, "SANDBOX");
    // Put into a map so that the comparison covers the complete set of properties but not their
    // order.
    std::map<std::string, std::string> properties(events[0].properties.begin(), events[0].properties.end());
    EXPECT_EQ(properties, (std::map<std::string, std::string>{{"datatype", "设施"},
                                                              {"deviceid", Ws().GetSettings().serverDeviceId},
                                                              {"editcount", "4"},
                                                              {"elecount", "2"},
                                                              {"laytype", "单点插入"},
                                                              {"success", "成功"}}));
}

// One description and whether the length check should let it pass to the layer question.
struct DescriptionCase {
    std::string description;
    bool accepted;
};

// The description travels with "\n" and the user name ("sandbox", 7 bytes) in one slot of fewer
// than 127 CP936 bytes: 59 Chinese characters are 118 bytes, so the slot holds 126.
TEST_F(CommitDialog, DescriptionOfTheSlotMustStayBelow127Bytes) {
    std::string chinese;
    for (int i = 0; i < 59; ++i)
        chinese += "景";
    // One placed model serves both cases, as neither gets as far as sending it. Without it the
    // dialog would complain about an empty scene instead.
    Place({0, 0, 0});
    // The two cases lie on either side of the limit: 118 + 1 + 7 = 126 bytes pass, and one more
    // ASCII letter makes 127, which is refused.
    for (const DescriptionCase& c : {DescriptionCase{chinese, true}, DescriptionCase{chinese + "a", false}}) {
        // Drops the boxes of the previous case, so that the count of one below refers to this case
        // alone.
        ui.Clear();
        // The accepted description leads to the layer question, which is cancelled here to stop
        // short of the server. The refused one gets a plain notice that is confirmed with OK.
        ui.AnswerMessageBox(c.accepted ? IDCANCEL : IDOK);
        Run(nullptr, [&](CDlgToLib& dialog, int) {
            dialog.webApi = &server;
            User::TypeText(*dialog.GetControl<CEdit>(CDlgToLib::kDescription), c.description);
            ClickCommit(dialog);
            // Neither box closes the dialog, so the step has to do it in both cases.
            return User::Click(*dialog.GetDlgItem(IDCANCEL));
        });
        ASSERT_EQ(ui.MessageBoxes().size(), 1u);
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for the beginning of the text.
        EXPECT_EQ(ui.MessageBoxes()[0].text.rfind(
                      c.accepted ? "这是入库数据所在图层" : "入库描述内容应限制在约120个字符之内", 0),
                  0u)
            << ui.MessageBoxes()[0].text;
        EXPECT_EQ(ui.MessageBoxes()[0].icon, unsigned(c.accepted ? MB_ICONQUESTION : MB_ICONINFORMATION));
        EXPECT_TRUE(server.requests.empty()) << "nothing is sent before the layer question is answered OK";
    }
}

// With no model placed, the notice is the single box: the layer question does not appear and no
// request reaches the server.
TEST_F(CommitDialog, NothingToCommitSaysSo) {
    ui.AnswerMessageBox(IDOK);
    Run(nullptr, [&](CDlgToLib& dialog, int) {
        dialog.webApi = &server;
        ClickCommit(dialog);
        return User::Click(*dialog.GetDlgItem(IDCANCEL));
    });
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"没有发现可入库的图形，请检查图面内容"});
    EXPECT_EQ(ui.MessageBoxes()[0].icon, unsigned(MB_ICONINFORMATION));
    EXPECT_TRUE(server.requests.empty());
}

TEST_F(CommitDialog, MatricesAreSentRelativeToTheScenesLocalOrigin) {
    host.SetLocalOrigin({100, 200, 0});
    // Placed at world coordinates with scale 2. Minus the origin (100, 200, 0), the translation to
    // be sent is (5, 10, 3), while the scale in the upper left 3x3 block must not be touched by
    // the shift.
    Place({105, 210, 3}, "默认层", 2);
    std::vector<CommitModelEntry> entries = CDlgToLib::CollectEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE((entries[0].matrix.block<3, 1>(0, 3).isApprox(Eigen::Vector3d(5, 10, 3))));
    EXPECT_TRUE((entries[0].matrix.block<3, 3>(0, 0).isApprox(2 * Eigen::Matrix3d::Identity())));
    EXPECT_EQ(entries[0].itemId, itemId);
    // Without an origin the same placed model yields its world position again. This shows that the
    // origin is subtracted when the entries are collected and not when the model is placed.
    host.ClearLocalOrigin();
    EXPECT_TRUE(
        (CDlgToLib::CollectEntries()[0].matrix.block<3, 1>(0, 3).isApprox(Eigen::Vector3d(105, 210, 3))));
}

TEST_F(CommitDialog, PollsShowTheLogNewestLastFirstRetryAndEndInFailure) {
    Place({0, 0, 0});
    // Four polls: three lines at 45.67 percent, a failed poll, two more lines, and the failure.
    // The second answer tests that one lost poll neither ends the commit nor skips lines.
    server.answers = {{true, 45.67, {"a", "b", "c"}, 1, "正在入库"},
                      {false, 0, {}, 1, ""},
                      {true, 80, {"d", "e"}, 1, "正在入库"},
                      {true, 100, {}, 2, "失败"}};
    ui.AnswerMessageBox(IDOK, "这是入库数据所在图层");
    ui.AnswerMessageBox(IDOK, "入库失败，已经结束!");
    std::vector<std::string> logs;
    // A negative value means that the bar has not been read yet; a real position is 0 or more. It
    // restricts the reading to the first wait after the first poll.
    int barAfterFirst = -1;
    std::string barTextAfterFirst;
    bool commitDisabledWhileRunning = false;
    Run(nullptr, [&](CDlgToLib& dialog, int call) {
        if (call == 0) {
            dialog.webApi = &server;
            // A month of one digit, so that the slot check further down also shows that the date
            // is sent without leading zeros.
            dialog.GetControl<CDateTimeCtrl>(CDlgToLib::kProductionDate)->SetDate(2019, 4, 12);
            EXPECT_TRUE(ClickCommit(dialog));
            // Has to be read straight after the click, while the commit runs; the button is
            // enabled again after the outcome.
            commitDisabledWhileRunning = !dialog.GetDlgItem(CDlgToLib::kCommit)->IsWindowEnabled();
            return false;
        }
        if (server.askedFrom.size() == 1 && barAfterFirst < 0) {
            barAfterFirst = Bar(dialog).GetPos();
            barTextAfterFirst = Bar(dialog).BarText();
        }
        // While the commit state is 1 the step just lets the loop go on. What follows therefore
        // sees the dialog after the outcome box has been answered, with the bar and the button
        // already reset.
        if (dialog.commitState == 1)
            return false;
        logs.push_back(Log(dialog));
        EXPECT_EQ(Bar(dialog).GetPos(), 0);
        EXPECT_EQ(Bar(dialog).GetWindowText(), "");
        EXPECT_TRUE(dialog.GetDlgItem(CDlgToLib::kCommit)->IsWindowEnabled());
        return User::Click(*dialog.GetDlgItem(IDCANCEL));
    });
    EXPECT_TRUE(commitDisabledWhileRunning);
    // The bar counts in tenths of a percent and drops the rest, so 45.67 becomes 456, whereas its
    // text rounds to whole percent and shows 46.
    EXPECT_EQ(barAfterFirst, 456);
    EXPECT_EQ(barTextAfterFirst, "正在入库46% ");
    EXPECT_EQ(server.askedFrom, (std::vector<int>{0, 3, 3, 5}));
    EXPECT_EQ(server.askedTasks.size(), 1u);
    ASSERT_EQ(logs.size(), 1u);
    // Within one poll the lines are reversed, so a, b, c read c, b, a. The next poll's block, e
    // before d, goes after the existing text and not in front of it.
    EXPECT_EQ(logs[0], "c\nb\na\ne\nd\n");
    EXPECT_EQ(ui.MessageBoxes().back().icon, unsigned(MB_ICONERROR));
    EXPECT_EQ(SceneEditor().placedModels.size(), 1u) << "a failed commit keeps every placed model";
    auto events = Events("ModelManager");
    ASSERT_EQ(events.size(), 1u);
    // A failed commit is reported too, and the outcome is the last property of the report.
    EXPECT_EQ(events[0].properties.back(), (std::pair<std::string, std::string>{"success", "失败"}));

    // What was sent: one entry per placed model, and the request's texts.
    ASSERT_EQ(server.requests.size(), 1u);
    const CommitRequest& request = server.requests[0];
    EXPECT_EQ(request.slot[0], "qrl");
    EXPECT_EQ(request.slot[1], "SANDBOX");
    // The description was left empty, so only the line break and the user name remain.
    EXPECT_EQ(request.slot[13], "\nsandbox");
    EXPECT_EQ(request.slot[14], "sandbox");
    // The task id is sent with the request, and the polls must ask for exactly that id; otherwise
    // they would follow a different task.
    EXPECT_EQ(request.slot[15], *server.askedTasks.begin());
    EXPECT_EQ(request.slot[16], "sandbox");
    EXPECT_EQ(request.slot[12], "2019/4/12") << "the date picker's short date";
    EXPECT_EQ(request.slot[17], "http://localhost/webgis/") << "from the installed startup.ini";
    for (int unset = 2; unset <= 11; ++unset)
        EXPECT_EQ(request.slot[unset], "") << unset;
    ASSERT_EQ(server.entries.size(), 1u);
    EXPECT_EQ(server.entries[0].layer, "默认层");
}

// The null counters passed to `Run` must leave out the four counter properties, not send them as
// empty or zero. The layer refresh fails here as well, and the dialog still returns IDOK and
// clears the editor because the commit itself succeeded.
TEST_F(CommitDialog, ReportOfADialogWithoutCountersHoldsDeviceAndOutcomeOnly) {
    Place({0, 0, 0});
    server.answers = {{true, 100, {"完成"}, 0, "完成"}};
    ui.AnswerMessageBox(IDOK, "这是入库数据所在图层");
    ui.AnswerMessageBox(IDOK, "入库已经完成!");
    // The scripted server stored nothing, so the host has no such layer to refresh.
    ui.AnswerMessageBox(IDOK, "更新图层时出错! \n模型配景/默认层\n");
    EXPECT_EQ(Run(nullptr,
                  [&](CDlgToLib& dialog, int) {
                      dialog.webApi = &server;
                      return ClickCommit(dialog);
                  }),
              IDOK);
    EXPECT_EQ(ReportKeys(), (std::vector<std::string>{"deviceid", "success"}));
    EXPECT_EQ(ui.MessageBoxes().back().icon, unsigned(MB_ICONERROR));
    EXPECT_TRUE(SceneEditor().placedModels.empty());
}

// The library window stays usable while the server works; a library opened anew replaces the
// interface that holds the counters, and the framework may delete the old one with its window.
TEST_F(CommitDialog, ReportLeavesOutTheCountersOfAReplacedLibrary) {
    Place({0, 0, 0});
    // The first answer keeps the commit running after the library has been replaced, so the report
    // is made only later, when the pointer given to the dialog no longer belongs to the current
    // interface.
    server.answers = {{true, 10, {}, 1, "正在入库"}, {true, 100, {}, 2, "失败"}};
    KVTessaResourceManager::UsageCounters& counters = KVTessaModelManager::currentManagerInterface->counters;
    counters = {"设施", 4, 2, "单点插入"};
    ui.AnswerMessageBox(IDOK, "这是入库数据所在图层");
    ui.AnswerMessageBox(IDOK, "入库失败，已经结束!");
    Run(&counters, [&](CDlgToLib& dialog, int call) {
        if (call == 0) {
            dialog.webApi = &server;
            ClickCommit(dialog);
            std::string text;
            // Opens the library anew in the middle of the commit. From here on `counters` may
            // refer to a deleted object, so the test does not touch it again and judges by the
            // keys of the report.
            EXPECT_TRUE(
                KVTessaModelManager::ShowManager(nullptr, &KVTessaModelManager::OwnManagerCallbacks(), text));
            return false;
        }
        if (dialog.commitState == 1)
            return false;
        return User::Click(*dialog.GetDlgItem(IDCANCEL));
    });
    EXPECT_EQ(ReportKeys(), (std::vector<std::string>{"deviceid", "success"}));
}

TEST_F(CommitDialog, RefusedStartShowsTheServersCodeAndKeepsEverything) {
    Place({0, 0, 0});
    // Any code other than 0 makes the scripted server refuse the start. The code and the text both
    // have to turn up in the error box.
    server.startError = 5;
    server.startErrorText = "没有模型";
    ui.AnswerMessageBox(IDOK, "这是入库数据所在图层");
    ui.AnswerMessageBox(IDOK);
    Run(nullptr, [&](CDlgToLib& dialog, int) {
        dialog.webApi = &server;
        ClickCommit(dialog);
        // Checked in the same wait as the click: a refused start leaves nothing to poll for, so
        // the button must be usable again at once.
        EXPECT_TRUE(dialog.GetDlgItem(CDlgToLib::kCommit)->IsWindowEnabled());
        return User::Click(*dialog.GetDlgItem(IDCANCEL));
    });
    EXPECT_EQ(ui.MessageBoxes().back().text, "启动服务端入库时发生错误\n错误码:5\n描述:没有模型");
    EXPECT_EQ(ui.MessageBoxes().back().icon, unsigned(MB_ICONERROR));
    EXPECT_EQ(SceneEditor().placedModels.size(), 1u);
    EXPECT_TRUE(server.askedFrom.empty());
}

// Closing while the server works would keep models the server may commit, and a second commit
// would store them twice: the dialog stays until the outcome, then closes by itself.
TEST_F(CommitDialog, CloseWhileTheServerWorksWaitsForTheOutcome) {
    Place({0, 0, 0});
    server.answers = {{true, 10, {"开始"}, 1, "正在入库"}};
    // Holding the last answer keeps the commit running for as long as the test needs, however many
    // polls happen before the close.
    server.holdLast = true;
    ui.AnswerMessageBox(IDOK, "这是入库数据所在图层");
    ui.AnswerMessageBox(IDOK, "入库已经完成!");
    ui.AnswerMessageBox(IDOK, "更新图层时出错!");
    bool stayedOpen = false;
    const int result = RunCommit(2, [&](CDlgToLib& dialog) {
        User::Click(*dialog.GetDlgItem(IDCANCEL));
        stayedOpen = !dialog.IsEnded();
        // Releases the server after the click on close. One more running answer comes first, so
        // the dialog has to survive a further poll before the completion ends it.
        server.holdLast = false;
        server.answers = {{true, 10, {}, 1, "正在入库"}, {true, 100, {"完成"}, 0, "完成"}};
        return true;
    });
    EXPECT_TRUE(stayedOpen);
    // The result is that of the commit, not IDCANCEL, although the user asked to close.
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(SceneEditor().placedModels.empty()) << "the commit completed and the editor was cleared";
}

// The user may insist: a second close leaves at once, without waiting for the server, and the
// models the dialog sent are free to be sent again.
TEST_F(CommitDialog, ASecondCloseWhileTheServerWorksClosesAtOnce) {
    Place({0, 0, 0});
    server.answers = {{true, 10, {"开始"}, 1, "正在入库"}};
    server.holdLast = true;
    ui.AnswerMessageBox(IDOK, "这是入库数据所在图层");
    // Both flags start as false, so the test also fails if the callback is never reached.
    bool openAfterFirst = false, endedAfterSecond = false;
    std::size_t pollsAtSecondClose = 0;
    const int result = RunCommit(2, [&](CDlgToLib& dialog) {
        User::Click(*dialog.GetDlgItem(IDCANCEL));
        openAfterFirst = !dialog.IsEnded();
        User::Click(*dialog.GetDlgItem(IDCANCEL));
        endedAfterSecond = dialog.IsEnded();
        // Taken at the moment of the second close and compared with the count after `Run`, which
        // reveals a poll made in between.
        pollsAtSecondClose = server.askedFrom.size();
        if (!endedAfterSecond) {
            // Ignored: let the server fail so that the dialog ends and the test can report it.
            server.holdLast = false;
            server.answers = {{true, 100, {}, 2, "失败"}};
            ui.AnswerMessageBox(IDOK, "入库失败，已经结束!");
        }
        return true;
    });
    EXPECT_TRUE(openAfterFirst);
    EXPECT_TRUE(endedAfterSecond) << "the second close was ignored";
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(server.askedFrom.size(), pollsAtSecondClose) << "no poll after the dialog left";
    // The outcome is unknown to the dialog, so the model stays in the editor, and it must not
    // remain reserved by the commit that was left behind.
    EXPECT_EQ(SceneEditor().placedModels.size(), 1u);
    EXPECT_EQ(CDlgToLib::CollectEntries().size(), 1u) << "the sent model is free for the next commit";
}

// The note of a close while the server works stands first in the log; the server's next lines go
// after the log's text, each on a line of its own, whether or not lines came before the close.
TEST_F(CommitDialog, TheCloseNoteEndsItsLineBeforeTheServersNextLines) {
    const std::string note = "入库尚未结束, 结束后自动关闭窗口 (再次关闭则立即关闭)";
    struct Case {
        std::vector<std::string> linesBeforeClose;
        // The time differs from run to run and is cut off before the comparison. With its trailing
        // space it takes 4+1+2+1+2+1+8+1 = 20 characters.
        std::string logAfterTheTime; // the log past its first line's time, "yyyy-mm-dd-hh:mm:ss "
    };
    // In the first case the log is empty at the close, so the note has no line end of its own and
    // one must be added before the server's line. In the second the note is put before existing
    // text, joined by "\r\n", and that text already ends in "\n".
    const Case cases[] = {
        {{}, note + "\n第1个模型检查通过\n"},
        {{"开始入库"}, note + "\r\n开始入库\n第1个模型检查通过\n"},
    };
    // Placed once for both cases: each commit ends in failure, which keeps the model and frees it
    // for the next round.
    Place({0, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linesBeforeClose.size());
        // `RunCommit` waits for a total number of polls; with the count of the previous case it
        // would act before this commit had been polled.
        server.askedFrom.clear();
        server.answers = {{true, 10, c.linesBeforeClose, 1, "正在入库"}};
        server.holdLast = true;
        ui.AnswerMessageBox(IDOK, "这是入库数据所在图层");
        ui.AnswerMessageBox(IDOK, "入库失败，已经结束!");
        std::string log;
        bool closed = false;
        const int result = RunCommit(1, [&](CDlgToLib& dialog) {
            // The callback gets no call number, so this flag separates the wait that closes from
            // those that look for the new line.
            if (!closed) {
                User::Click(*dialog.GetDlgItem(IDCANCEL));
                closed = true;
                // The new line is given once and is followed by an empty answer that is held.
                // Holding the first one instead would add the same line at every poll.
                server.answers = {{true, 20, {"第1个模型检查通过"}, 1, "正在入库"},
                                  {true, 20, {}, 1, "正在入库"}};
                return false;
            }
            // `receivedLines` counts the server's lines without the note, so the test waits for 0
            // + 1 in the first case and 1 + 1 in the second.
            if (dialog.receivedLines < static_cast<int>(c.linesBeforeClose.size()) + 1)
                return false;
            log = Log(dialog);
            server.holdLast = false;
            // The failure ends the commit, and since a close was already requested the dialog then
            // leaves by itself with IDCANCEL.
            server.answers = {{true, 100, {}, 2, "失败"}};
            return true;
        });
        EXPECT_EQ(result, IDCANCEL) << "the failure ends the dialog the user asked to close";
        // Stops the test on a log that is too short, where `substr` could throw.
        ASSERT_GT(log.size(), 20u);
        EXPECT_EQ(log.substr(20), c.logAfterTheTime);
    }
}

// The last answer finishes the commit without a running progress: the bar stands at its end, and
// is painted so, while the outcome is shown, and only then is reset with the dialog's close.
TEST_F(CommitDialog, TheBarStandsAtItsEndWhileTheOutcomeIsShown) {
    Place({0, 0, 0});
    server.answers = {{true, 60, {"第1个模型检查通过"}, 1, "正在入库"}, {true, 100, {"完成"}, 0, "完成"}};
    ui.AnswerMessageBox(IDOK, "这是入库数据所在图层");
    ui.AnswerMessageBox(IDOK, "入库已经完成!");
    ui.AnswerMessageBox(IDOK, "更新图层时出错!");
    BarAtEachBox watch(ui);
    EXPECT_EQ(Run(nullptr,
                  [&](CDlgToLib& dialog, int) {
                      dialog.webApi = &server;
                      // Set before the click, so that the layer question becomes `seen[0]` and the
                      // outcome box `seen[1]`.
                      watch.bar = &Bar(dialog);
                      return ClickCommit(dialog);
                  }),
              IDOK);
    watch.bar = nullptr;
    ASSERT_GE(watch.seen.size(), 2u);
    const BarAtEachBox::Seen& outcome = watch.seen[1];
    ASSERT_EQ(outcome.text, "入库已经完成!");
    // The end of the bar's range, 100 percent in tenths. A bar left at the last running answer
    // would stand at 600.
    EXPECT_EQ(outcome.position, 1000);
    EXPECT_EQ(outcome.barText, "完成100% ");
    // Filled to the inner edge at the right: the last column inside the sunken edge is the bar's.
    const int right = outcome.painted.width - 3, middle = outcome.painted.height / 2;
    ASSERT_GT(right, 2);
    EXPECT_EQ(outcome.painted.PixelAt(right, middle - 1), CMyProgress().barColor);
}

// A commit opened from the library leaves the panels and the view usable while the server works:
// the commit takes out exactly the models it sent, and a second commit dialog meanwhile sends
// none of them again.
TEST_F(CommitDialog, CommitRemovesExactlyWhatItSentAndNeverSendsItTwice) {
    const Platform::GUID sent = Place({0, 0, 0});
    // The model is selected before it is sent, so that the empty selection at the end is an effect
    // of the commit.
    Select({sent});
    server.answers = {{true, 10, {}, 1, "正在入库"}};
    server.holdLast = true;
    ui.AnswerMessageBox(IDOK, "这是入库数据所在图层");
    // This answer belongs to the second dialog. Its place in the queue follows the events: the
    // first layer question, the second dialog's notice, then the outcome of the first commit.
    ui.AnswerMessageBox(IDOK, "没有发现可入库的图形");
    ui.AnswerMessageBox(IDOK, "入库已经完成!");
    ui.AnswerMessageBox(IDOK, "更新图层时出错!");
    CDlgToLib* first = nullptr;
    Platform::GUID later;
    std::vector<CommitModelEntry> collectedWhileRunning;
    const int result = Run(nullptr, [&](CDlgToLib& dialog, int call) {
        if (call == 0) {
            // Both dialogs call this step, and the address kept here tells them apart. The second
            // dialog's calls carry on the shared count and so do not enter this branch again.
            first = &dialog;
            dialog.webApi = &server;
            ClickCommit(dialog);
            return false;
        }
        if (&dialog != first) {
            // The second dialog, opened while the first one's commit runs.
            dialog.webApi = &server;
            ClickCommit(dialog);
            User::Click(*dialog.GetDlgItem(IDCANCEL));
            return false;
        }
        // Waits until the commit has been polled twice. A `later` that is no longer the default
        // GUID means that the part below has already run.
        if (server.askedFrom.size() < 2 || later != Platform::GUID())
            return false;
        KVTessaModelManager::CResourceSwitch resources;
        CDlgToLib second(nullptr, nullptr);
        // Runs a nested modal loop inside the first dialog's step and returns once the second
        // dialog has been closed.
        second.DoModal();
        // Another layer than the sent model's, so the entry collected next can be recognised by
        // its layer.
        later = Place({20, 0, 0}, "道路");
        // Puts a step on the undo stack while the commit runs; otherwise the empty stack at the
        // end would prove nothing.
        SceneEditor().pushUndo("单点插入");
        collectedWhileRunning = CDlgToLib::CollectEntries();
        // Lets the first commit complete only now, after the entries have been collected while it
        // was still running.
        server.holdLast = false;
        server.answers = {{true, 100, {"完成"}, 0, "完成"}};
        return true;
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(server.requests.size(), 1u) << "the second dialog sent nothing";
    ASSERT_EQ(collectedWhileRunning.size(), 1u);
    EXPECT_EQ(collectedWhileRunning[0].layer, "道路") << "only the model placed after the start is free";

    const CListener& editor = SceneEditor();
    EXPECT_FALSE(editor.placedModels.contains(sent));
    ASSERT_TRUE(editor.placedModels.contains(later)) << "a model placed while the server worked stays";
    EXPECT_EQ(host.Instances().size(), 1u);
    EXPECT_TRUE(editor.selection.empty());
    EXPECT_TRUE(editor.undoStack.empty()) << "no undo step may bring the committed model back";
    // The remaining model is free for the next commit.
    ASSERT_EQ(CDlgToLib::CollectEntries().size(), 1u);
}

TEST_F(CommitDialog, EditPanelShownBesideALibraryCommitLetsTheCommittedSelectionGo) {
    const Platform::GUID id = Place({0, 0, 0});
    Select({id});
    auto* panel = showEditPanel(nullptr, nullptr);
    ASSERT_NE(panel, nullptr);
    // The button has to be enabled beforehand, or finding it disabled after the commit would not
    // show that the panel had followed the change of selection.
    ASSERT_TRUE(panel->GetDlgItem(kDeleteSelected)->IsWindowEnabled());
    server.answers = {{true, 100, {"完成"}, 0, "完成"}};
    ui.AnswerMessageBox(IDOK, "这是入库数据所在图层");
    ui.AnswerMessageBox(IDOK, "入库已经完成!");
    ui.AnswerMessageBox(IDOK, "更新图层时出错!");
    // `ShowCommitDialog` creates the dialog itself, so `Run` does not fit here; the step is
    // registered directly and brings in the scripted server.
    ui.AnswerDialog(CDlgToLib::kTemplateId, [&](CDialog& dialog) {
        auto& commit = static_cast<CDlgToLib&>(dialog);
        commit.webApi = &server;
        return ClickCommit(commit);
    });
    ShowCommitDialog(nullptr, nullptr);
    EXPECT_TRUE(SceneEditor().selection.empty());
    EXPECT_FALSE(panel->GetDlgItem(kDeleteSelected)->IsWindowEnabled());
    EXPECT_FALSE(panel->GetDlgItem(kMoveHorizontal)->IsWindowEnabled());
}

TEST_F(CommitDialog, AFailedCommitLetsItsModelsBeSentAgain) {
    Place({0, 0, 0});
    server.answers = {{true, 100, {}, 2, "失败"}};
    ui.AnswerMessageBox(IDOK, "这是入库数据所在图层");
    ui.AnswerMessageBox(IDOK, "入库失败，已经结束!");
    Run(nullptr, [&](CDlgToLib& dialog, int call) {
        if (call == 0) {
            dialog.webApi = &server;
            ClickCommit(dialog);
            // Called while the commit runs: a sent model is reserved as soon as the start has
            // succeeded, and the collection for another commit passes over it.
            EXPECT_TRUE(CDlgToLib::CollectEntries().empty()) << "the running commit holds the model";
            return false;
        }
        if (dialog.commitState == 1)
            return false;
        // The failure releases the reservation before the dialog closes, so the user could commit
        // again from the same dialog.
        EXPECT_EQ(CDlgToLib::CollectEntries().size(), 1u);
        return User::Click(*dialog.GetDlgItem(IDCANCEL));
    });
    EXPECT_EQ(SceneEditor().placedModels.size(), 1u);
}

TEST_F(CommitDialog, MissingLoginIsShownAndLeavesTheFieldsEmpty) {
    // Must be set before the dialog opens, because the fields are already filled, or left empty,
    // when the step first sees them.
    Ws().GetSettings().login.loggedIn = false;
    ui.AnswerMessageBox(IDOK);
    Run(nullptr, [](CDlgToLib& dialog, int) {
        EXPECT_EQ(dialog.GetDlgItemText(CDlgToLib::kUserName), "");
        EXPECT_EQ(dialog.GetDlgItemText(CDlgToLib::kServer), "");
        EXPECT_EQ(dialog.GetDlgItemText(CDlgToLib::kProjectName), "");
        return User::Click(*dialog.GetDlgItem(IDCANCEL));
    });
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"获取登录信息失败!"});
    EXPECT_EQ(ui.MessageBoxes()[0].caption, "OstrelKorvane提示");
    EXPECT_EQ(ui.MessageBoxes()[0].icon, unsigned(MB_ICONERROR));
}

TEST_F(CommitDialog, LogLinesStandNewestFirstWithTheirTime) {
    Run(nullptr, [](CDlgToLib& dialog, int) {
        // An empty line adds nothing, not even a time.
        dialog.AddLogLine("");
        EXPECT_EQ(Log(dialog), "");
        // The marker "<Return>" becomes a line break within the entry, and the second part gets no
        // time of its own.
        dialog.AddLogLine("一<Return>二");
        dialog.AddLogLine("三");
        // The newer entry takes 20 characters of time, 3 UTF-8 bytes of text and 2 of line break.
        // The older one therefore begins at 25, and its text after another 20.
        const std::string log = Log(dialog);
        // "yyyy-mm-dd-hh:mm:ss " before each line; the newer line first.
        EXPECT_EQ(log.substr(20, 3 + 2), "三\r\n");
        EXPECT_EQ(log.substr(25 + 20), "一\r\n二");
        EXPECT_EQ(log[4], '-');
        EXPECT_EQ(log[13], ':');
        return User::Click(*dialog.GetDlgItem(IDCANCEL));
    });
}

TEST_F(CommitDialog, OpensWithTheLoginReadOnlyAndTodaysDate) {
    Run(nullptr, [](CDlgToLib& dialog, int) {
        EXPECT_EQ(dialog.GetWindowText(), "模型入库");
        for (int id : {CDlgToLib::kServer, CDlgToLib::kUserName, CDlgToLib::kProjectName}) {
            EXPECT_TRUE(dialog.GetControl<CEdit>(id)->IsReadOnly()) << id;
            // Typing into a read-only field must be refused, which checks the behaviour in
            // addition to the style flag.
            EXPECT_FALSE(User::TypeText(*dialog.GetControl<CEdit>(id), "x")) << id;
        }
        EXPECT_EQ(dialog.GetDlgItemText(CDlgToLib::kProjectName), "沙盒项目");
        EXPECT_TRUE(dialog.GetControl<CEdit>(CDlgToLib::kDescription)->IsMultiLine());
        EXPECT_TRUE(dialog.GetControl<CEdit>(CDlgToLib::kLog)->IsMultiLine());
        EXPECT_FALSE(dialog.GetDlgItem(CDlgToLib::kConnectionTest)->IsWindowVisible());
        auto* date = dialog.GetControl<CDateTimeCtrl>(CDlgToLib::kProductionDate);
        EXPECT_TRUE(date->IsRightAligned());
        std::time_t now = std::time(nullptr);
        std::tm local{};
        // `tm_year` counts from 1900 and `tm_mon` from 0, hence the offsets in the comparisons
        // below.
        localtime_r(&now, &local);
        int year = 0, month = 0, day = 0;
        date->GetDate(year, month, day);
        EXPECT_EQ(year, local.tm_year + 1900);
        EXPECT_EQ(month, local.tm_mon + 1);
        // The cast shows that the control made from the template is the dialog's own bar class,
        // which the other tests rely on when they read its text.
        EXPECT_NE(dynamic_cast<CMyProgress*>(dialog.GetDlgItem(CDlgToLib::kProgress)), nullptr);
        EXPECT_EQ(dialog.GetDlgItem(IDCANCEL)->GetWindowText(), "关闭");
        return User::Click(*dialog.GetDlgItem(IDCANCEL));
    });
}

} // namespace
