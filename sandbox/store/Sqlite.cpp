// SQLite connection, statements and transactions for the sandbox's stores.
#include "sandbox/store/Sqlite.h"

#include <sqlite3.h>

#include <sys/stat.h>

namespace Sandbox {
namespace {

// Callers may pass a null error pointer when they don't want the reason, so the helpers write
// through this check instead of dereferencing it.
void SetError(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
}

} // namespace

// Closing here ties the connection's lifetime to this object, which is not copyable, so the handle
// has one owner.
SqliteDatabase::~SqliteDatabase() {
    Close();
}

bool SqliteDatabase::Open(const std::string& path, std::string* error) {
    Close();
    // The database and the journals beside it are written where they are named: a link at one of
    // these names to a file elsewhere is refused. (Links in the folders above are the user's
    // business: a home folder may well be one.)
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        const std::string name = path + suffix;
        struct stat st {};
        if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            SetError(error, name + " is a symbolic link; the database is not opened through it");
            return false;
        }
    }
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &handle,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        SetError(error, path + ": " + (handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc)));
        sqlite3_close(handle);
        return false;
    }
    db = handle;
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    // Reading the schema here makes a file that is not a database fail now, with its name, rather
    // than at the first query.
    if (!ExecScript("PRAGMA foreign_keys = ON; SELECT count(*) FROM sqlite_master;", error)) {
        if (error)
            *error = path + ": " + *error;
        Close();
        return false;
    }
    return true;
}

// With close_v2, statements that are not yet finalized keep the connection alive inside SQLite
// until they go, so a statement may outlive this call. Calling Close twice is harmless.
void SqliteDatabase::Close() {
    if (db) {
        sqlite3_close_v2(db);
        db = nullptr;
    }
}

// Runs the statements in the text in turn and stops at the first failure. There is no row
// callback, so result rows are dropped.
bool SqliteDatabase::ExecScript(const char* sql, std::string* error) {
    if (!db) {
        SetError(error, "database is not open");
        return false;
    }
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The message is allocated by SQLite and must go back through sqlite3_free, after SetError
        // has copied it.
        SetError(error, message ? message : sqlite3_errmsg(db));
        sqlite3_free(message);
        return false;
    }
    return true;
}

// A statement object can be reused: what it held is finalized first, even if the new text then
// fails to compile. The length is passed along, so the view needs no terminating zero. Only the
// first statement in the text is compiled.
bool SqliteDatabase::Prepare(std::string_view sql, SqliteStatement& statement, std::string* error) {
    if (statement.statement) {
        sqlite3_finalize(statement.statement);
        statement.statement = nullptr;
    }
    if (!db) {
        SetError(error, "database is not open");
        return false;
    }
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement.statement, nullptr) !=
        SQLITE_OK) {
        SetError(error, sqlite3_errmsg(db));
        statement.statement = nullptr;
        return false;
    }
    return true;
}

std::int64_t SqliteDatabase::LastInsertRowId() const {
    return db ? sqlite3_last_insert_rowid(db) : 0;
}

// Counts the rows of the latest INSERT, UPDATE or DELETE. Other statements leave the number as it
// was, so read it right after the change.
int SqliteDatabase::Changes() const {
    return db ? sqlite3_changes(db) : 0;
}

// A newly created file answers 0. On failure the caller's version is left alone.
bool SqliteDatabase::GetUserVersion(int& version, std::string* error) {
    SqliteStatement statement;
    if (!Prepare("PRAGMA user_version", statement, error))
        return false;
    if (statement.Step() != SqliteStatement::StepResult::Row) {
        SetError(error, statement.LastError());
        return false;
    }
    version = statement.ColumnInt(0);
    return true;
}

bool SqliteDatabase::SetUserVersion(int version, std::string* error) {
    // PRAGMA takes no parameters; the value is our own integer, never outside text.
    std::string sql = "PRAGMA user_version = " + std::to_string(version);
    return ExecScript(sql.c_str(), error);
}

std::string SqliteDatabase::LastError() const {
    return db ? sqlite3_errmsg(db) : "database is not open";
}

SqliteStatement::~SqliteStatement() {
    if (statement)
        sqlite3_finalize(statement);
}

bool SqliteStatement::Bind(int index, std::int64_t value) {
    return statement && sqlite3_bind_int64(statement, index, value) == SQLITE_OK;
}

bool SqliteStatement::Bind(int index, double value) {
    return statement && sqlite3_bind_double(statement, index, value) == SQLITE_OK;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may be
// freed or changed before the statement is stepped.
bool SqliteStatement::Bind(int index, std::string_view text) {
    return statement && sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                            SQLITE_UTF8) == SQLITE_OK;
}

bool SqliteStatement::BindBlob(int index, const void* data, std::size_t size) {
    return statement && sqlite3_bind_blob64(statement, index, data, size, SQLITE_TRANSIENT) == SQLITE_OK;
}

bool SqliteStatement::BindNull(int index) {
    return statement && sqlite3_bind_null(statement, index) == SQLITE_OK;
}

// Every code except a row or the end becomes Error, including a busy timeout or a broken
// constraint. LastError tells them apart.
SqliteStatement::StepResult SqliteStatement::Step() {
    if (!statement)
        return StepResult::Error;
    switch (sqlite3_step(statement)) {
    case SQLITE_ROW:
        return StepResult::Row;
    case SQLITE_DONE:
        return StepResult::Done;
    default:
        return StepResult::Error;
    }
}

// Any rows are stepped over until the end, because the statement has only finished its work once
// SQLite reports it done.
bool SqliteStatement::Run(std::string* error) {
    StepResult result = Step();
    while (result == StepResult::Row)
        result = Step();
    if (result == StepResult::Error) {
        SetError(error, LastError());
        return false;
    }
    return true;
}

bool SqliteStatement::Reset() {
    if (!statement)
        return false;
    // The result is ignored because sqlite3_reset repeats the error of the last step, not a
    // failure of the reset. Bindings survive a reset, so they are cleared separately and an unset
    // parameter reads as NULL in the next run.
    sqlite3_reset(statement);
    return sqlite3_clear_bindings(statement) == SQLITE_OK;
}

std::int64_t SqliteStatement::ColumnInt64(int column) const {
    return statement ? sqlite3_column_int64(statement, column) : 0;
}

double SqliteStatement::ColumnDouble(int column) const {
    return statement ? sqlite3_column_double(statement, column) : 0.0;
}

std::string SqliteStatement::ColumnText(int column) const {
    if (!statement)
        return {};
    // The text is fetched before its size, since fetching may convert the value and the size must
    // be that of the converted form. Using the size keeps embedded zero bytes. NULL becomes an
    // empty string.
    const unsigned char* text = sqlite3_column_text(statement, column);
    int size = sqlite3_column_bytes(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
                : std::string();
}

// A NULL and a zero-length blob both come back as an empty string. ColumnIsNull separates them.
std::string SqliteStatement::ColumnBlob(int column) const {
    if (!statement)
        return {};
    const void* data = sqlite3_column_blob(statement, column);
    int size = sqlite3_column_bytes(statement, column);
    return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

bool SqliteStatement::ColumnIsNull(int column) const {
    return !statement || sqlite3_column_type(statement, column) == SQLITE_NULL;
}

// The message belongs to the connection, not to this statement, so read it before another call on
// the same connection replaces it.
std::string SqliteStatement::LastError() const {
    if (!statement)
        return "statement is not prepared";
    sqlite3* db = sqlite3_db_handle(statement);
    return db ? sqlite3_errmsg(db) : "no database";
}

// A constructor cannot return a failure, so the reason is kept in startError and handed out by
// StartError or by Commit.
SqliteTransaction::SqliteTransaction(SqliteDatabase& database) : database(database) {
    started = database.ExecScript("BEGIN IMMEDIATE", &startError);
}

SqliteTransaction::~SqliteTransaction() {
    if (started && !finished)
        database.ExecScript("ROLLBACK", nullptr);
}

bool SqliteTransaction::Commit(std::string* error) {
    if (!started || finished) {
        SetError(error, started ? "transaction already finished" : startError);
        return false;
    }
    if (!database.ExecScript("COMMIT", error))
        return false; // the destructor rolls back
    // Set only after COMMIT worked. Until then the destructor still owes a rollback, and
    // afterwards a second Commit is refused.
    finished = true;
    return true;
}

bool SqliteDatabase::OpenWithSchema(const std::string& path, const char* schema, int schemaVersion,
                                    const char* what, std::string* error) {
    Close();
    if (!Open(path, error))
        return false;
    int version = 0;
    if (!GetUserVersion(version, error))
        return false;
    // With schemaVersion 3, a file at 4 is refused before any schema SQL runs, while files at 0 to
    // 3 go on.
    if (version > schemaVersion) {
        Close();
        if (error)
            *error = path + " was made by a newer version of the " + what;
        return false;
    }
    // The schema runs at every open, even when the version already matches, hence the need for
    // idempotent SQL. The version is written last, so a failed schema does not mark the file as
    // current.
    if (!ExecScript(schema, error) || !SetUserVersion(schemaVersion, error)) {
        if (error)
            *error = path + ": " + *error;
        Close();
        return false;
    }
    return true;
}

} // namespace Sandbox
