// The scene editor: the module's one listener on the host's messages, its modes and commands, and
// the editing data the panels, the library and the commit work on (placed models, selection, undo,
// edit parameters, layers).
#pragma once

#include "editor/PlacedModelTable.h"
#include "platform/Guid.h"
#include "platform/TempFiles.h"
#include "platform/Window.h"
#include "plugin/ManagerCallbacks.h"
#include "plugin/host/HostGeometry.h"
#include "plugin/host/HostMessage.h"
#include "plugin/host/OgreAppTools.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

using KVTessaModelManager::ItemPlacementParams;

enum EditorMode : std::int32_t {
    SingleInsert = 0,
    LineInsert = 1,
    PickSelect = 2,
    BoxSelect = 3,
    MoveHorizontal = 4,
    MoveVertical = 5,
    RotateX = 6,
    RotateY = 7,
    RotateZ = 8,
    DeleteCommittedPick = 11,
    DeleteCommittedBox = 12,
    Idle = 13,
};

enum EditAxis : int { AxisX = 0, AxisY = 1, AxisZ = 2 };

// The current edit parameters shown in the panels; every new instance copies them.
struct EditParams {
    bool clampToGround = true;
    double lineSpacing = 10.0;
    bool selectInserted = true;
    double scale = 1.0;
    double step = 1.0;
    double rotX = 0, rotY = 0, rotZ = 0; // degrees
    double offsetX = 0, offsetY = 0, offsetZ = 0;
    double directionAngle = 0; // heading of the line segment, degrees
    std::string layer = "默认层";

    double& rotation(EditAxis axis) { return axis == AxisX ? rotX : axis == AxisY ? rotY : rotZ; }
    double& offset(EditAxis axis) { return axis == AxisX ? offsetX : axis == AxisY ? offsetY : offsetZ; }
    double rotation(EditAxis axis) const { return axis == AxisX ? rotX : axis == AxisY ? rotY : rotZ; }
};

// One placed, not yet committed instance.
struct PlacedModel {
    Platform::GUID id;        // key in the table, also the id of its selection-box overlay
    std::string instanceName; // as the glb-drawing service named the instance
    std::string itemModelPath;
    std::string classPath;
    ItemPlacementParams itemParams;
    EditParams params;
    AcGePoint3d insertPoint = AcGePoint3d::Zero();
    AcGeVector3d baseOffset = AcGeVector3d::Zero();
    AcGeMatrix3d matrix = AcGeMatrix3d::Identity();
    std::int32_t itemId = -1;
    std::string localFile; // the downloaded glb, to create the instance again on undo
};

using PlacedModelMap = CopyOnWriteTable<PlacedModel>;

// One undo step: the state after the operation it is named for.
struct UndoRecord {
    std::string name;
    PlacedModelMap placedModels;
    std::vector<std::string> localLayers;
    EditParams editParams;
};

struct InsertRequest {
    Platform::CWnd* sourceWindow = nullptr;
    std::string itemModelPath;
    std::string classPath;
    ItemPlacementParams itemParams;
    std::int32_t itemId = -1;
    AcGePoint3d pickedPoint = AcGePoint3d::Zero();
};

struct LineInsertRequest : InsertRequest {
    std::vector<AcGePoint3d> vertices;
    double totalLength = 0;
    Platform::GUID rubberBandId;
    Platform::GUID rubberBandStyleId; // null until first defined
};

// A committed object marked for deletion.
struct CommittedTarget {
    std::string layerPath;
    std::string dataUrl; // cut after the first ".lmd"
    std::int32_t dataId = 0;
    std::int32_t modelId = 0;
};

struct MoveState {
    Platform::CWnd* panel = nullptr;
    bool moveStarted = false;
    AcGePoint3d previousPoint = AcGePoint3d::Zero();
    AcGePoint3d currentPoint = AcGePoint3d::Zero();
    AcGePoint3d referencePoint = AcGePoint3d::Zero();
};

struct RotateState {
    Platform::CWnd* panel = nullptr;
    double accumulatedAngle = 0;
};

class CListener : public KVTessa::APP::System::IMessage::IListenerEvent {
public:
    using Message = KVTessa::APP::System::IMessage::Message;

    CListener();
    ~CListener() override;

    // Always true.
    bool OnMessage(const Message& message) override;
    bool OnHostNotify(void* argument) override;

    // --- Placed models, undo and layers ---
    // T1 x S x Rx x Ry x Rz x T0 of the record.
    static AcGeMatrix3d placementMatrix(const PlacedModel& record);
    // The translation that puts a model's box centre (in X and Y) and its lowest point (in Z) at
    // the origin, from its extent under the identity matrix.
    static AcGeVector3d baseOffsetOf(const AcGePoint3d& minimum, const AcGePoint3d& maximum);
    // The line-insertion matrix: no rotation about X or Y.
    static AcGeMatrix3d lineMatrix(const PlacedModel& record);
    // New matrix, TransformByEx, selection box redrawn. False for an unknown id.
    bool applyPlacement(const Platform::GUID& id);
    void pushUndo(const std::string& name);
    // Guarded (Idle only).
    void undo();
    void removeAll();
    // After a successful commit: the view, the table, the selection and the undo stack are empty.
    void clearAfterCommit();
    // Every selected record takes the current layer (editParams.layer); one undo step "设置图层".
    void setLayerOfSelection();
    // "默认层", the server's layers, then (unless serverOnly) the local ones, each once. False (and
    // an empty list) when the login information cannot be read.
    bool layerList(bool serverOnly, std::vector<std::string>& names);
    // Adds a record made elsewhere (the layout import) whose instance already exists.
    void addPlacedModel(PlacedModel record);
    // The selection step after an insertion: the record's box drawn, the selection replaced by it.
    void selectInsertedOnly(const Platform::GUID& id);

    // --- Insertion ---
    bool startSingleInsert(Platform::CWnd* window, const std::string& modelPath, const std::string& classPath,
                           const ItemPlacementParams* params, const int* itemId);
    bool startLineInsert(Platform::CWnd* window, const std::string& modelPath, const std::string& classPath,
                         const ItemPlacementParams* params, const int* itemId);
    void endSingleInsert();
    void endLineInsert();
    // Ends whichever insertion runs; nothing otherwise.
    void endInsertion();

    // --- Panel edits (Idle, SingleInsert or LineInsert; else the busy message) ---
    // Takes the flagged parts of editParams into every selected record and re-places it.
    void applyEditsToSelection();
    // Guarded entries: set the flag, apply, push the undo step. False when refused.
    bool scaleEntry(bool fromSlider);  // "缩放" / "连续缩放"
    bool rotationEntry(EditAxis axis); // "X轴旋转设置" ...
    bool offsetEntry(EditAxis axis);   // "X轴方向平移" ...
    // Arrow buttons: +/- step, then the entry. The rotation returns its new value for the field.
    void stepOffset(EditAxis axis, int sign);
    double stepRotation(EditAxis axis, int sign);
    // A checked number typed into a rotation field.
    void typedRotation(EditAxis axis, double degrees);
    // The scale field lost the focus. `isNumber` false: scale 1 without applying. Below 0.01:
    // scale 1, applied. Returns true when the field must show `fieldText` instead of what it has.
    bool typedScale(bool isNumber, double value, std::string& fieldText);
    // Slider position 0..1000 (centre 500) to scale: 0.05 at 0, 1 at 500, 20 at 1000.
    static double sliderScale(int position);
    // Sets the scale from the position and runs the slider entry; returns the scale.
    double sliderMoved(int position);
    // Release of the slider: the typed-scale entry once more, closing the run of slider steps.
    void sliderReleased();
    // "重置参数" of the edit panel (not guarded, no undo step).
    void resetParams();
    // "重置参数" of the insert panel.
    void resetInsertParams();

    // --- Mouse move and rotation ---
    bool startMove(Platform::CWnd* panel, bool vertical);
    bool startRotate(Platform::CWnd* panel, EditAxis axis);
    void endMove(bool cancel);
    void endRotate(bool cancel);

    // --- Selection of placed models ---
    bool startPickSelect(Platform::CWnd* panel);
    bool startBoxSelect(Platform::CWnd* panel, bool keyModeChecked);
    void endSelection();
    void clearSelection();
    void deleteSelected();
    void drawSelectionBox(const PlacedModel& record, bool draw);

    // --- Committed objects ---
    bool startCommittedDelete(bool box);
    void endCommittedDelete(bool cancel);

    // The busy message, shown when a starter or an edit is refused.
    static void ShowBusyMessage(const Platform::CWnd* owner = nullptr);

    // --- Fields ---
    std::int32_t savedMode = Idle;
    EditorMode mode = Idle;
    InsertRequest singleInsert;
    LineInsertRequest lineInsert;
    Platform::CWnd* selectionPanel = nullptr;
    std::map<std::int32_t, CommittedTarget> committedSelection;
    bool movedSinceStart = true;
    EditParams editParams;
    bool scaleChanged = false, rotationChanged = false, offsetChanged = false;
    bool mixedScale = false, mixedLayer = false;
    std::set<Platform::GUID> selection;
    PlacedModelMap placedModels;
    std::vector<UndoRecord> undoStack;
    std::vector<std::string> localLayers; // made with the panels' "新建"
    MoveState moveState;
    RotateState rotateState;
    bool committedDeleteFromDialog = true;
    bool boxAwaitingFirstCorner = true;
    bool boxMode = false;
    bool keyMode = false;
    Platform::GUID boxOverlayId;
    OgreAppTools::CBoxSelect boxTool;
    KVTessaModelManager::CFilesAutoDelete downloadedFiles;

private:
    // Busy guard: Idle only, or also while inserting. False (after the busy message) otherwise.
    bool guardIdle(const Platform::CWnd* owner);
    bool guardEdit(const Platform::CWnd* owner);
    // A panel edit: the flag set, the selection re-placed, one undo step.
    bool guardedEntry(bool& changedFlag, const char* undoName);
    // Back to the insertion a move or rotation interrupted, with its tip, or to Idle.
    void returnToSavedMode();
    // A move or rotation starts: the insertion it interrupts is saved, the panel hidden, the tip shown.
    void enterNested(Platform::CWnd* panel, EditorMode nestedMode);

    void onMouseMove();
    void onClick();
    void onKey(std::int32_t code);
    void onCommand(const std::string& command);
    void sendUsageRecord(const std::string& event, const std::string& operationType);

    bool startInsertion(EditorMode insertMode, InsertRequest& request, Platform::CWnd* window,
                        const std::string& modelPath, const std::string& classPath,
                        const ItemPlacementParams* params, const int* itemId);
    std::string downloadModel(std::int32_t itemId);
    // Identity instance, extent, base offset, placed instance, record. The new id, or a null GUID.
    Platform::GUID createInstance(const InsertRequest& request, const AcGePoint3d& point, bool forLine,
                                  const std::string& localFile);
    void insertAt();
    void insertAlongSegment();
    void drawRubberBand();

    const PlacedModel* findByName(const std::string& instanceName) const;
    void toggleByName(const std::string& instanceName);
    void combineByName(const std::string& instanceName, bool ctrl, bool shift);
    void boxClick();
    // First corner (false) or second corner taken, the rectangle gone (true).
    bool takeBoxCorner();
    void enterSelection(Platform::CWnd* panel, EditorMode selectMode);
    void finishInsertion(const char* undoName, Platform::CWnd* sourceWindow);
    void drawBoxRectangle();
    void removeBoxRectangle();

    bool pickOnMovePlane(AcGePoint3d& point) const;
    void moveClick();
    void moveDrag();
    void rotateDrag();
    void writeRotationField(EditAxis axis) const;

    void committedPick();
    void committedBoxClick();
    bool resolveCommitted(std::int32_t objectId, CommittedTarget& target) const;
    void resetCommittedBox();

    struct OffsetSnapshot {
        std::vector<std::array<double, 3>> records;
        std::array<double, 3> editor{};
    };
    // The selected records' offsets (or rotations) and the editor's, as a move (rotation) starts.
    OffsetSnapshot takeSnapshot(bool rotations) const;
    // ESC: the values back into the selected records (as far as the snapshot reaches) and the editor.
    void restoreSnapshot(const OffsetSnapshot& snapshot, bool rotations);
    OffsetSnapshot moveSnapshot, rotateSnapshot;
    Platform::GUID boxStyleId;
    // Instance name to record, for the picks; rebuilt when the table has changed since.
    mutable std::unordered_map<std::string, Platform::GUID> nameIndex;
    mutable std::uint64_t nameIndexStamp = ~std::uint64_t(0);
};

// The one editor, created on first use.
CListener& SceneEditor();

// The callbacks of entries 1 and 2 of the module's table.
bool InsertSingle(Platform::CWnd* window, const std::string& modelPath, const std::string& classPath,
                  ItemPlacementParams* params, int* itemId);
bool InsertLine(Platform::CWnd* window, const std::string& modelPath, const std::string& classPath,
                ItemPlacementParams* params, int* itemId);
