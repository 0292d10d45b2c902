// Insertion shared by both commands (start, model download, creating one instance) and the
// single-point insertion.
#include "editor/EditorCommon.h"
#include "editor/FollowMouseTipWnd.h"
#include "editor/Listener.h"
#include "editor/PanelSink.h"

#include "library/ModelManagerInterface.h"
#include "platform/MessageBox.h"
#include "plugin/Config.h"
#include "plugin/CurrentManager.h"
#include "plugin/HostServices.h"
#include "plugin/host/CLmDrawGlbManager.h"

// The request, the selection and the edit parameters change only after guardIdle has passed, so a
// refused start leaves the running command as it was. The window pointer kept in the request is
// what finishInsertion shows again at the end.
bool CListener::startInsertion(EditorMode insertMode, InsertRequest& request, Platform::CWnd* window,
                               const std::string& modelPath, const std::string& classPath,
                               const ItemPlacementParams* params, const int* itemId) {
    if (!guardIdle(window))
        return false;
    EditorCommon::HideIfAlive(window);
    clearSelection();
    request.sourceWindow = window;
    request.itemModelPath = modelPath;
    request.classPath = classPath;
    // The parameters are copied, so the caller's objects are needed only during this call. Null
    // params give default ones, and a null itemId gives -1.
    request.itemParams = params ? *params : ItemPlacementParams();
    request.itemId = itemId ? *itemId : -1;
    mode = insertMode;
    editParams.offsetX = editParams.offsetY = editParams.offsetZ = 0;
    editParams.directionAngle = 0;
    KVTessaModelManager::FocusViewWindow();
    // OnMessage drops clicks until a MouseMoved message sets this flag, so a click that arrives
    // before any movement places nothing.
    movedSinceStart = false;
    // showTip makes a window only when there is none; closing the old one first gives this command
    // a new one.
    closeTip();
    showTip(EditorCommon::TipOf(insertMode));
    return true;
}

bool CListener::startSingleInsert(Platform::CWnd* window, const std::string& modelPath,
                                  const std::string& classPath, const ItemPlacementParams* params,
                                  const int* itemId) {
    return startInsertion(SingleInsert, singleInsert, window, modelPath, classPath, params, itemId);
}

// The path stays empty when there is no manager or resource object to ask, and an empty path is
// not added to downloadedFiles.
std::string CListener::downloadModel(std::int32_t itemId) {
    std::string path;
    CModelManagerInterface* manager = KVTessaModelManager::currentManagerInterface;
    // The result is not tested: a failed download makes the following create fail and report.
    if (manager && manager->resource)
        manager->resource->DownloadFile(itemId, false, path);
    if (!path.empty())
        downloadedFiles.Add(path);
    return path;
}

// Creates the model twice: once at identity to measure its extent, then at the matrix worked out
// from that extent. An empty GUID tells the caller that creation or measuring failed, and in that
// case no record is stored.
Platform::GUID CListener::createInstance(const InsertRequest& request, const AcGePoint3d& point, bool forLine,
                                         const std::string& localFile) {
    CLmDrawGlbManager* glb = CLmDrawGlbManager::Instance();
    std::string measured;
    if (!glb->Create(AcGeMatrix3d::Identity(), localFile, measured))
        return {};
    AcGePoint3d lo, hi;
    if (!glb->Extent(measured, lo, hi)) {
        // Not left behind in the view: no record would ever name it, so nothing could remove it.
        glb->Delete(measured);
        return {};
    }
    PlacedModel record;
    record.baseOffset = baseOffsetOf(lo, hi);
    record.itemModelPath = request.itemModelPath;
    record.classPath = request.classPath;
    record.itemParams = request.itemParams;
    record.params = editParams;
    record.insertPoint = point;
    record.itemId = request.itemId;
    record.localFile = localFile;
    // The matrix functions are handed the whole record, so its offset, parameters and point are
    // filled in before this line.
    record.matrix = forLine ? lineMatrix(record) : placementMatrix(record);
    glb->Delete(measured);
    if (!glb->Create(record.matrix, localFile, record.instanceName))
        return {};
    record.id = Platform::CreateGuid();
    // The id is copied out because the record is moved from on the next line.
    const Platform::GUID id = record.id;
    placedModels.insert(std::move(record));
    return id;
}

void CListener::insertAt() {
    showTip(EditorCommon::TipOf(SingleInsert));
    editParams.offsetX = editParams.offsetY = editParams.offsetZ = 0;
    std::int32_t downloadId = singleInsert.itemId;
    // 10000 means no replacement. With 2500 configured, model 2500 is downloaded, while the new
    // record still carries the itemId of the request.
    const int replacement = KVTessaModelManager::ReadConfigInt("Test", "替换模型ID", "10000");
    if (replacement != 10000)
        downloadId = replacement;
    const std::string localFile = downloadModel(downloadId);
    const Platform::GUID id = createInstance(singleInsert, singleInsert.pickedPoint, false, localFile);
    if (id == Platform::GUID()) {
        Platform::MessageBox(nullptr, EditorCommon::kCreateFailed, EditorCommon::kCaption,
                             Platform::MB_ICONERROR);
        // The mode stays SingleInsert after a failure, so the next click tries again.
        return;
    }
    if (editParams.selectInserted)
        selectInsertedOnly(id);
}

// Common end of both insert commands: pushUndo is called here once for the command, not at each
// click.
void CListener::finishInsertion(const char* undoName, Platform::CWnd* sourceWindow) {
    mode = Idle;
    pushUndo(undoName);
    closeTip();
    PanelSink().Close(PanelKind::Insert);
    KVTessaModelManager::FocusViewWindow();
    EditorCommon::ShowIfAlive(sourceWindow);
}

void CListener::endSingleInsert() {
    finishInsertion("单点插入", singleInsert.sourceWindow);
    // Cleared last, because the call above still reads the source window from the request.
    singleInsert = InsertRequest();
}

void CListener::endInsertion() {
    if (mode == SingleInsert)
        endSingleInsert();
    else if (mode == LineInsert)
        endLineInsert();
}
