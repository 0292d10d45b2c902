// The scene library in SQLite: layers, committed objects and commit records.
#include "sandbox/store/SceneLibrary.h"

#include "platform/JsonText.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <cstring>
#include <ctime>
#include <limits>
#include <set>

namespace Sandbox {
namespace {

// Keeps placed 3D objects, the layers they lie on and the records of commits in one SQLite
// database. WriteCommit and PlaceObject both store objects through InsertObjectLocked, which finds
// or creates the layer, draws a model id and builds the data URL; DeleteObjects later finds a row
// again by those same ids and that URL. A layer's row id also serves as the data id of the objects
// on it. Methods take the one mutex before they touch the database, and helpers ending in Locked
// expect the caller to hold it. Writes that span several statements run in a transaction, and
// results reach the caller only after it has committed.
static_assert(std::endian::native == std::endian::little, "matrices are stored as little-endian doubles");

constexpr int kSchemaVersion = 1;
// Model ids start well away from object ids, so that a caller mixing the two up finds nothing.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS layers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    dataType TEXT NOT NULL,
    projectCode TEXT NOT NULL,
    path TEXT NOT NULL,
    created INTEGER NOT NULL,
    UNIQUE (dataType, projectCode, path)
);
CREATE TABLE IF NOT EXISTS objects (
    objectId INTEGER PRIMARY KEY AUTOINCREMENT,
    dataId INTEGER NOT NULL,
    modelId INTEGER NOT NULL UNIQUE,
    layerId INTEGER NOT NULL REFERENCES layers(id),
    itemId INTEGER NOT NULL,
    itemName TEXT NOT NULL,
    matrix BLOB NOT NULL,
    dataUrl TEXT NOT NULL,
    taskId TEXT NOT NULL,
    committed INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS objectsByLayer ON objects (layerId);
CREATE TABLE IF NOT EXISTS counters (
    name TEXT PRIMARY KEY,
    value INTEGER NOT NULL
);
INSERT OR IGNORE INTO counters (name, value) VALUES ('modelId', 100000);
CREATE TABLE IF NOT EXISTS commits (
    taskId TEXT PRIMARY KEY,
    dataType TEXT NOT NULL,
    projectCode TEXT NOT NULL,
    userName TEXT NOT NULL,
    description TEXT NOT NULL,
    productionDate TEXT NOT NULL,
    tenant TEXT NOT NULL,
    webGisUrl TEXT NOT NULL,
    state INTEGER NOT NULL,
    progress REAL NOT NULL,
    statusText TEXT NOT NULL,
    log TEXT NOT NULL,
    objectCount INTEGER NOT NULL,
    started INTEGER NOT NULL,
    finished INTEGER NOT NULL
);
)";

// The column order is a contract with ReadObject, which reads by position, so a column added or
// moved here must be changed there too. The text ends in a space because SelectObjectsLocked
// appends its WHERE or ORDER BY directly.
constexpr const char* kObjectSelect =
    "SELECT o.objectId, o.dataId, o.modelId, l.dataType, l.projectCode, l.path, o.itemId, o.itemName, "
    "o.matrix, "
    "o.dataUrl, o.taskId, o.committed FROM objects o JOIN layers l ON l.id = o.layerId ";

using Json = nlohmann::ordered_json;

// Returns false in every case, so a caller can set the message and leave in one statement. A null
// error pointer just drops the text.
bool Fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

// The blob is the matrix's 16 doubles copied as they lie in memory, 128 bytes. Column by column,
// the element in row 0, column 3 is number 12 and starts at byte 96.
std::string MatrixBytes(const Eigen::Matrix4d& matrix) {
    std::string bytes(sizeof(double) * 16, '\0');
    std::memcpy(bytes.data(), matrix.data(), bytes.size()); // column-major, as Eigen keeps it
    return bytes;
}

// The size must be exactly 128 bytes; with any other size the matrix is left untouched and the
// caller has to deal with the failure.
bool MatrixFromBytes(const std::string& bytes, Eigen::Matrix4d& matrix) {
    if (bytes.size() != sizeof(double) * 16)
        return false;
    std::memcpy(matrix.data(), bytes.data(), bytes.size());
    return true;
}

// Reads the current row of a statement built on kObjectSelect, so Step must just have returned
// Row. An unreadable matrix does not drop the object: its ids stay usable, for example to delete
// it.
CommittedObject ReadObject(const SqliteStatement& s) {
    CommittedObject o;
    o.objectId = s.ColumnInt(0);
    o.dataId = s.ColumnInt(1);
    o.modelId = s.ColumnInt(2);
    o.dataType = s.ColumnText(3);
    o.projectCode = s.ColumnText(4);
    o.layerPath = s.ColumnText(5);
    o.itemId = s.ColumnInt(6);
    o.itemName = s.ColumnText(7);
    if (!MatrixFromBytes(s.ColumnBlob(8), o.matrix))
        o.matrix.setConstant(std::numeric_limits<double>::quiet_NaN()); // a damaged row shows as such
    o.dataUrl = s.ColumnText(9);
    o.taskId = s.ColumnText(10);
    o.committed = s.ColumnInt64(11);
    return o;
}

std::string DataUrlFor(int dataId, int modelId) {
    return "scenelib://layers/" + std::to_string(dataId) + ".lmd?model=" + std::to_string(modelId);
}

// Positions follow the column list of kInsertCommit. The chain stops at the first bind that fails,
// and callers then take the reason from the database.
bool BindCommit(SqliteStatement& s, const CommitRecord& c) {
    Json log = c.log;
    // The log is stored as a compact JSON array of strings. With the replace handler, bytes that
    // are not valid UTF-8 become replacement characters; the default handler would throw out of
    // the save.
    return s.Bind(1, c.taskId) && s.Bind(2, c.dataType) && s.Bind(3, c.projectCode) &&
           s.Bind(4, c.userName) && s.Bind(5, c.description) && s.Bind(6, c.productionDate) &&
           s.Bind(7, c.tenant) && s.Bind(8, c.webGisUrl) && s.Bind(9, c.state) && s.Bind(10, c.progress) &&
           s.Bind(11, c.statusText) && s.Bind(12, log.dump(-1, ' ', false, Json::error_handler_t::replace)) &&
           s.Bind(13, c.objectCount) && s.Bind(14, c.started) && s.Bind(15, c.finished);
}

// The task id is the primary key, so OR REPLACE lets SaveCommitRecord write a task's record
// repeatedly. WriteCommit uses the same statement but first makes sure that no such row exists.
constexpr const char* kInsertCommit =
    "INSERT OR REPLACE INTO commits (taskId, dataType, projectCode, userName, description, productionDate, "
    "tenant, "
    "webGisUrl, state, progress, statusText, log, objectCount, started, finished) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

} // namespace

// A valid path is 1 to 1024 bytes of UTF-8, made of non-empty parts separated by "/" and free of
// control characters. "a/b" passes, while "/a", "a/" and "a//b" each contain an empty part and
// fail.
bool IsValidLayerPath(std::string_view layerPath) {
    if (layerPath.empty() || layerPath.size() > 1024 || !Platform::IsValidUtf8(layerPath))
        return false;
    std::size_t start = 0;
    for (;;) {
        // For "a/b" the first round finds the slash at 1 and checks "a"; the second starts at 2,
        // finds no slash and checks "b" to the end. For "a/" the second round starts at the end of
        // the text and gets an empty part, which is refused.
        std::size_t slash = layerPath.find('/', start);
        std::string_view part =
            layerPath.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (part.empty())
            return false;
        // The bytes are read as unsigned because, where char is signed, the bytes of a multi-byte
        // UTF-8 character would be negative and count as below 0x20.
        for (unsigned char c : part)
            if (c < 0x20 || c == 0x7f)
                return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

std::string DataAddressOfLayer(std::string_view dataUrl) {
    std::size_t at = dataUrl.find(".lmd");
    return at == std::string_view::npos ? std::string() : std::string(dataUrl.substr(0, at + 4));
}

bool SceneLibrary::Open(const std::string& databasePath, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex);
    // The schema's statements can run against a file that already has the tables: they create only
    // what is absent, and INSERT OR IGNORE keeps the model id counter where it stands instead of
    // setting it back to 100000.
    return db.OpenWithSchema(databasePath, kSchema, kSchemaVersion, "scene library", error);
}

void SceneLibrary::Close() {
    std::lock_guard<std::mutex> lock(mutex);
    db.Close();
}

bool SceneLibrary::IsOpen() const {
    std::lock_guard<std::mutex> lock(mutex);
    return db.IsOpen();
}

// Lists the layers below kModelLayerRoot in the order they were created, with that root and its
// slash removed. Layers outside the root are skipped, and names is replaced only when the whole
// query succeeded.
bool SceneLibrary::QueryLayers(const std::string& dataType, const std::string& projectCode,
                               std::vector<std::string>& names, std::string* error) {
    std::lock_guard<std::mutex> lock(mutex);
    SqliteStatement s;
    // The prefix is tested here on the bytes: LIKE would read "%" and "_" in layer names as patterns.
    if (!db.Prepare("SELECT path FROM layers WHERE dataType = ? AND projectCode = ? ORDER BY id", s, error))
        return false;
    s.Bind(1, dataType);
    s.Bind(2, projectCode);
    std::string prefix = std::string(kModelLayerRoot) + "/";
    std::vector<std::string> found;
    SqliteStatement::StepResult step;
    while ((step = s.Step()) == SqliteStatement::StepResult::Row) {
        std::string path = s.ColumnText(0);
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0)
            found.push_back(path.substr(prefix.size()));
    }
    if (step == SqliteStatement::StepResult::Error)
        return Fail(error, s.LastError());
    names = std::move(found);
    return true;
}

// One path can exist under several data types and projects, each as a layer of its own; DISTINCT
// lists it once.
std::vector<std::string> SceneLibrary::LayerPaths() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> paths;
    SqliteStatement s;
    if (!db.Prepare("SELECT DISTINCT path FROM layers ORDER BY path", s, nullptr))
        return paths;
    while (s.Step() == SqliteStatement::StepResult::Row)
        paths.push_back(s.ColumnText(0));
    return paths;
}

// Looks at the path alone, whatever the data type and project. False is also the answer when the
// query cannot be prepared.
bool SceneLibrary::LayerExists(const std::string& layerPath) {
    std::lock_guard<std::mutex> lock(mutex);
    SqliteStatement s;
    if (!db.Prepare("SELECT 1 FROM layers WHERE path = ?", s, nullptr))
        return false;
    s.Bind(1, layerPath);
    return s.Step() == SqliteStatement::StepResult::Row;
}

// Finds the layer by data type, project and path together, so the same path in two projects has
// two ids. With create false a layer not found is an error; with create true it is inserted. The
// caller holds the mutex and has already checked the path.
bool SceneLibrary::LayerIdLocked(const std::string& dataType, const std::string& projectCode,
                                 const std::string& layerPath, bool create, int& id, std::string* error) {
    SqliteStatement s;
    if (!db.Prepare("SELECT id FROM layers WHERE dataType = ? AND projectCode = ? AND path = ?", s, error))
        return false;
    s.Bind(1, dataType);
    s.Bind(2, projectCode);
    s.Bind(3, layerPath);
    if (s.Step() == SqliteStatement::StepResult::Row) {
        id = s.ColumnInt(0);
        return true;
    }
    if (!create)
        return Fail(error, "there is no layer " + layerPath);
    if (!db.Prepare("INSERT INTO layers (dataType, projectCode, path, created) VALUES (?, ?, ?, ?)", s,
                    error))
        return false;
    s.Bind(1, dataType);
    s.Bind(2, projectCode);
    s.Bind(3, layerPath);
    s.Bind(4, static_cast<std::int64_t>(std::time(nullptr)));
    if (!s.Run(error))
        return false;
    id = static_cast<int>(db.LastInsertRowId());
    return true;
}

// Adding a layer that already exists succeeds and changes nothing, since LayerIdLocked simply
// finds it. The id it reports is not needed here.
bool SceneLibrary::AddLayer(const std::string& dataType, const std::string& projectCode,
                            const std::string& layerPath, std::string* error) {
    if (dataType.empty())
        return Fail(error, "a layer needs a data type");
    if (!IsValidLayerPath(layerPath))
        return Fail(error, "\"" + layerPath + "\" is not a valid layer path");
    std::lock_guard<std::mutex> lock(mutex);
    int id = 0;
    return LayerIdLocked(dataType, projectCode, layerPath, true, id, error);
}

bool SceneLibrary::WriteCommit(const CommitRecord& commit, const std::vector<NewCommittedObject>& objects,
                               std::vector<CommittedObject>* written,
                               const std::function<bool(std::size_t)>& step, std::string* error) {
    if (commit.taskId.empty() || commit.dataType.empty())
        return Fail(error, "a commit needs a task id and a data type");
    // The paths are all checked before the lock and the transaction, so one bad path refuses the
    // commit before any row is written.
    for (const NewCommittedObject& object : objects)
        if (!IsValidLayerPath(object.layerPath))
            return Fail(error, "\"" + object.layerPath + "\" is not a valid layer path");
    std::lock_guard<std::mutex> lock(mutex);
    // Declared after the lock and therefore destroyed before it, so the transaction is over before
    // another thread can use the connection. The returns on failure below leave without calling
    // Commit.
    SqliteTransaction transaction(db);
    if (!transaction.Started())
        return Fail(error, transaction.StartError());
    SqliteStatement s;
    if (!db.Prepare("SELECT 1 FROM commits WHERE taskId = ?", s, error))
        return false;
    s.Bind(1, commit.taskId);
    // Any record under this task id blocks the commit, whatever its state, including one written
    // by SaveCommitRecord. A caller must not save a record for the task before calling this.
    if (s.Step() == SqliteStatement::StepResult::Row)
        return Fail(error, "the task " + commit.taskId + " has been committed already");

    std::vector<CommittedObject> result;
    result.reserve(objects.size());
    // Taken once, so all objects of the commit carry the same time.
    std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    for (std::size_t i = 0; i < objects.size(); ++i) {
        CommittedObject row;
        if (!InsertObjectLocked(commit.dataType, commit.projectCode, commit.taskId, objects[i], nullptr, now,
                                row, error))
            return false;
        result.push_back(std::move(row));
        // The callback gets the number of objects written so far, 1 up to the total, and ends the
        // commit by returning false. It runs with the mutex held, which is not recursive, so it
        // must not call back into this library or it would block itself.
        if (step && !step(i + 1))
            return Fail(error, "the commit was abandoned");
    }
    CommitRecord record = commit;
    // The stored count comes from the objects actually passed, not from what the caller put in the
    // record.
    record.objectCount = static_cast<int>(objects.size());
    if (!db.Prepare(kInsertCommit, s, error))
        return false;
    if (!BindCommit(s, record))
        return Fail(error, db.LastError());
    if (!s.Run(error) || !transaction.Commit(error))
        return false;
    // Handed over only once Commit has succeeded, so the caller never sees ids of rows that were
    // not kept.
    if (written)
        *written = std::move(result);
    return true;
}

// Writes one object and fills row with what was stored. The caller holds the mutex and an open
// transaction, because the layer, the counter and the object row belong together. On failure row
// may be half filled, which is why both callers pass a local one. A null dataUrl means the URL is
// generated.
bool SceneLibrary::InsertObjectLocked(const std::string& dataType, const std::string& projectCode,
                                      const std::string& taskId, const NewCommittedObject& object,
                                      const std::string* dataUrl, std::int64_t now, CommittedObject& row,
                                      std::string* error) {
    if (!LayerIdLocked(dataType, projectCode, object.layerPath, true, row.dataId, error))
        return false;
    SqliteStatement nextModelId, insert;
    // Raising the counter and reading it back in one statement gives each object its own number:
    // from the initial 100000 the first object gets 100001, the next 100002.
    if (!db.Prepare("UPDATE counters SET value = value + 1 WHERE name = 'modelId' RETURNING value",
                    nextModelId, error) ||
        !db.Prepare(
            "INSERT INTO objects (dataId, modelId, layerId, itemId, itemName, matrix, dataUrl, taskId, "
            "committed) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            insert, error))
        return false;
    if (nextModelId.Step() != SqliteStatement::StepResult::Row)
        return Fail(error, nextModelId.LastError());
    row.modelId = nextModelId.ColumnInt(0);
    nextModelId.Run(nullptr); // finish the statement so the counter update is complete
    // This has to follow the counter step, since a generated URL contains the new model id.
    row.dataUrl = dataUrl ? *dataUrl : DataUrlFor(row.dataId, row.modelId);
    std::string matrix = MatrixBytes(object.matrix);
    // The layer's id is bound twice, as dataId and as layerId: the first is the number callers see
    // and pass to DeleteObjects, the second ties the row to its layer in joins.
    insert.Bind(1, row.dataId);
    insert.Bind(2, row.modelId);
    insert.Bind(3, row.dataId);
    insert.Bind(4, object.itemId);
    insert.Bind(5, object.itemName);
    insert.BindBlob(6, matrix.data(), matrix.size());
    insert.Bind(7, row.dataUrl);
    insert.Bind(8, taskId);
    insert.Bind(9, now);
    if (!insert.Run(error))
        return false;
    row.objectId = static_cast<int>(db.LastInsertRowId());
    row.dataType = dataType;
    row.projectCode = projectCode;
    row.layerPath = object.layerPath;
    row.itemId = object.itemId;
    row.itemName = object.itemName;
    row.matrix = object.matrix;
    row.taskId = taskId;
    row.committed = now;
    return true;
}

// Stores a single object outside any commit: its task id is empty and no commit record is written.
// A dataUrl that is given is stored as it stands, and DeleteObjects will then want the address of
// that URL. The result reaches placed only after the transaction has committed.
bool SceneLibrary::PlaceObject(const std::string& dataType, const std::string& projectCode,
                               const NewCommittedObject& object, const std::string* dataUrl,
                               CommittedObject& placed, std::string* error) {
    if (dataType.empty())
        return Fail(error, "an object needs a data type");
    if (!IsValidLayerPath(object.layerPath))
        return Fail(error, "\"" + object.layerPath + "\" is not a valid layer path");
    std::lock_guard<std::mutex> lock(mutex);
    SqliteTransaction transaction(db);
    if (!transaction.Started())
        return Fail(error, transaction.StartError());
    CommittedObject row;
    if (!InsertObjectLocked(dataType, projectCode, std::string(), object, dataUrl,
                            static_cast<std::int64_t>(std::time(nullptr)), row, error) ||
        !transaction.Commit(error))
        return false;
    placed = std::move(row);
    return true;
}

// Writes or overwrites the record alone and leaves the objects untouched. Unlike WriteCommit, it
// stores objectCount just as the caller gives it.
bool SceneLibrary::SaveCommitRecord(const CommitRecord& commit, std::string* error) {
    if (commit.taskId.empty())
        return Fail(error, "a commit record needs a task id");
    std::lock_guard<std::mutex> lock(mutex);
    SqliteStatement s;
    if (!db.Prepare(kInsertCommit, s, error))
        return false;
    if (!BindCommit(s, commit))
        return Fail(error, db.LastError());
    return s.Run(error);
}

// Returns false both when the task has no record and when the query cannot be prepared; commit is
// then unchanged, because the row is first read into a local record.
bool SceneLibrary::LoadCommitRecord(const std::string& taskId, CommitRecord& commit) {
    std::lock_guard<std::mutex> lock(mutex);
    SqliteStatement s;
    if (!db.Prepare("SELECT taskId, dataType, projectCode, userName, description, productionDate, tenant, "
                    "webGisUrl, state, progress, statusText, log, objectCount, started, finished "
                    "FROM commits WHERE taskId = ?",
                    s, nullptr))
        return false;
    s.Bind(1, taskId);
    if (s.Step() != SqliteStatement::StepResult::Row)
        return false;
    CommitRecord c;
    c.taskId = s.ColumnText(0);
    c.dataType = s.ColumnText(1);
    c.projectCode = s.ColumnText(2);
    c.userName = s.ColumnText(3);
    c.description = s.ColumnText(4);
    c.productionDate = s.ColumnText(5);
    c.tenant = s.ColumnText(6);
    c.webGisUrl = s.ColumnText(7);
    c.state = s.ColumnInt(8);
    c.progress = s.ColumnDouble(9);
    c.statusText = s.ColumnText(10);
    Platform::JsonDocument log;
    // A log that does not parse or is not an array leaves the list empty, and entries that are not
    // strings are skipped, so a bad log does not keep the rest of the record from loading.
    if (Platform::ParseJsonText(s.ColumnText(11), log) && log.is_array())
        for (const auto& line : log)
            if (line.is_string())
                c.log.push_back(line.get<std::string>());
    c.objectCount = s.ColumnInt(12);
    c.started = s.ColumnInt64(13);
    c.finished = s.ColumnInt64(14);
    commit = std::move(c);
    return true;
}

// The where text becomes part of the SQL, so it must be a fixed string from the code; the value
// goes through its one placeholder. If both pointers are set, text wins, and with neither the
// clause must have no placeholder. A query that cannot be prepared gives an empty list.
std::vector<CommittedObject> SceneLibrary::SelectObjectsLocked(const char* where, const std::string* text,
                                                               const int* number) {
    std::vector<CommittedObject> objects;
    SqliteStatement s;
    if (!db.Prepare(std::string(kObjectSelect) + where, s, nullptr))
        return objects;
    if (text)
        s.Bind(1, *text);
    else if (number)
        s.Bind(1, *number);
    while (s.Step() == SqliteStatement::StepResult::Row)
        objects.push_back(ReadObject(s));
    return objects;
}

bool SceneLibrary::GetObject(int objectId, CommittedObject& object) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<CommittedObject> found = SelectObjectsLocked("WHERE o.objectId = ?", nullptr, &objectId);
    if (found.empty())
        return false;
    object = std::move(found.front());
    return true;
}

std::vector<CommittedObject> SceneLibrary::ListObjects() {
    std::lock_guard<std::mutex> lock(mutex);
    return SelectObjectsLocked("ORDER BY o.objectId", nullptr, nullptr);
}

// Matches the path across data types and projects, so the result can mix objects of several layers
// that share it.
std::vector<CommittedObject> SceneLibrary::ObjectsOnLayer(const std::string& layerPath) {
    std::lock_guard<std::mutex> lock(mutex);
    return SelectObjectsLocked("WHERE l.path = ? ORDER BY o.objectId", &layerPath, nullptr);
}

// Takes ids as a flat list of pairs, such as 3, 100001, 3, 100002 for two objects of layer 3, and
// deletes all of them or fails as a whole. Each pair must exist at the address of dataUrl;
// anything after ".lmd" in that URL is ignored. deleted is set only on success.
bool SceneLibrary::DeleteObjects(const std::string& dataUrl, const std::vector<int>& ids, int& deleted,
                                 std::string* error) {
    if (ids.empty() || ids.size() % 2 != 0)
        return Fail(error, "a deletion names pairs of data id and model id");
    std::string address = DataAddressOfLayer(dataUrl);
    if (address.empty())
        return Fail(error, "\"" + dataUrl + "\" is not a data address");
    std::lock_guard<std::mutex> lock(mutex);
    SqliteTransaction transaction(db);
    if (!transaction.Started())
        return Fail(error, transaction.StartError());
    SqliteStatement find, remove;
    if (!db.Prepare("SELECT objectId, dataId, dataUrl, layerId FROM objects WHERE modelId = ?", find,
                    error) ||
        !db.Prepare("DELETE FROM objects WHERE objectId = ?", remove, error))
        return false;
    // Collects the layers that lose an object, each once, so that only these are tested for being
    // empty afterwards.
    std::set<int> layers;
    int count = 0;
    for (std::size_t i = 0; i < ids.size(); i += 2) {
        int dataId = ids[i], modelId = ids[i + 1];
        find.Reset();
        find.Bind(1, modelId);
        // The model id alone finds the row; data id and address must agree as well, so a mixed-up
        // pair cannot remove another object. A pair listed twice fails here the second time, as
        // its row is already gone.
        if (find.Step() != SqliteStatement::StepResult::Row || find.ColumnInt(1) != dataId ||
            DataAddressOfLayer(find.ColumnText(2)) != address)
            return Fail(error, "there is no committed object " + std::to_string(dataId) + "/" +
                                   std::to_string(modelId) + " at " + address);
        // Both ids are read before the reset, which gives up the current row. The reset comes
        // before the delete so that no read is still open on the row being removed.
        int objectId = find.ColumnInt(0);
        layers.insert(find.ColumnInt(3));
        find.Reset();
        remove.Reset();
        remove.Bind(1, objectId);
        if (!remove.Run(error))
            return false;
        count += db.Changes();
    }
    // A layer is removed once its last object is gone, while one that still has objects stays.
    // This runs after all pairs are deleted, within the same transaction. AUTOINCREMENT does not
    // hand out the id of a removed layer again, so an old data id will not come to mean a new
    // layer.
    SqliteStatement prune;
    if (!db.Prepare(
            "DELETE FROM layers WHERE id = ? AND NOT EXISTS (SELECT 1 FROM objects WHERE layerId = ?)", prune,
            error))
        return false;
    for (int layer : layers) {
        prune.Reset();
        prune.Bind(1, layer);
        prune.Bind(2, layer);
        if (!prune.Run(error))
            return false;
    }
    if (!transaction.Commit(error))
        return false;
    deleted = count;
    return true;
}

} // namespace Sandbox
