// The editor object: its registration, the dispatch of the host's messages, the busy guard and
// the host commands.
#include "editor/Listener.h"

#include "editor/EditorCommon.h"
#include "editor/FollowMouseTipWnd.h"
#include "editor/PanelSink.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "plugin/ModuleResources.h"
#include "plugin/SceneEditorAccess.h"
#include "plugin/host/CQrlProjInfoUtils.h"
#include "plugin/host/CTessaPublicUtils.h"
#include "plugin/host/KVTessaAPP.h"
#include "plugin/host/KVTessaResourceManager.h"
#include "plugin/host/KorvaneEventTracking.h"

using KVTessa::APP::System::IMessage;

// The editor is built on the first call, and every later call returns the same object.
CListener& SceneEditor() {
    static CListener editor;
    return editor;
}

// The registration holds a pointer back to this object, so the editor has to stay at one address
// while the registration is in use. The function-local static in SceneEditor gives it that.
CListener::CListener() {
    Platform::GuidFromString("{6B445EAC-8BD0-4984-B1A4-B671B4606218}", registration.identity);
    registration.messageIds = {0x60000001};
    registration.filter = 0xafffffff;
    registration.owner = this;
}

// The members go in reverse order: the downloaded files first, then the box tool, then the tables.
CListener::~CListener() = default;

bool CListener::OnHostNotify(void* argument) {
    (void)argument;
    return true;
}

// Turns each host message into a call that then branches on the current mode. The answer is true
// for every id, including those not handled here.
bool CListener::OnMessage(const Message& message) {
    // Declared ahead of the switch so that it lives until the function returns, around whichever
    // handler runs.
    KVTessaModelManager::CResourceSwitch resources;
    switch (message.id) {
    case IMessage::MouseMoved:
        movedSinceStart = true;
        onMouseMove();
        break;
    case IMessage::MouseClicked:
        // startInsertion clears this flag, so an insertion takes its first point only after the
        // pointer has moved.
        if (movedSinceStart)
            onClick();
        break;
    case IMessage::KeyPressed:
        if (message.payload)
            onKey(*static_cast<const std::int32_t*>(message.payload));
        break;
    case IMessage::BoxQuery:
        // The payload is the host's own byte. It is set to 1 only while a box has its first corner
        // and waits for the second; otherwise it is left untouched.
        if (boxMode && !boxAwaitingFirstCorner && message.payload)
            *static_cast<std::uint8_t*>(message.payload) = 1;
        break;
    case IMessage::EditingUiClosing: {
        std::string text;
        KVTessaResourceManager::ShowManager(nullptr, nullptr, text);
        PanelSink().Close(PanelKind::Edit);
        PanelSink().Close(PanelKind::Insert);
        break;
    }
    case IMessage::CommandText:
        if (message.payload)
            onCommand(static_cast<const char*>(message.payload));
        break;
    default:
        break;
    }
    return true;
}

// Only modes with something to update under the pointer react: the rubber band, the box rectangle
// and the move and rotate drags. Single insertion and picking fall to the default.
void CListener::onMouseMove() {
    switch (mode) {
    case LineInsert:
        drawRubberBand();
        break;
    case BoxSelect:
    case DeleteCommittedBox:
        // Until the first corner is clicked there is no rectangle to draw.
        if (!boxAwaitingFirstCorner)
            drawBoxRectangle();
        break;
    case MoveHorizontal:
    case MoveVertical:
        moveDrag();
        break;
    case RotateX:
    case RotateY:
    case RotateZ:
        rotateDrag();
        break;
    default:
        break;
    }
}

// Gives the click to the running mode; in Idle it does nothing. The insert and pick modes first
// ask the host which surface point lies under the pointer.
void CListener::onClick() {
    switch (mode) {
    case SingleInsert:
    case LineInsert: {
        std::string name;
        AcGePoint3d point;
        // Any answer but 1 drops the click, and the insertion goes on waiting for the next one.
        if (KVTessa::APP::GetMouseSelectedModel(name, point, {}) != 1)
            break;
        if (mode == SingleInsert) {
            singleInsert.pickedPoint = point;
            insertAt();
        } else {
            lineInsert.pickedPoint = point;
            insertAlongSegment();
            // Added only after the segment is handled, because insertAlongSegment takes the last
            // vertex as the segment's start; added earlier, start and end would coincide and
            // nothing would be placed. The first click finds no vertex and only sets the start.
            // With spacing 4 and a first segment of length 10, instances stand at 0, 4 and 8, and
            // the next segment begins 2 along, at 12 overall.
            lineInsert.vertices.push_back(point);
        }
        break;
    }
    case PickSelect: {
        std::string name;
        AcGePoint3d point;
        if (KVTessa::APP::GetMouseSelectedModel(name, point, {}) == 1)
            toggleByName(name);
        showTip(EditorCommon::TipOf(PickSelect));
        break;
    }
    case BoxSelect:
        boxClick();
        break;
    case MoveHorizontal:
    case MoveVertical:
        moveClick();
        break;
    case RotateX:
    case RotateY:
    case RotateZ:
        // A click keeps the rotation, the same end as key codes 28 and 156; code 1 passes true
        // instead.
        endRotate(false);
        break;
    case DeleteCommittedPick:
        committedPick();
        break;
    case DeleteCommittedBox:
        committedBoxClick();
        break;
    default:
        break;
    }
}

// Three codes end the running command and all others are ignored. Code 1 counts as cancel, 28 and
// 156 do not. The difference reaches only the move, rotate and committed delete modes; insertion
// and selection end the same way for all three.
void CListener::onKey(std::int32_t code) {
    if (code != 1 && code != 28 && code != 156)
        return;
    const bool cancel = code == 1;
    switch (mode) {
    case SingleInsert:
        endSingleInsert();
        break;
    case LineInsert:
        endLineInsert();
        break;
    case PickSelect:
    case BoxSelect:
        endSelection();
        break;
    case MoveHorizontal:
    case MoveVertical:
        endMove(cancel);
        break;
    case RotateX:
    case RotateY:
    case RotateZ:
        endRotate(cancel);
        break;
    case DeleteCommittedPick:
    case DeleteCommittedBox:
        endCommittedDelete(cancel);
        break;
    default:
        break;
    }
}

// Command names match whatever their letter case, and an unknown command is ignored.
void CListener::onCommand(const std::string& command) {
    if (Platform::EqualsNoCase(command, "ModelManager")) {
        KVTessaModelManager::OpenLibraryFromHost();
    } else if (Platform::EqualsNoCase(command, "InLibObjDelete")) {
        bool box = false;
        bool keys = false;
        // When the question is not answered, nothing has been changed yet and no usage record is
        // sent.
        if (!PanelSink().AskSelectionMode(box, keys))
            return;
        // The choices are the new command's: a refused start must not change the running one.
        if (mode == Idle) {
            committedDeleteFromDialog = true;
            boxMode = box;
            keyMode = keys;
        }
        startCommittedDelete(box);
        sendUsageRecord("InLibObjDelete", box ? "批量删除" : "单个删除");
    } else if (Platform::EqualsNoCase(command, "KVDeleteModel")) {
        // Checked before anything else, so a refused user leaves no usage record and no changed
        // state.
        if (!CTessaPublicUtils::HasPermission("delete model")) {
            Platform::MessageBox(nullptr, "没有权限！", EditorCommon::kCaption, Platform::MB_ICONINFORMATION);
            return;
        }
        sendUsageRecord("KVDeleteModel", "");
        // Guarded by Idle for the same reason as above: the flag belongs to a running delete until
        // that one ends.
        if (mode == Idle)
            committedDeleteFromDialog = false;
        startCommittedDelete(false);
    }
}

// Does nothing when no tracking service is available. The project name and code are set anew
// before each event, so the record goes out under the values current at that moment.
void CListener::sendUsageRecord(const std::string& event, const std::string& operationType) {
    Korvane::IEventTracking* tracking = Korvane::IEventTracking::Get();
    if (!tracking)
        return;
    tracking->SetProjectName(CQrlProjInfoUtils::GetProjName());
    tracking->SetProjectCode(CQrlProjInfoUtils::GetProjCode());
    std::map<std::string, std::string> properties{{"deviceid", CTessaPublicUtils::GetServerDeviceId()}};
    // The key is left out rather than sent empty; KVDeleteModel, for example, sends only the
    // device id.
    if (!operationType.empty())
        properties["opetype"] = operationType;
    tracking->RecordEvent(event, 0, properties);
}

void CListener::ShowBusyMessage(const Platform::CWnd* owner) {
    Platform::MessageBox(owner, "请先结束当前模型/树编辑/入库删除操作! (在漫游窗口中按下ESC)",
                         EditorCommon::kCaption, Platform::MB_ICONINFORMATION);
}

// The strict guard, for commands that need the editor to themselves. On refusal it has already
// told the user, so callers just return.
bool CListener::guardIdle(const Platform::CWnd* owner) {
    if (mode == Idle)
        return true;
    ShowBusyMessage(owner);
    return false;
}

// The looser guard: it also lets an edit begin during an insertion, which returnToSavedMode can
// then resume.
bool CListener::guardEdit(const Platform::CWnd* owner) {
    if (mode == Idle || mode == SingleInsert || mode == LineInsert)
        return true;
    ShowBusyMessage(owner);
    return false;
}

// Resumes an insertion that was set aside in savedMode and shows its tip again; any other saved
// value leads to Idle. savedMode is cleared either way, so a second call in a row ends in Idle
// instead of resuming twice.
void CListener::returnToSavedMode() {
    if (savedMode == SingleInsert || savedMode == LineInsert) {
        mode = static_cast<EditorMode>(savedMode);
        savedMode = Idle;
        showTip(EditorCommon::TipOf(mode));
        return;
    }
    savedMode = Idle;
    mode = Idle;
}

// Entry point for callers outside the editor class. False means another command is running and the
// user has been told so. Null params and itemId are allowed, and neither is written to.
bool InsertSingle(Platform::CWnd* window, const std::string& modelPath, const std::string& classPath,
                  ItemPlacementParams* params, int* itemId) {
    return SceneEditor().startSingleInsert(window, modelPath, classPath, params, itemId);
}

// As InsertSingle, but an accepted start also clears the earlier line and sets the three rotation
// angles to zero.
bool InsertLine(Platform::CWnd* window, const std::string& modelPath, const std::string& classPath,
                ItemPlacementParams* params, int* itemId) {
    return SceneEditor().startLineInsert(window, modelPath, classPath, params, itemId);
}
