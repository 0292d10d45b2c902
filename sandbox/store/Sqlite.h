// A thin layer over SQLite for the sandbox's stores: a connection, prepared statements with bound
// parameters (the only way values reach SQL) and a scoped transaction. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace Sandbox {

class SqliteStatement;

class SqliteDatabase {
public:
    SqliteDatabase() = default;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;
    ~SqliteDatabase();

    // Opens (creating when missing) the database file, with foreign keys on and a busy timeout so
    // that a second connection waits instead of failing at once.
    bool Open(const std::string& path, std::string* error);
    void Close();
    bool IsOpen() const { return db != nullptr; }

    // Runs constant SQL text (schema, pragmas). Never pass text that holds values: use Prepare.
    bool ExecScript(const char* sql, std::string* error);
    bool Prepare(std::string_view sql, SqliteStatement& statement, std::string* error);

    std::int64_t LastInsertRowId() const;
    int Changes() const;
    // The schema version kept in the file header (PRAGMA user_version).
    bool GetUserVersion(int& version, std::string* error);
    bool SetUserVersion(int version, std::string* error);
    // Opens the file and brings it to `schema` at `schemaVersion` (the schema is idempotent SQL). A file
    // of a newer version is refused and left untouched; `what` names the database in that message.
    bool OpenWithSchema(const std::string& path, const char* schema, int schemaVersion, const char* what,
                        std::string* error);

    std::string LastError() const;
    sqlite3* Handle() const { return db; }

private:
    sqlite3* db = nullptr;
};

class SqliteStatement {
public:
    enum class StepResult { Row, Done, Error };

    SqliteStatement() = default;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement();

    // Parameters are numbered from 1, as in SQL's "?".
    bool Bind(int index, std::int64_t value);
    bool Bind(int index, int value) { return Bind(index, static_cast<std::int64_t>(value)); }
    bool Bind(int index, double value);
    bool Bind(int index, std::string_view text);
    bool Bind(int index, const char* text) { return Bind(index, std::string_view(text)); }
    bool Bind(int index, const std::string& text) { return Bind(index, std::string_view(text)); }
    bool BindBlob(int index, const void* data, std::size_t size);
    bool BindNull(int index);

    StepResult Step();
    // Steps a statement that returns no rows; false (with the reason) unless it ran to the end.
    bool Run(std::string* error);
    bool Reset();

    // Columns are numbered from 0.
    std::int64_t ColumnInt64(int column) const;
    int ColumnInt(int column) const { return static_cast<int>(ColumnInt64(column)); }
    double ColumnDouble(int column) const;
    std::string ColumnText(int column) const;
    std::string ColumnBlob(int column) const;
    bool ColumnIsNull(int column) const;

    std::string LastError() const;

private:
    friend class SqliteDatabase;
    sqlite3_stmt* statement = nullptr;
};

// BEGIN IMMEDIATE on construction (so the write lock is taken up front and a commit never fails
// half-way for lack of it); rolled back on destruction unless Commit succeeded.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDatabase& database);
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    ~SqliteTransaction();

    bool Started() const { return started; }
    const std::string& StartError() const { return startError; }
    bool Commit(std::string* error);

private:
    SqliteDatabase& database;
    bool started = false;
    bool finished = false;
    std::string startError;
};

} // namespace Sandbox
