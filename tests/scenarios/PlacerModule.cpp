// A small model-library module for the scenario tests: it exports the same two entry points as the
// real module and uses only host operations. Its table keeps one glb per item in the library
// folder; its class command "从glb添加" adds an item from a chosen glb file (named in a modal
// dialog); its item command "放置" places instances of the item where the user clicks in the view,
// with a modeless panel for the height offset, a quarter turn, the scale and the layer, a tip next to the
// pointer, and a line overlay from the last placed model to the pointer; its panel's "入库" commits
// the placed instances to the scene library and follows the commit with a timer. The host command
// "高亮" lets the next click highlight a committed object; ESC takes the highlights back.
#include "platform/CommonDialogs.h"
#include "platform/Controls.h"
#include "platform/DebugOutput.h"
#include "platform/Dialog.h"
#include "platform/FileSystem.h"
#include "platform/Guid.h"
#include "platform/Input.h"
#include "platform/MessageBox.h"
#include "platform/PathPieces.h"
#include "platform/Resources.h"
#include "platform/Text.h"
#include "plugin/HostServices.h"
#include "plugin/Paths.h"
#include "plugin/host/CLmDrawGlbManager.h"
#include "plugin/host/CTessaPublicUtils.h"
#include "plugin/host/KVTessaAPP.h"
#include "plugin/host/KVTessaResourceManager.h"
#include "plugin/host/KorvaneEventTracking.h"
#include "plugin/host/PluginEntry.h"

#include <Eigen/Geometry>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using KVTessa::APP::System::IMessage;
using namespace KVTessaResourceManager;

// Shared by the module's message boxes, so a script can match on it as the caption.
constexpr const char* kCaption = "提示";
// The template ids tie the registrations below to the dialog classes, which pass the same id to
// CDialog.
constexpr int kNameDialog = 7001;
constexpr int kPanel = 7002;
// Fills the panel's layer list in this order. The first entry is also the layer that CPlacer
// starts with, so it has to stay the one the panel selects at first. The names carry no parent;
// PollCommit puts "模型配景/" in front.
constexpr const char* kLayers[] = {"测试层", "道路层"};

// Registered while the module is loaded, before any dialog can be made. Control 1001 is the one
// CNameDialog fills and reads; the two buttons use the standard ids, so OnOK is reached without a
// handler of its own.
Platform::CDialogTemplateRegistration nameDialogTemplate{Platform::DialogTemplate{
    kNameDialog,
    "模型名称",
    160,
    60,
    "MS Shell Dlg",
    9,
    {
        {1000, Platform::ControlKind::Static, "名称:", {6, 8, 40, 20}},
        {1001, Platform::ControlKind::Edit, "", {44, 6, 150, 20}},
        {Platform::IDOK, Platform::ControlKind::Button, "确定", {40, 36, 90, 52}},
        {Platform::IDCANCEL, Platform::ControlKind::Button, "取消", {100, 36, 150, 52}},
    }}};

// The control ids are repeated as numbers in CPanel, so a change here needs the same change there.
// The texts "0" and "比例 100%" match the height offset and scale that CPlacer starts with.
Platform::CDialogTemplateRegistration panelTemplate{
    Platform::DialogTemplate{kPanel,
                             "放置参数",
                             160,
                             110,
                             "MS Shell Dlg",
                             9,
                             {
                                 {1000, Platform::ControlKind::Static, "高度偏移:", {6, 8, 50, 20}},
                                 {1001, Platform::ControlKind::Edit, "0", {54, 6, 150, 20}},
                                 {1002, Platform::ControlKind::CheckBox, "旋转90度", {6, 26, 150, 38}},
                                 {1003, Platform::ControlKind::Slider, "", {6, 44, 110, 58}},
                                 {1004, Platform::ControlKind::Static, "比例 100%", {114, 46, 156, 58}},
                                 {1005, Platform::ControlKind::Button, "完成", {6, 80, 70, 96}},
                                 {1006, Platform::ControlKind::Button, "入库", {80, 80, 150, 96}},
                                 {1007, Platform::ControlKind::ComboBox, "", {6, 62, 110, 76}},
                             }}};

// Shows the module's dialogs from the module's own resources.
class CResourceScope {
public:
    // The address of an object that lives in this module is enough to find the module's handle.
    // The scope must be open when a dialog is created, because that is when its template is looked
    // up.
    CResourceScope() : previous(Platform::SetResourceHandle(Platform::ModuleHandleOf(&panelTemplate))) {}
    ~CResourceScope() { Platform::SetResourceHandle(previous); }

private:
    // Put back by the destructor, so early returns restore it too and nested scopes unwind in
    // reverse order.
    Platform::HINSTANCE previous;
};

// The one place that turns a key into a path: folder "/lib" and key "K" give "/lib/K.glb". Adding,
// packing, unpacking and deleting go through it and therefore agree on the file.
std::string ModelFileOf(const std::string& folder, const std::string& key) {
    return folder + "/" + key + ".glb";
}

// --- the table -----------------------------------------------------------------------------------

// An item's append data is the key of its glb file in the library folder.
class CPlacerTable : public CDBResource {
public:
    CPlacerTable() : CDBResource("Placer") {}

    // Only the name is formed here; whether the file exists is not checked. An item without a key
    // has no model.
    bool GetItemModelPath(std::string folder, const ItemNode& item, std::string& path) override {
        if (item.appendData.empty())
            return false;
        path = ModelFileOf(folder, item.appendData);
        return true;
    }
    bool PackItemFiles(std::string folder, const ItemNode& item, FileMap& files, std::string& json) override {
        if (item.appendData.empty())
            return false;
        // The name "FileName" is the one UnpackItemFiles looks up, so both have to change
        // together. The glb is all there is to pack, hence the empty JSON object.
        files["FileName"] = ModelFileOf(folder, item.appendData);
        json = "{}";
        return true;
    }
    // A received item gets a key of its own and its glb in the library folder.
    bool UnpackItemFiles(std::string folder, const FileMap& files, const std::string& json,
                         ItemNode& item) override {
        (void)json;
        auto model = files.find("FileName");
        std::string bytes;
        if (model == files.end() || !Platform::ReadWholeFile(model->second, bytes))
            return false;
        // A new key instead of the sender's keeps a received item from overwriting a glb that is
        // already in the folder.
        std::string key = Platform::GuidToString(Platform::CreateGuid());
        if (!Platform::WriteFileAtomically(ModelFileOf(folder, key), bytes))
            return false;
        // Set only once the file is written, so a failure leaves the item as it was.
        item.appendData = key;
        return true;
    }
};

// --- the tip next to the pointer -----------------------------------------------------------------

class CTip {
public:
    // Creates the window on the first call and only changes its text on later ones, so the tip
    // stays where the pointer was when the command began. With the pointer at (400, 300) it covers
    // (415, 270) to (615, 290).
    void Show(const std::string& text) {
        if (!window.IsWindowCreated()) {
            // The class has to be known before CreateEx names it.
            Platform::RegisterWindowClass(Platform::WindowClass{"KVRDFollowMouseTipWnd"});
            Platform::Point at = Platform::GetCursorPos();
            window.CreateEx(Platform::WS_EX_TOOLWINDOW | Platform::WS_EX_TOPMOST, "KVRDFollowMouseTipWnd",
                            text, Platform::WS_POPUP | Platform::WS_VISIBLE,
                            Platform::Rect{at.x + 15, at.y - 30, at.x + 215, at.y - 10}, nullptr);
        }
        window.SetWindowText(text);
    }
    void Close() {
        // The check lets End and Reset close the tip without knowing whether it was ever shown.
        if (window.IsWindowCreated())
            window.DestroyWindow();
    }

private:
    Platform::CWnd window;
};

// --- the placing command -------------------------------------------------------------------------

class CPanel;

// Links an instance in the view with the library item it shows. The instance name is needed to
// delete it from the view; the item id and the matrix are what a commit sends.
struct Placed {
    std::string instance;
    int itemId = 0;
    Eigen::Matrix4d matrix;
};

// Holds the state of the placing command. The library interface starts it with Begin, the listener
// feeds it pointer moves, clicks and keys, and the panel writes its settings straight into the
// public fields. Placed models outlive the command that placed them and stay in the list until a
// commit succeeds or Reset drops them.
class CPlacer {
public:
    // A single instance, so the panel's handlers and the listener reach the same state without
    // being handed a pointer.
    static CPlacer& Get() {
        static CPlacer placer;
        return placer;
    }

    void Begin(Platform::CWnd* libraryWindow, int item, const std::string& file);
    void OnMouseMoved();
    void OnClick();
    // Enter ends the command and says what it did; ESC takes back what it placed.
    void End(bool cancel);
    bool IsPlacing() const { return placing; }
    // The next click highlights the committed object under the pointer.
    void BeginHighlight() { highlighting = true; }
    // Returns true when it used up the click, which must then not place a model as well.
    bool HighlightAtCursor();
    void EndHighlight();
    // A new Start begins a new session: nothing of an earlier host is kept.
    void Reset() {
        // Settings and panel are dropped together, as a new panel shows the starting values again
        // and must agree with the fields. Fields not listed here, such as moved and placedBefore,
        // are set by Begin before a click reads them. Clearing the placed list only forgets the
        // records and deletes nothing from the view.
        tip.Close();
        panel.reset();
        placed.clear();
        placing = false;
        heightOffset = 0;
        quarterTurn = false;
        scale = 1.0;
        layer = kLayers[0];
        library = nullptr;
        commitTask.clear();
        highlighting = false;
    }
    void StartCommit();
    void PollCommit();

    // Added to the height of the picked point, in the view's units.
    double heightOffset = 0;
    bool quarterTurn = false;
    double scale = 1.0;
    // Read when a commit starts, not when a model is placed, so one choice applies to the whole
    // batch.
    std::string layer = kLayers[0];
    // In order of placing, across commands. The entries from placedBefore on belong to the running
    // command.
    std::vector<Placed> placed;
    std::unique_ptr<CPanel> panel;
    CTip tip;

private:
    bool placing = false;
    // Set by the first pointer move after Begin; until then OnClick ignores clicks.
    bool moved = false;
    int itemId = 0;
    std::string modelFile;
    // Length of the placed list when the command began. With 3 models from before and 2 new ones,
    // the tip says 2 and a cancel shortens the list back to 3.
    std::size_t placedBefore = 0;
    // By handle: the framework may destroy its window while the command runs.
    Platform::HWND library = nullptr;
    // The id sent with the commit request, by which PollCommit asks for its progress.
    std::string commitTask;
    // How many progress lines have been received so far, so that a query can say where to go on.
    int commitLines = 0;
    bool highlighting = false;
    bool haveBand = false;
    // The picked point itself, without the height offset. Meaningful only while haveBand is true.
    AcGePoint3d bandStart = AcGePoint3d::Zero();
};

// The line overlay from the last placed model to the pointer.
const Platform::GUID& BandOverlay() {
    // Made once and then kept, so that RemoveBand and DrawBand name the same overlay.
    static Platform::GUID id = Platform::CreateGuid();
    return id;
}

void RemoveBand() {
    if (auto* overlays = KVTessaModelManager::HostServices().overlays)
        overlays->RemoveOverlay(BandOverlay());
}

// Draws the band afresh on each call. The old overlay is removed first, so that it holds a single
// line and not one for each pointer move. The style is set before the line is added, and its id is
// made once while its definition is repeated per call. Without an overlay service nothing is
// drawn.
void DrawBand(const AcGePoint3d& from, const AcGePoint3d& to) {
    auto* overlays = KVTessaModelManager::HostServices().overlays;
    if (!overlays)
        return;
    static const Platform::GUID style = Platform::CreateGuid();
    overlays->DefineLineStyle(style, KVTessa::APP::System::OverlayLineStyle{0xFF00FFFF, 2.0f});
    overlays->RemoveOverlay(BandOverlay());
    overlays->ShowOverlay(BandOverlay());
    overlays->SetCurrentLineStyle(style);
    overlays->AddOverlayLines({from, to});
}

class CPanel : public Platform::CDialog {
public:
    // The handlers store their values in CPlacer at once. Offset, turn and scale take effect from
    // the next click on; models already placed keep their matrix.
    CPanel() : CDialog(kPanel) {
        // Read when the field is left, not while typing, so a half-typed number such as "-" is not
        // refused.
        OnNotify(1001, Platform::Notification::FocusLost, [this] { ReadHeight(); });
        OnNotify(1002, Platform::Notification::Clicked,
                 [this] { CPlacer::Get().quarterTurn = IsDlgButtonChecked(1002) == Platform::BST_CHECKED; });
        OnNotify(1003, Platform::Notification::Release, [this] { ReadScale(); });
        OnNotify(1005, Platform::Notification::Clicked, [] { CPlacer::Get().End(false); });
        OnNotify(1006, Platform::Notification::Clicked, [] { CPlacer::Get().StartCommit(); });
        OnNotify(1007, Platform::Notification::SelectionChanged,
                 [this] { CPlacer::Get().layer = GetDlgItemText(1007); });
    }
    // Brings the controls to the values CPlacer starts with: 100 percent is scale 1.0, and entry 0
    // is kLayers[0]. The panel is created once and then only hidden and shown, so later commands
    // keep the user's choices.
    bool OnInitDialog() override {
        if (auto* slider = GetControl<Platform::CSliderCtrl>(1003)) {
            slider->SetRange(10, 400);
            slider->SetPos(100);
        }
        if (auto* layers = GetControl<Platform::CComboBox>(1007)) {
            for (const char* name : kLayers)
                layers->AddString(name);
            layers->SetCurSel(0);
        }
        return true;
    }
    // Timer 1 is the one StartCommit sets on this panel.
    void OnTimer(unsigned id) override {
        if (id == 1)
            CPlacer::Get().PollCommit();
    }

private:
    void ReadHeight() {
        std::string text = GetDlgItemText(1001);
        char* end = nullptr;
        double value = std::strtod(text.c_str(), &end);
        // Three ways to fail. An empty text would pass as 0, so it is tested by itself. "1.5m"
        // leaves end at the m, so the rest is not empty. "inf" is read in full but is not finite.
        if (text.empty() || *end || !std::isfinite(value)) {
            Platform::MessageBox(this, "请输入数字", kCaption, Platform::MB_OK | Platform::MB_ICONWARNING);
            // Shows the last accepted offset again, so the field and the stored value do not drift
            // apart.
            SetDlgItemText(1001, Platform::FormatText("%g", CPlacer::Get().heightOffset));
            // The user types the number again over the old one.
            if (auto* edit = GetControl<Platform::CEdit>(1001)) {
                edit->SetFocus();
                edit->SetSel(0, -1);
            }
            return;
        }
        CPlacer::Get().heightOffset = value;
    }
    void ReadScale() {
        auto* slider = GetControl<Platform::CSliderCtrl>(1003);
        if (!slider)
            return;
        // The slider counts in percent: position 50 gives scale 0.5 and the label "比例 50%".
        CPlacer::Get().scale = slider->GetPos() / 100.0;
        SetDlgItemText(1004, "比例 " + std::to_string(slider->GetPos()) + "%");
    }
};

void CPlacer::OnMouseMoved() {
    // Noted before the early return, so a move counts even when there is no band to draw.
    moved = true;
    // A held button moves the camera; the band waits.
    if (!placing || !haveBand || (Platform::GetAsyncKeyState(Platform::VK_LBUTTON) & 0x8000))
        return;
    std::string hitName;
    AcGePoint3d point;
    // Over empty space the band stays at its last place.
    if (KVTessa::APP::GetMouseSelectedModel(hitName, point, {}) == 1)
        DrawBand(bandStart, point);
}

// Serves one click per highlight command. The wait ends even if nothing was hit, and the result is
// still true, so the miss is not taken for a placing click. The object id goes to the debug
// output.
bool CPlacer::HighlightAtCursor() {
    if (!highlighting)
        return false;
    KVTessa::APP::CSlectResult object;
    if (KVTessa::APP::GetMouseSelectedModel(object, {}) == 1) {
        CTessaPublicUtils::HighlightEntity2(object);
        Platform::OutputDebugText(Platform::FormatText("Placer highlight ObjID=%d\n", object.ObjId()));
    } else {
        Platform::OutputDebugText("Placer highlight: nothing under the cursor\n");
    }
    highlighting = false;
    return true;
}

// Also calls off a highlight command that is still waiting for its click.
void CPlacer::EndHighlight() {
    highlighting = false;
    CTessaPublicUtils::UnHighlightAllEntity2();
}

// Starts a command with the item's local glb file. The caller must have checked IsPlacing, because
// a second Begin would move placedBefore and a cancel would then no longer reach the first
// command's models.
void CPlacer::Begin(Platform::CWnd* libraryWindow, int item, const std::string& file) {
    placing = true;
    moved = false;
    itemId = item;
    modelFile = file;
    placedBefore = placed.size();
    haveBand = false;
    // Null when the command has no library window; End then finds none to show again.
    library = libraryWindow ? libraryWindow->GetSafeHwnd() : nullptr;
    if (libraryWindow)
        libraryWindow->ShowWindow(Platform::SW_HIDE);
    if (!panel) {
        // The module's resources are needed only while the panel is created, so the scope closes
        // with this block.
        CResourceScope resources;
        panel = std::make_unique<CPanel>();
        panel->Create(nullptr);
    }
    panel->ShowWindow(Platform::SW_SHOW);
    // Comes after showing the panel, so that the focus ends up in the view and not in the panel.
    KVTessaModelManager::FocusViewWindow();
    tip.Show("点击放置模型, 回车结束");
}

void CPlacer::OnClick() {
    // The click that started the command is no placing click.
    if (!placing || !moved)
        return;
    std::string hitName;
    AcGePoint3d point;
    // Models placed before are surfaces too: a click on one stacks the next on top of it.
    if (KVTessa::APP::GetMouseSelectedModel(hitName, point, {}) != 1)
        return;
    // Ctrl is a quarter turn for one click. Together with the ticked box it is still one quarter
    // turn, not two.
    const bool turn = quarterTurn || (Platform::GetAsyncKeyState(Platform::VK_CONTROL) & 0x8000);
    // Applied from right to left: scale, turn, then move, so the offset is neither scaled nor
    // turned. With scale 2, a quarter turn, the point (10, 5, 0) and offset 1, the model's corner
    // (1, 0, 0) goes to (2, 0, 0), then (0, 2, 0), and ends at (10, 7, 1).
    Eigen::Affine3d placement =
        Eigen::Translation3d(point + AcGePoint3d(0, 0, heightOffset)) *
        Eigen::AngleAxisd(turn ? std::numbers::pi / 2 : 0.0, Eigen::Vector3d::UnitZ()) *
        Eigen::Scaling(scale);
    std::string instance;
    if (!CLmDrawGlbManager::Instance()->Create(placement.matrix(), modelFile, instance))
        return;
    // Recorded only after the host has made the instance, so each entry has something to delete or
    // commit.
    placed.push_back(Placed{instance, itemId, placement.matrix()});
    haveBand = true;
    bandStart = point;
    tip.Show("已放置 " + std::to_string(placed.size() - placedBefore) + " 个模型, 回车结束");
}

// Reached from the keys, the panel's "完成" button and the closing of the editing interface. The
// first check makes it do nothing when no command runs, so the callers need not ask.
void CPlacer::End(bool cancel) {
    if (!placing)
        return;
    // Cleared before the message box below, so that an event handled while the box is open finds
    // the command over and does not end it twice.
    placing = false;
    haveBand = false;
    RemoveBand();
    tip.Close();
    if (cancel) {
        // Takes the newest away first and stops at the length from Begin. With 5 models and
        // placedBefore at 2, the last three go and the first two stay.
        while (placed.size() > placedBefore) {
            CLmDrawGlbManager::Instance()->Delete(placed.back().instance);
            placed.pop_back();
        }
    } else {
        Platform::MessageBox(panel.get(),
                             "已放置 " + std::to_string(placed.size() - placedBefore) + " 个模型", kCaption,
                             Platform::MB_OK | Platform::MB_ICONINFORMATION);
    }
    // Hidden, not destroyed: its settings last, and a commit's timer on it goes on.
    if (panel)
        panel->ShowWindow(Platform::SW_HIDE);
    // The handle is looked up again here, and if the window is gone there is nothing to show.
    if (Platform::CWnd* window = Platform::CWnd::FromHandle(library))
        window->ShowWindow(Platform::SW_SHOW);
}

// Sends all placed models, those of earlier commands included, in one request. When the list is
// empty, the user is not logged in or the request is refused, a box says so and the models stay,
// so the user can try again.
void CPlacer::StartCommit() {
    if (placed.empty()) {
        Platform::MessageBox(panel.get(), "没有可入库的模型", kCaption,
                             Platform::MB_OK | Platform::MB_ICONWARNING);
        return;
    }
    WebAPI* web = GetWebAPI();
    LoginInfo login;
    if (!web || !web->GetLoginInfo(login)) {
        Platform::MessageBox(panel.get(), "未登录", kCaption, Platform::MB_OK | Platform::MB_ICONWARNING);
        return;
    }
    CommitRequest request;
    request.slot[0] = "Placer";
    request.slot[1] = login.text[1];
    request.slot[14] = login.text[11];
    // A new id for each request, as the progress is asked for by it.
    request.slot[15] = Platform::GuidToString(Platform::CreateGuid());
    request.slot[16] = login.text[9];
    std::vector<CommitModelEntry> entries;
    // Each model keeps its own item and matrix but gets the layer chosen in the panel now.
    for (const Placed& model : placed)
        entries.push_back(CommitModelEntry{model.itemId, layer, model.matrix});
    int code = 0;
    std::string text;
    if (!web->StartCommit(request, entries, code, text)) {
        Platform::MessageBox(panel.get(), "入库失败: " + text, kCaption,
                             Platform::MB_OK | Platform::MB_ICONERROR);
        return;
    }
    Korvane::IEventTracking::Get()->RecordEvent("PlacerCommit", 0,
                                                {{"count", std::to_string(entries.size())}});
    // Stored only after the request was accepted. The line count starts again at 0 because it
    // belongs to this task.
    commitTask = request.slot[15];
    commitLines = 0;
    // Asks for progress each 300 ms through OnTimer. The panel exists here, because a model can
    // only be placed after Begin has created it.
    panel->SetTimer(1, 300);
}

// One step of following a commit. State 1 means it is still running and the timer goes on, 0 means
// it is done, and other values count as failed.
void CPlacer::PollCommit() {
    double progress = 0;
    std::vector<std::string> lines;
    int state = 0;
    std::string status;
    if (!GetWebAPI()->QueryCommitProgress(commitTask, commitLines, progress, lines, state, status)) {
        // The timer stops before the box opens; otherwise it could fire while the box waits and
        // open another one.
        panel->KillTimer(1);
        Platform::MessageBox(panel.get(), "入库进度查询失败", kCaption,
                             Platform::MB_OK | Platform::MB_ICONERROR);
        return;
    }
    // If the first query brings 3 lines, the next one passes 3.
    commitLines += static_cast<int>(lines.size());
    if (state == 1)
        return;
    panel->KillTimer(1);
    if (state != 0) {
        Platform::MessageBox(panel.get(), "入库失败: " + status, kCaption,
                             Platform::MB_OK | Platform::MB_ICONERROR);
        // The placed models stay in the view and in the list after a failed commit.
        return;
    }
    // The commit has put the models into the scene library, so the instances placed for it are
    // taken out of the view.
    for (const Placed& model : placed)
        CLmDrawGlbManager::Instance()->Delete(model.instance);
    placed.clear();
    // Must follow the cleared list. If a command is still running, its count is placed.size()
    // minus placedBefore, which is unsigned and would wrap round with an old value.
    placedBefore = 0;
    std::string error;
    CTessaPublicUtils::UpdateLayers("模型配景/" + layer, error);
    Platform::MessageBox(panel.get(), "入库完成", kCaption, Platform::MB_OK | Platform::MB_ICONINFORMATION);
}

// --- the name dialog and the interface -----------------------------------------------------------

class CNameDialog : public Platform::CDialog {
public:
    // The name passed in is the proposal; the member of the same name later holds the user's
    // answer.
    CNameDialog(Platform::CWnd* parent, std::string name)
        : CDialog(kNameDialog, parent), name(std::move(name)) {}
    bool OnInitDialog() override {
        SetDlgItemText(1001, name);
        return true;
    }
    // Returning without EndDialog keeps the dialog open, so the user can correct an empty name. A
    // name of blanks only counts as empty after trimming.
    void OnOK() override {
        std::string text = Platform::TrimText(GetDlgItemText(1001));
        if (text.empty()) {
            Platform::MessageBox(this, "名称不能为空", kCaption, Platform::MB_OK | Platform::MB_ICONWARNING);
            return;
        }
        // Stored before the dialog ends, because the caller reads it once DoModal has returned.
        name = text;
        EndDialog(Platform::IDOK);
    }
    std::string name;
};

// Connects the library window with this module: it offers the menu commands, adds items from
// files, hands placing over to CPlacer and cleans up after deleted items.
class CPlacerInterface : public CManagerInterface {
public:
    explicit CPlacerInterface(CDBResource* table) : CManagerInterface(table) {}

    std::string GetManagerTitle() override { return "放置器"; }
    // The texts offered here and for items are compared again in OnClassCommand and OnItemCommand,
    // so they have to match to the letter.
    bool GetClassMenuCommands(std::vector<std::string>& commands) override {
        commands.push_back("从glb添加");
        return true;
    }
    bool GetItemMenuCommands(std::vector<std::string>& commands) override {
        commands.push_back("放置");
        return true;
    }

    // Returns true only when a new item was appended. Cancelling either dialog changes nothing, as
    // the glb is copied after both have been confirmed.
    bool OnClassCommand(Platform::CWnd* parent, std::string& command,
                        std::vector<NewItemRecord>& newItems) override {
        if (command != "从glb添加")
            return false;
        Platform::CFileDialog files(true, "glb", "", Platform::OFN_FILEMUSTEXIST, "glb (*.glb)|*.glb||",
                                    parent);
        files.SetTitle("选择模型文件");
        if (files.DoModal() != Platform::IDOK)
            return false;
        const std::string source = files.GetPathName();
        CResourceScope resources;
        // Proposes the file's title as the name: "b.glb" gives "b".
        CNameDialog dialog(parent, KVTessaModelManager::GetFileTitle(source));
        if (dialog.DoModal() != Platform::IDOK)
            return false;
        // The file is stored under a GUID and not under the item's name, so two items with the
        // same name do not share a file.
        std::string key = Platform::GuidToString(Platform::CreateGuid());
        std::string bytes;
        if (!Platform::ReadWholeFile(source, bytes) ||
            !Platform::WriteFileAtomically(ModelFileOf(KVTessaModelManager::GetLibraryFolder(), key),
                                           bytes)) {
            Platform::MessageBox(parent, "模型文件复制失败", kCaption,
                                 Platform::MB_OK | Platform::MB_ICONERROR);
            return false;
        }
        // The key goes in as the item's append data, which is where CPlacerTable looks for it.
        newItems.push_back(NewItemRecord{dialog.name, key, ""});
        return true;
    }

    bool OnItemCommand(Platform::CWnd* parent, std::string& command, int itemId, std::string& appendData,
                       std::string& picturePath, bool* appendChanged, bool* pictureChanged) override {
        (void)appendData, (void)picturePath, (void)appendChanged, (void)pictureChanged;
        if (command != "放置")
            return false;
        // There is one CPlacer and so one command at a time; this check is what Begin relies on.
        if (CPlacer::Get().IsPlacing()) {
            Platform::MessageBox(parent, "请先结束当前放置", kCaption,
                                 Platform::MB_OK | Platform::MB_ICONINFORMATION);
            return false;
        }
        std::string file;
        // Gets the path of the item's model for Begin. Without a file no command starts.
        if (!resource->DownloadFile(itemId, false, file))
            return false;
        CPlacer::Get().Begin(parent, itemId, file);
        return true;
    }

    bool OnItemDefaultAction(Platform::CWnd* parent, std::string& command, int itemId,
                             std::string& appendData, std::string& picturePath, bool* appendChanged,
                             bool* pictureChanged) override {
        // Written back to the caller's string, then handled like the menu command, including the
        // refusal while placing.
        command = "放置";
        return OnItemCommand(parent, command, itemId, appendData, picturePath, appendChanged, pictureChanged);
    }

    void OnItemDeleted(int itemId, const std::string& appendData, const std::string& picture) override {
        (void)itemId, (void)picture;
        // Without a key the path would name a file that belongs to no item.
        if (!appendData.empty())
            Platform::RemoveFile(ModelFileOf(KVTessaModelManager::GetLibraryFolder(), appendData));
    }
};

// Builds a new table and interface for each opening and hands them to the library window. Init
// comes before the interface is used.
bool OpenLibrary(Platform::CWnd* parent) {
    auto* table = new CPlacerTable();
    table->Init();
    std::string text;
    return ShowManager(parent, new CPlacerInterface(table), text);
}

// --- the listener --------------------------------------------------------------------------------

class CPlacerListener : public IMessage::IListenerEvent {
public:
    CPlacerListener() {
        registration.messageIds = {0x60000001};
        registration.filter = 0xafffffff;
    }

    // Routes the host's messages to the placer. The payload's type depends on the message id: a
    // 32-bit code for keys, a byte to write the answer to for box queries, a C string for
    // commands. Each case checks it for null before reading it.
    bool OnMessage(const IMessage::Message& message) override {
        CPlacer& placer = CPlacer::Get();
        switch (message.id) {
        case IMessage::MouseMoved:
            placer.OnMouseMoved();
            break;
        case IMessage::MouseClicked:
            // A waiting highlight command has the first claim on a click, even while placing.
            if (!placer.HighlightAtCursor())
                placer.OnClick();
            break;
        case IMessage::KeyPressed: {
            // Without a payload the code is 0, which none of the branches below takes.
            std::int32_t code = message.payload ? *static_cast<std::int32_t*>(message.payload) : 0;
            // Codes 28 and 156 finish the command. Code 1 cancels a running command and only
            // otherwise clears the highlights, so cancelling a placement leaves them alone.
            if (code == 28 || code == 156)
                placer.End(false);
            else if (code == 1 && placer.IsPlacing())
                placer.End(true);
            else if (code == 1)
                placer.EndHighlight();
            break;
        }
        case IMessage::BoxQuery:
            // Shift-drags while placing are the placer's.
            if (message.payload && placer.IsPlacing() &&
                (Platform::GetAsyncKeyState(Platform::VK_SHIFT) & 0x8000))
                *static_cast<std::uint8_t*>(message.payload) = 1;
            break;
        case IMessage::EditingUiClosing: {
            std::string text;
            ShowManager(nullptr, nullptr, text);
            // Cancels, so the models of an unfinished command do not stay behind; those of earlier
            // commands are kept.
            placer.End(true);
            break;
        }
        case IMessage::CommandText:
            if (!message.payload)
                break;
            // "ModelManager" matches in any case, the highlight command only exactly.
            if (Platform::EqualsNoCase(static_cast<const char*>(message.payload), "ModelManager"))
                OpenLibrary(KVTessaModelManager::GetViewWindow());
            else if (std::string(static_cast<const char*>(message.payload)) == "高亮")
                placer.BeginHighlight();
            break;
        default:
            break;
        }
        return true;
    }
};

// Start adds and Stop removes the registration of this same object, so it must not be made anew
// per call.
CPlacerListener& Listener() {
    static CPlacerListener listener;
    return listener;
}

} // namespace

// The host's way into the module; the code says what is wanted. A null call, missing data where
// data is needed, and an unknown code are answered with false.
extern "C" __attribute__((visibility("default"))) bool KVTESSAAPPEntryPoint(KVTessa::APP::EntryCall* call) {
    if (!call)
        return false;
    auto& services = KVTessaModelManager::HostServices();
    switch (call->code) {
    case KVTessa::APP::Acknowledge:
        return true;
    case KVTessa::APP::Start:
        if (!call->data)
            return false;
        // Fills the module's own copy of the service table, so the data must be at least that
        // large. It comes first because the lines below already use the new services.
        std::memcpy(&services, call->data, sizeof(services));
        CPlacer::Get().Reset();
        KVTessaModelManager::ResetFolderCache();
        if (services.messages)
            services.messages->AddListener(Listener().Registration());
        return true;
    // Only takes the listener off. The placer's state stays until the next Start resets it.
    case KVTessa::APP::Stop:
        if (services.messages)
            services.messages->RemoveListener(Listener().Registration());
        return true;
    case KVTessa::APP::QueryVersion:
        if (!call->data)
            return false;
        *static_cast<std::int32_t*>(call->data) = 7;
        return true;
    default:
        return false;
    }
}

namespace KVTessaModelManager {

// The second entry point opens the same library window as the "ModelManager" command and ignores
// data and text. The ShowManager that OpenLibrary calls is the one from KVTessaResourceManager, so
// this does not call itself.
__attribute__((visibility("default"))) bool ShowManager(Platform::CWnd* parent, void* data,
                                                        std::string& text) {
    (void)data, (void)text;
    return OpenLibrary(parent);
}

} // namespace KVTessaModelManager
