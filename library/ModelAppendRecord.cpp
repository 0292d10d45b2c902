// Parsing and writing the model append record and the model info JSON.
#include "library/ModelAppendRecord.h"

#include "platform/JsonText.h"
#include "platform/Text.h"
#include "platform/WinApp.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <vector>

namespace KVTessaModelManager {
namespace {

// Leading digits, as the record has always been read: a non-number reads as 0.
int LeadingInteger(const std::string& text) {
    return std::atoi(text.c_str());
}
double LeadingReal(const std::string& text) {
    return std::atof(text.c_str());
}

// Empty fields are kept so that the positions stay fixed: "a;;b" gives "a", "" and "b", and "a;"
// gives "a" and "". Only an empty text gives no fields at all.
std::vector<std::string> SplitFields(const std::string& text) {
    std::vector<std::string> fields;
    if (text.empty())
        return fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(';', start);
        fields.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return fields;
        start = end + 1;
    }
}

} // namespace

bool IsPlainFileName(const std::string& name) {
    // "." names the folder itself: a model key of "." would make the whole model cache its folder;
    // ".." names the one above. Dots inside a name ("model..v2") are an ordinary file name.
    if (name.empty() || name == "." || name == "..")
        return false;
    // The bytes are compared as unsigned: with a signed char, the bytes of a non-ASCII UTF-8 name
    // would be negative, fall below 0x20 and get the name refused.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == '*' || c == '?')
            return false;
    return true;
}

// All checks come before the first assignment, so a failed call leaves the caller's values, kind
// and keys unchanged.
bool ParseModelAppendRecord(const std::string& text, ItemPlacementParams& values, int& kind,
                            std::string& modelKey, std::string& fileKey) {
    const std::vector<std::string> fields = SplitFields(text);
    if (fields.empty())
        return false;
    const int version = LeadingInteger(fields[0]);
    std::size_t needed = 0;
    // Each newer layout appends fields to the one before, so one set of positions serves all
    // three. The counts are minimums, and surplus fields are ignored.
    switch (version) {
    case kRecordVersion2014:
        needed = 4;
        break;
    case kRecordVersion2015:
        needed = 8;
        break;
    case kRecordVersion:
        needed = 9;
        break;
    default:
        Platform::AfxMessageBox(
            Platform::FormatText("出错提示：存储数据版本和程序版本不一致<%d-%d>!", version, kRecordVersion));
        return false;
    }
    // The size test must stay first: needed is at least 4 here, which is what makes reading fields
    // 2 and 3 valid.
    if (fields.size() < needed || !IsPlainFileName(fields[2]) || !IsPlainFileName(fields[3]))
        return false;
    kind = LeadingInteger(fields[1]);
    modelKey = fields[2];
    fileKey = fields[3];
    // For example, "20150320;1;k;f;0;0;0;90" sets faceDir to 90 and leaves scale as the caller had
    // it, because only the current version carries field 8.
    if (version != kRecordVersion2014) {
        values.reserved1 = LeadingReal(fields[4]);
        values.reserved2 = LeadingReal(fields[5]);
        values.reserved3 = LeadingReal(fields[6]);
        values.faceDir = LeadingReal(fields[7]);
    }
    if (version == kRecordVersion)
        values.scale = LeadingReal(fields[8]);
    return true;
}

void FormatModelAppendRecord(const ItemPlacementParams& values, int kind, const std::string& modelKey,
                             const std::string& fileKey, std::string& text) {
    // The field order must match the positions ParseModelAppendRecord reads. Reals are rounded, so
    // a scale of 1.23456 comes back as 1.235.
    text = Platform::FormatText("%d;%d;%s;%s;%.3f;%.3f;%.3f;%.3f;%.3f", kRecordVersion, kind,
                                modelKey.c_str(), fileKey.c_str(), values.reserved1, values.reserved2,
                                values.reserved3, values.faceDir, values.scale);
}

std::string MakeModelInfoJson(const ItemPlacementParams& values) {
    nlohmann::ordered_json json;
    json["faceDir"] = values.faceDir;
    json["scale"] = values.scale;
    return json.dump();
}

void ReadModelInfoJson(const std::string& json, double& faceDir, double& scale) {
    Platform::JsonDocument parsed;
    if (!Platform::ParseJsonText(json, parsed) || !parsed.is_object())
        return;
    auto config = parsed.find("config");
    if (config == parsed.end() || !config->is_object())
        return;
    // Each value is taken on its own: a bad faceDir does not keep a valid scale from being read.
    auto read = [&](const char* key, double& value) {
        auto member = config->find(key);
        if (member != config->end() && member->is_number())
            value = member->get<double>();
    };
    read("faceDir", faceDir);
    read("scale", scale);
}

// Starts at the item's own class and puts each parent's name in front until a parent id is 0 or
// less: class "Chairs" under "Furniture" gives "Furniture-Chairs".
bool GetItemClassPath(KVTessaResourceManager::CDBResource& resource, int itemId, std::string& path) {
    int classId = resource.GetParentClassOfItem(itemId);
    path = resource.GetClassNameA(classId);
    // A class tree from the server could hold a cycle; no real tree is deeper than its class count.
    std::size_t guard = resource.classes.size() + 1;
    for (int parent = resource.GetParentClassOfClass(classId); parent > 0 && guard > 0;
         parent = resource.GetParentClassOfClass(parent), --guard)
        path = resource.GetClassNameA(parent) + "-" + path;
    return true;
}

std::string TopClassOfPath(const std::string& classPath) {
    std::size_t dash = classPath.find('-');
    // "A-B-C" gives "A", while "A" and "-A" come back whole, so a non-empty path never yields an
    // empty class.
    return dash == std::string::npos || dash == 0 ? classPath : classPath.substr(0, dash);
}

} // namespace KVTessaModelManager
