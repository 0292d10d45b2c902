// The server-side scene library: layers per data type and project, the committed objects on them and
// the record of every commit, in SQLite.
//
// A committed object has three numbers: its object id (what the view picks and box-selects), the
// data id (the id of its layer, the data set it belongs to) and the model id (unique, the key of a
// deletion). Its data address is "scenelib://layers/<data id>.lmd?model=<model id>"; a deletion
// names the address up to ".lmd" and the pair (data id, model id).
#pragma once

#include "sandbox/store/Sqlite.h"

#include <Eigen/Core>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Sandbox {

// The root of the layers that commits write: layer "L" is stored as "模型配景/L".
inline constexpr std::string_view kModelLayerRoot = "模型配景";

struct CommittedObject {
    int objectId = 0;
    int dataId = 0;
    int modelId = 0;
    std::string dataType;
    std::string projectCode;
    std::string layerPath;
    int itemId = 0;
    std::string itemName;
    Eigen::Matrix4d matrix = Eigen::Matrix4d::Identity();
    std::string dataUrl;
    std::string taskId;
    std::int64_t committed = 0; // seconds since the epoch
};

struct NewCommittedObject {
    int itemId = 0;
    std::string itemName;
    std::string layerPath;
    Eigen::Matrix4d matrix = Eigen::Matrix4d::Identity();
};

// A commit as the library keeps it once it has ended. `state`: 0 finished, 2 failed.
struct CommitRecord {
    std::string taskId;
    std::string dataType;
    std::string projectCode;
    std::string userName;
    std::string description;
    std::string productionDate;
    std::string tenant;
    std::string webGisUrl;
    int state = 2;
    double progress = 0.0;
    std::string statusText;
    std::vector<std::string> log;
    int objectCount = 0;
    std::int64_t started = 0;
    std::int64_t finished = 0;
};

class SceneLibrary {
public:
    SceneLibrary() = default;
    SceneLibrary(const SceneLibrary&) = delete;
    SceneLibrary& operator=(const SceneLibrary&) = delete;

    bool Open(const std::string& databasePath, std::string* error);
    void Close();
    bool IsOpen() const;

    // Names of the layers below "模型配景" for the data type and project, in the order they were made.
    bool QueryLayers(const std::string& dataType, const std::string& projectCode,
                     std::vector<std::string>& names, std::string* error);
    // Every layer path of the library, of any data type, in text order.
    std::vector<std::string> LayerPaths();
    bool LayerExists(const std::string& layerPath);
    // Makes an (empty) layer; an existing one is left as it is.
    bool AddLayer(const std::string& dataType, const std::string& projectCode, const std::string& layerPath,
                  std::string* error);

    // Writes the objects and the commit record in one transaction: all of them or nothing. `step`,
    // when given, is called after each object is written with the count so far; returning false
    // abandons the whole commit.
    bool WriteCommit(const CommitRecord& commit, const std::vector<NewCommittedObject>& objects,
                     std::vector<CommittedObject>* written, const std::function<bool(std::size_t)>& step,
                     std::string* error);
    // Keeps the record of a commit that wrote nothing (a failed one).
    bool SaveCommitRecord(const CommitRecord& commit, std::string* error);
    bool LoadCommitRecord(const std::string& taskId, CommitRecord& commit);

    // Puts one object into the library outside any commit, as objects other clients stored (on any
    // layer root) appear. `dataUrl`, when given, replaces its data address: empty for an object
    // without attribute data, any text for a damaged address.
    bool PlaceObject(const std::string& dataType, const std::string& projectCode,
                     const NewCommittedObject& object, const std::string* dataUrl, CommittedObject& placed,
                     std::string* error);

    bool GetObject(int objectId, CommittedObject& object);
    // In object id order.
    std::vector<CommittedObject> ListObjects();
    std::vector<CommittedObject> ObjectsOnLayer(const std::string& layerPath);

    // `ids` holds pairs (data id, model id). Deletes every named object whose address up to ".lmd"
    // is `dataUrl`; when one of them is missing nothing is deleted. A layer left empty goes too.
    bool DeleteObjects(const std::string& dataUrl, const std::vector<int>& ids, int& deleted,
                       std::string* error);

private:
    bool InsertObjectLocked(const std::string& dataType, const std::string& projectCode,
                            const std::string& taskId, const NewCommittedObject& object,
                            const std::string* dataUrl, std::int64_t now, CommittedObject& row,
                            std::string* error);
    bool LayerIdLocked(const std::string& dataType, const std::string& projectCode,
                       const std::string& layerPath, bool create, int& id, std::string* error);
    // `where` is constant SQL with at most one parameter, bound from `text` or `number`.
    std::vector<CommittedObject> SelectObjectsLocked(const char* where, const std::string* text,
                                                     const int* number);

    mutable std::mutex mutex;
    SqliteDatabase db;
};

// Checks a layer path: "/"-separated parts, none empty, no control characters, valid UTF-8.
bool IsValidLayerPath(std::string_view layerPath);

// The part of a data address up to and including the first ".lmd"; empty when there is none.
std::string DataAddressOfLayer(std::string_view dataUrl);

} // namespace Sandbox
