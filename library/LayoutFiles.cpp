// The layout files of the class menu: the export of the class's model sizes and the import of a
// placement list drawn into the view as placed models of the scene editor.
#include "library/ModelManagerInterface.h"

#include "editor/Listener.h"
#include "library/LayoutFiles.h"
#include "library/ModelAppendRecord.h"
#include "platform/CommonDialogs.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/Guid.h"
#include "platform/JsonText.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "platform/TextEscape.h"
#include "plugin/HostServices.h"
#include "plugin/Paths.h"
#include "plugin/host/CLmDrawGlbManager.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <set>

namespace {

using KVTessaModelManager::ItemPlacementParams;
using Json = nlohmann::ordered_json;

// Exchanges the current class's models with JSON files in two directions. The export downloads
// each item's glb, measures it through a short-lived instance and writes the names and sizes. The
// import reads a list of placements, matches them by name to the items of the class, and creates a
// glb instance for each match, which it hands to the scene editor as a placed model. Both share
// DownloadAndMeasure, which puts the downloaded files on the interface's deletion list, and both
// need the current class to be chosen beforehand, since it decides which items are seen.
constexpr const char* kExportType = "Sennet导出补充长宽数据";
// The one Type that ReadLayoutPlacements accepts. A file written by ExportLayout carries
// kExportType instead and is refused on import.
constexpr const char* kImportType = "Pelmora布置数据";
constexpr const char* kImportLayer = "Varden模型管理器层";
constexpr const char* kLayoutExtension = "json";

std::string LayoutFilter() {
    const std::string pattern = std::string("*.") + kLayoutExtension;
    // Gives "导出文件(*.json)|*.json||": the text shown, the pattern behind it, and the double bar
    // that ends the filter list.
    return Platform::FormatText("导出文件(%s)|%s||", pattern.c_str(), pattern.c_str());
}

void Debug(const std::string& text) {
    Platform::OutputDebugText(text);
}

// The layout file dialog, owned by the library window; false on cancel.
bool AskLayoutFile(bool open, const char* title, const char* initialName, Platform::CWnd* parent,
                   std::string& path) {
    // Opening insists on an existing file, while saving asks before it replaces one.
    const unsigned flags =
        Platform::OFN_HIDEREADONLY | (open ? Platform::OFN_FILEMUSTEXIST : Platform::OFN_OVERWRITEPROMPT);
    Platform::CFileDialog dialog(open, kLayoutExtension, initialName, flags, LayoutFilter(), parent);
    dialog.SetTitle(title);
    if (dialog.DoModal() != Platform::IDOK)
        return false;
    path = dialog.GetPathName();
    return true;
}

struct ModelExtent {
    AcGePoint3d minimum = AcGePoint3d::Zero();
    AcGePoint3d maximum = AcGePoint3d::Zero();
};

// Measures an instance made with the identity matrix; the instance is gone afterwards.
bool MeasureGlb(const std::string& glbFile, ModelExtent& extent) {
    CLmDrawGlbManager* glb = CLmDrawGlbManager::Instance();
    std::string name;
    if (!glb || !glb->Create(AcGeMatrix3d::Identity(), glbFile, name))
        return false;
    const bool measured = glb->Extent(name, extent.minimum, extent.maximum);
    // Deleted whether or not the extent could be read, so a failed measurement leaves no stray
    // instance behind.
    glb->Delete(name);
    return measured;
}

// Downloads the item's glb (listed for deletion with the interface) and measures it.
bool DownloadAndMeasure(KVTessaResourceManager::CDBResource& resource,
                        KVTessaModelManager::CFilesAutoDelete& files, int itemId, std::string& glbFile,
                        ModelExtent& extent) {
    if (!resource.DownloadFile(itemId, false, glbFile)) {
        Debug(Platform::FormatText("ModelManager 下载ItemID=%d对应的glb文件时出错!\n", itemId));
        return false;
    }
    // Listed before it is measured, so that a glb that cannot be measured is deleted later as
    // well.
    files.Add(glbFile);
    if (!MeasureGlb(glbFile, extent)) {
        Debug("ModelManager 创建glb图形获取外包出错!\n");
        return false;
    }
    return true;
}

struct IndexedItem {
    int id = 0;
    std::string modelKey;
    ItemPlacementParams params;
};

// The shift that ImportLayout adds to the centres read from the file. Without a coordinate service
// it stays zero and the centres are used as they stand.
AcGeVector3d SceneOriginOffset() {
    double offset[3] = {0, 0, 0};
    if (auto* coordinates = KVTessaModelManager::HostServices().coordinates)
        coordinates->GetOriginOffset(offset);
    return {offset[0], offset[1], offset[2]};
}

} // namespace

namespace KVTessaModelManager {

// The checks run from the whole file to Type, version and Data and stop at the first failure,
// before any placement is added. Placements are appended to the caller's list without clearing it,
// and an empty Data array counts as success.
bool ReadLayoutPlacements(const std::string& path, std::vector<LayoutPlacement>& placements) {
    std::string bytes;
    Platform::JsonDocument document;
    const bool read = Platform::ReadWholeFile(path, bytes) && Platform::IsValidUtf8(bytes) &&
                      Platform::ParseJsonText(bytes, document);
    if (!read || !document.is_object()) {
        Debug("ModelManager 加载Json文件时出错!\n");
        return false;
    }
    auto type = document.find("Type");
    if (type == document.end() || !type->is_string() || type->get<std::string>().empty()) {
        Debug("ModelManager 格式错误，未找到格式类型信息!\n");
        return false;
    }
    if (type->get<std::string>() != kImportType) {
        Debug(Platform::FormatText("ModelManager 格式错误，格式类型不兼容! 不支持“%s”\n",
                                   Platform::EscapeControlCharacters(type->get<std::string>()).c_str()));
        return false;
    }
    auto version = document.find("version");
    // A version of -1 is treated as missing. Any other number passes, and its value has no further
    // effect on the reading.
    if (version == document.end() || !version->is_number() || version->get<double>() == -1) {
        Debug("ModelManager 格式错误，未找到版本信息!\n");
        return false;
    }
    auto data = document.find("Data");
    if (data == document.end() || !data->is_array()) {
        Debug("ModelManager 格式错误，未找到布置数据信息!\n");
        return false;
    }
    for (const auto& element : *data) {
        if (!element.is_object())
            continue;
        // A missing or mistyped member keeps its default instead of failing the file: {"name":
        // "A"} becomes A at angle 0 and centre (0, 0, 0).
        LayoutPlacement placement;
        if (auto name = element.find("name"); name != element.end() && name->is_string())
            placement.name = name->get<std::string>();
        if (auto angle = element.find("angle"); angle != element.end() && angle->is_number())
            placement.angle = angle->get<double>();
        // Needs at least three entries. Further ones are ignored and a non-number reads as 0, so
        // [1, "x", 3, 4] gives (1, 0, 3).
        if (auto center = element.find("center");
            center != element.end() && center->is_array() && center->size() >= 3)
            for (int i = 0; i < 3; ++i)
                placement.center[i] = (*center)[i].is_number() ? (*center)[i].get<double>() : 0.0;
        placements.push_back(std::move(placement));
    }
    return true;
}

} // namespace KVTessaModelManager

// All or nothing: an item whose record cannot be parsed or whose glb cannot be measured ends the
// export before the file is written. A class without items still gives a file, with an empty Data
// array.
bool CModelManagerInterface::ExportLayout(Platform::CWnd* parent) {
    std::string path;
    if (!AskLayoutFile(false, "导出文件", "导出的模型配置信息", parent, path))
        return false;
    // This is ".json.json", and each pass of the loop cuts out one half of it: "a.json.json.json"
    // becomes "a.json" after two passes.
    const std::string doubled = std::string(".") + kLayoutExtension + "." + kLayoutExtension;
    for (std::size_t at; (at = path.find(doubled)) != std::string::npos;)
        path.erase(at, doubled.size() / 2);

    Json document;
    document["version"] = 1;
    document["Type"] = kExportType;
    document["Data"] = Json::array();
    std::vector<int> ids;
    resource->GetTopItemOfClass(currentClassId, ids);
    for (int id : ids) {
        KVTessaResourceManager::CDBResource::ItemNode node;
        ItemPlacementParams values;
        int kind = 0;
        std::string modelKey, fileKey, glbFile;
        if (!resource->GetItemFullInfo(node, id) ||
            !KVTessaModelManager::ParseModelAppendRecord(node.appendData, values, kind, modelKey, fileKey)) {
            Debug("ModelManager 解码Item扩展数据时出错!\n");
            return false;
        }
        ModelExtent extent;
        if (!DownloadAndMeasure(*resource, tempFiles, id, glbFile, extent)) {
            Debug(Platform::FormatText("ModelManager 获取ItemID=%d的外包出错!\n", id));
            return false;
        }
        // The instance was measured under the identity matrix, so these are the model's own axes:
        // x is the length, y the width and z the height. A box from (0, 0, 0) to (2, 1, 3) is
        // written as width 1, length 2, height 3.
        const AcGeVector3d size = extent.maximum - extent.minimum;
        document["Data"].push_back(
            Json{{"name", node.name}, {"width", size.y()}, {"length", size.x()}, {"height", size.z()}});
    }
    std::string error;
    // Item names come from the server and from file names, which need not be valid UTF-8; the
    // writer would throw on them, so they are written with replacement characters instead.
    const std::string text = document.dump(4, ' ', false, Json::error_handler_t::replace) + "\n";
    if (!Platform::WriteFileAtomically(path, text, &error)) {
        Debug("ModelManager 写入" + path + "出错: " + error + "\n");
        return false;
    }
    return true;
}

// Reading the file and indexing the class come first, and a failure there returns false with
// nothing drawn. Once drawing starts, a placement that fails is skipped and the others go on, so
// true does not mean that every placement was drawn.
bool CModelManagerInterface::ImportLayout(Platform::CWnd* parent) {
    std::string path;
    if (!AskLayoutFile(true, "请选择导入文件", "", parent, path))
        return false;
    std::vector<KVTessaModelManager::LayoutPlacement> placements;
    if (!KVTessaModelManager::ReadLayoutPlacements(path, placements))
        return false;
    const AcGeVector3d origin = SceneOriginOffset();
    for (KVTessaModelManager::LayoutPlacement& placement : placements)
        placement.center += origin;

    std::map<std::string, IndexedItem> index;
    std::vector<int> ids;
    resource->GetTopItemOfClass(currentClassId, ids);
    for (int id : ids) {
        KVTessaResourceManager::CDBResource::ItemNode node;
        IndexedItem item;
        item.id = id;
        int kind = 0;
        std::string fileKey;
        if (!resource->GetItemFullInfo(node, id) ||
            !KVTessaModelManager::ParseModelAppendRecord(node.appendData, item.params, kind, item.modelKey,
                                                         fileKey)) {
            Debug("ModelManager 解码Item扩展数据用于绘制时出错!\n");
            return false;
        }
        // Keyed by name because the layout file identifies models by name alone. When two items
        // share a name, the one listed later replaces the earlier one.
        index[node.name] = item;
    }

    CListener& editor = SceneEditor();
    CLmDrawGlbManager* glb = CLmDrawGlbManager::Instance();
    int drawn = 0, notFoundCount = 0;
    std::set<std::string> notFound;
    for (const KVTessaModelManager::LayoutPlacement& placement : placements) {
        auto match = index.find(placement.name);
        if (match == index.end()) {
            // The count is per placement while the set holds each name once: a missing name used
            // three times adds 3 to the count but one entry to the report.
            ++notFoundCount;
            notFound.insert(placement.name);
            continue;
        }
        ++drawn;
        const IndexedItem& item = match->second;
        PlacedModel record;
        // The file's angle is in radians and rotZ takes degrees; acos(-1) is pi, so an angle of pi
        // / 2 becomes 90.
        record.params.rotZ = placement.angle * 180.0 / std::acos(-1.0);
        record.params.layer = kImportLayer;
        std::string glbFile;
        ModelExtent extent;
        // Done per placement, so an item placed twice is downloaded and measured twice. A failure
        // goes to the debug output only and skips just this placement.
        if (!DownloadAndMeasure(*resource, tempFiles, item.id, glbFile, extent)) {
            Debug(Platform::FormatText("ModelManager 根据绘图信息绘制glb图形出错! ItemID=%d glbFile=%s\n",
                                       item.id, glbFile.c_str()));
            continue;
        }
        record.itemModelPath = KVTessaModelManager::GetModelCacheFolder() + "/" + item.modelKey;
        KVTessaModelManager::GetItemClassPath(*resource, item.id, record.classPath);
        record.itemParams = item.params;
        record.insertPoint = placement.center;
        record.baseOffset = CListener::baseOffsetOf(extent.minimum, extent.maximum);
        record.itemId = item.id;
        record.localFile = glbFile;
        // Computed from the record itself, so the rotation, insert point and base offset have to
        // be filled in before this call.
        record.matrix = CListener::placementMatrix(record);
        if (!glb || !glb->Create(record.matrix, glbFile, record.instanceName)) {
            Platform::MessageBox(parent, "创建glb图形失败!", kMessageCaption,
                                 Platform::MB_OK | Platform::MB_ICONERROR);
            continue;
        }
        record.id = Platform::CreateGuid();
        // Copied out first, because the record is moved into the editor on the next line and the
        // selection still needs its id.
        const Platform::GUID id = record.id;
        editor.addPlacedModel(std::move(record));
        editor.selectInsertedOnly(id);
    }

    std::string report;
    if (!notFound.empty()) {
        report = Platform::FormatText("已绘制%d个, 未找到%d个。请确认当前所选分类目录和Json内容匹配!\n\n",
                                      drawn, notFoundCount) +
                 "未找到的模型名: \n";
        for (const std::string& name : notFound)
            report += Platform::EscapeControlCharacters(name) + ",";
        while (!report.empty() && report.back() == ',')
            report.pop_back();
    } else {
        report = Platform::FormatText("已成功绘制%d个图形\n", drawn);
    }
    Platform::MessageBox(parent, report, kMessageCaption, Platform::MB_OK | Platform::MB_ICONINFORMATION);
    return true;
}
