// The append record of a model item (its folder key, file key and placement defaults), the model
// info JSON exchanged with the framework, and the class path of an item.
#pragma once

#include "plugin/ManagerCallbacks.h"
#include "plugin/host/KVTessaResourceManager.h"

#include <string>

namespace KVTessaModelManager {

constexpr int kRecordVersion2014 = 20140425;
constexpr int kRecordVersion2015 = 20150320;
constexpr int kRecordVersion = 20190412;

// Fills kind, both keys and the reals the record's version carries; reals it does not carry keep
// the caller's values. An unknown version shows the version message; too few fields, an empty
// text and a key that is not one plain file name fail without one. Keys become parts of paths and
// of the deletion pattern key + ".*", so a record from the server cannot name another file.
bool ParseModelAppendRecord(const std::string& text, ItemPlacementParams& values, int& kind,
                            std::string& modelKey, std::string& fileKey);
// The current (20190412) layout with three decimals for every real.
void FormatModelAppendRecord(const ItemPlacementParams& values, int kind, const std::string& modelKey,
                             const std::string& fileKey, std::string& text);

// One path component: not empty, not "." or "..", no separator, no wildcard or control character.
bool IsPlainFileName(const std::string& name);

// {"faceDir": .., "scale": ..} as the pack operation writes it.
std::string MakeModelInfoJson(const ItemPlacementParams& values);
// "config\faceDir" and "config\scale" of received JSON; a missing or non-numeric value (or text
// that is no JSON) leaves the value as it was.
void ReadModelInfoJson(const std::string& json, double& faceDir, double& scale);

// The item's class names from the root class down to its own class, joined with "-".
bool GetItemClassPath(KVTessaResourceManager::CDBResource& resource, int itemId, std::string& path);
// The class path up to its first "-" (when that is not its first character): the top class.
std::string TopClassOfPath(const std::string& classPath);

} // namespace KVTessaModelManager
