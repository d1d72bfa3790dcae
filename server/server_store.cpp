/*
 * Keeps the server's accounts, token hashes, per-user settings and device pings in one SQLite
 * file, and builds or upgrades the schema when the file is opened. Each method here except the
 * constructor takes m_mutex before it touches the single connection. claimAccount and
 * deleteAccount run inside one SQLite::Transaction, so an exception rolls their writes back when
 * the transaction object is destroyed. Accounts are found by nickname among rows with deleted = 0,
 * taking the lowest id, so the nickname of a deleted account can get a fresh row. The constructor
 * also seeds the receipt-time members that syncProgress relies on.
 */
#include "server_store.h"

#include "time_text.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace {

// Stored text of a token kind; any kind other than Access maps to "refresh".
const char *kindText(TokenKind kind)
{
    return kind == TokenKind::Access ? "access" : "refresh";
}

} // namespace

// The full-mutex flag also makes SQLite serialise use of the connection on its own side.
ServerStore::ServerStore(const std::string &path)
    : m_db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX)
{
    // Write-ahead logging with synchronous=NORMAL. foreign_keys has to be switched on for each
    // connection before the REFERENCES clauses are enforced.
    m_db.exec("PRAGMA journal_mode=WAL");
    m_db.exec("PRAGMA synchronous=NORMAL");
    m_db.exec("PRAGMA foreign_keys=ON");
    // A statement waits up to 5000 ms on a locked database before it fails with a busy error.
    m_db.setBusyTimeout(5000);
    // Schema creation and the column upgrade below commit together; an exception leaves the file
    // as it was.
    SQLite::Transaction transaction(m_db);
    m_db.exec(R"sql(
        CREATE TABLE IF NOT EXISTS users (
            id INTEGER PRIMARY KEY AUTOINCREMENT,
            nickname TEXT NOT NULL,
            created_at INTEGER NOT NULL,
            deleted INTEGER NOT NULL DEFAULT 0,
            current_book_id INTEGER NOT NULL DEFAULT 0,
            password_hash TEXT);
        CREATE INDEX IF NOT EXISTS users_nickname ON users(nickname, deleted);
        CREATE TABLE IF NOT EXISTS tokens (
            hash TEXT PRIMARY KEY,
            user_id INTEGER NOT NULL REFERENCES users(id),
            kind TEXT NOT NULL,
            expires_at INTEGER NOT NULL);
        CREATE TABLE IF NOT EXISTS settings (
            user_id INTEGER NOT NULL REFERENCES users(id),
            key TEXT NOT NULL,
            value TEXT NOT NULL,
            PRIMARY KEY (user_id, key));
        CREATE TABLE IF NOT EXISTS progress (
            user_id INTEGER NOT NULL REFERENCES users(id),
            book_id INTEGER NOT NULL,
            word_id INTEGER NOT NULL,
            updated_at INTEGER NOT NULL,
            received_at INTEGER NOT NULL,
            data TEXT NOT NULL,
            PRIMARY KEY (user_id, book_id, word_id));
        CREATE INDEX IF NOT EXISTS progress_received ON progress(user_id, received_at);
        CREATE TABLE IF NOT EXISTS study_logs (
            user_id INTEGER NOT NULL REFERENCES users(id),
            date TEXT NOT NULL,
            new_words_count INTEGER NOT NULL DEFAULT 0,
            review_words_count INTEGER NOT NULL DEFAULT 0,
            study_duration_seconds INTEGER NOT NULL DEFAULT 0,
            PRIMARY KEY (user_id, date));
        CREATE TABLE IF NOT EXISTS pings (
            device_id TEXT PRIMARY KEY,
            platform TEXT NOT NULL,
            app_version TEXT NOT NULL,
            count INTEGER NOT NULL,
            last_seen INTEGER NOT NULL);
    )sql");
    // Passwords came later: older files get the column, their accounts choose a password at
    // their next confirmation.
    bool hasPasswordColumn = false;
    // Column 1 of table_info is the column name. CREATE TABLE IF NOT EXISTS leaves an older users
    // table untouched, so its columns are checked here.
    SQLite::Statement columns(m_db, "PRAGMA table_info(users)");
    while (columns.executeStep())
        hasPasswordColumn =
            hasPasswordColumn || columns.getColumn(1).getString() == "password_hash";
    if (!hasPasswordColumn)
        m_db.exec("ALTER TABLE users ADD COLUMN password_hash TEXT");
    transaction.commit();
    // This is the greatest stored receipt time, or 0 for an empty table. The floor set one
    // microsecond above it keeps receipts stamped after a restart later than every stored one,
    // even when the clock has gone back.
    SQLite::Statement latest(m_db, "SELECT COALESCE(MAX(received_at), 0) FROM progress");
    if (latest.executeStep())
        m_latestReceivedMicros = latest.getColumn(0).getInt64();
    m_receivedFloorMicros = m_latestReceivedMicros + 1;
}

// Returns the lowest live id for the nickname, or inserts a row without a password hash. The
// lookup and the insert are not one transaction; m_mutex keeps them together within this process.
std::int64_t ServerStore::findOrCreateUser(const std::string &nickname)
{
    std::lock_guard lock(m_mutex);
    SQLite::Statement find(m_db, "SELECT id FROM users WHERE nickname = ? AND deleted = 0 "
                                 "ORDER BY id LIMIT 1");
    find.bind(1, nickname);
    if (find.executeStep())
        return find.getColumn(0).getInt64();
    SQLite::Statement insert(m_db, "INSERT INTO users (nickname, created_at) VALUES (?, ?)");
    insert.bind(1, nickname);
    insert.bind(2, TimeText::nowMicros());
    insert.exec();
    return m_db.getLastInsertRowid();
}

// COALESCE maps a NULL hash to "". Such hashes come from older files and from findOrCreateUser
// rows.
std::optional<ServerStore::Account> ServerStore::account(const std::string &nickname)
{
    std::lock_guard lock(m_mutex);
    SQLite::Statement find(m_db, "SELECT id, COALESCE(password_hash, '') FROM users "
                                 "WHERE nickname = ? AND deleted = 0 ORDER BY id LIMIT 1");
    find.bind(1, nickname);
    if (!find.executeStep())
        return std::nullopt;
    return Account{find.getColumn(0).getInt64(), find.getColumn(1).getString()};
}

// The read and the write share one transaction under the mutex, so two confirmations cannot both
// set a hash.
ServerStore::Account ServerStore::claimAccount(const std::string &nickname,
                                               const std::string &passwordHash)
{
    std::lock_guard lock(m_mutex);
    SQLite::Transaction transaction(m_db);
    SQLite::Statement find(m_db, "SELECT id, COALESCE(password_hash, '') FROM users "
                                 "WHERE nickname = ? AND deleted = 0 ORDER BY id LIMIT 1");
    find.bind(1, nickname);
    Account account;
    if (find.executeStep()) {
        account = {find.getColumn(0).getInt64(), find.getColumn(1).getString()};
        // A hash already present wins. Returning here destroys the uncommitted transaction, which
        // rolls back, and nothing was written.
        if (!account.passwordHash.empty())
            return account;
        SQLite::Statement update(m_db, "UPDATE users SET password_hash = ? WHERE id = ?");
        update.bind(1, passwordHash);
        update.bind(2, account.userId);
        update.exec();
    } else {
        SQLite::Statement insert(
            m_db, "INSERT INTO users (nickname, created_at, password_hash) VALUES (?, ?, ?)");
        insert.bind(1, nickname);
        insert.bind(2, TimeText::nowMicros());
        insert.bind(3, passwordHash);
        insert.exec();
        account.userId = m_db.getLastInsertRowid();
    }
    // Both branches end with the given hash as the stored one.
    account.passwordHash = passwordHash;
    transaction.commit();
    return account;
}

// Unlike the nickname lookups, this finds deleted rows too and reports them through the deleted
// flag.
std::optional<UserRecord> ServerStore::user(std::int64_t id)
{
    std::lock_guard lock(m_mutex);
    SQLite::Statement query(m_db,
                            "SELECT nickname, deleted, current_book_id FROM users WHERE id = ?");
    query.bind(1, id);
    if (!query.executeStep())
        return std::nullopt;
    return UserRecord{id, query.getColumn(0).getString(), query.getColumn(1).getInt() != 0,
                      query.getColumn(2).getInt64()};
}

// Changes nothing when no row has the id.
void ServerStore::setCurrentBook(std::int64_t userId, std::int64_t bookId)
{
    std::lock_guard lock(m_mutex);
    SQLite::Statement update(m_db, "UPDATE users SET current_book_id = ? WHERE id = ?");
    update.bind(1, bookId);
    update.bind(2, userId);
    update.exec();
}

// Soft delete. The users row stays with deleted = 1, so the foreign keys of its tokens still
// resolve. The nickname lookups skip it from now on, and current_book_id goes back to 0.
void ServerStore::deleteAccount(std::int64_t userId)
{
    std::lock_guard lock(m_mutex);
    SQLite::Transaction transaction(m_db);
    // Each of the four statements has the user id as its only parameter. If one throws, the
    // transaction rolls back the ones before it.
    for (const char *sql :
         {"UPDATE users SET deleted = 1, current_book_id = 0 WHERE id = ?",
          "DELETE FROM settings WHERE user_id = ?", "DELETE FROM progress WHERE user_id = ?",
          "DELETE FROM study_logs WHERE user_id = ?"}) {
        SQLite::Statement statement(m_db, sql);
        statement.bind(1, userId);
        statement.exec();
    }
    transaction.commit();
}

// hash is the primary key, so inserting the same hash a second time throws from exec.
void ServerStore::addToken(const std::string &hash, std::int64_t userId, TokenKind kind,
                           std::int64_t expiresMicros)
{
    std::lock_guard lock(m_mutex);
    SQLite::Statement insert(
        m_db, "INSERT INTO tokens (hash, user_id, kind, expires_at) VALUES (?, ?, ?, ?)");
    insert.bind(1, hash);
    insert.bind(2, userId);
    insert.bind(3, kindText(kind));
    insert.bind(4, expiresMicros);
    insert.exec();
}

// Matches hash and kind together. Expiry is not checked here; it is returned for the caller, with
// 0 meaning never.
std::optional<TokenRecord> ServerStore::token(const std::string &hash, TokenKind kind)
{
    std::lock_guard lock(m_mutex);
    SQLite::Statement query(m_db,
                            "SELECT user_id, expires_at FROM tokens WHERE hash = ? AND kind = ?");
    query.bind(1, hash);
    query.bind(2, kindText(kind));
    if (!query.executeStep())
        return std::nullopt;
    return TokenRecord{query.getColumn(0).getInt64(), query.getColumn(1).getInt64()};
}

// Moves the expiry of every unexpired access token to now. Refresh tokens, and access tokens
// already past now, keep theirs. Example with now = 1000: expiries 0 and 5000 become 1000, and 400
// stays 400.
void ServerStore::expireAccessTokens(std::int64_t nowMicros)
{
    std::lock_guard lock(m_mutex);
    SQLite::Statement update(m_db, "UPDATE tokens SET expires_at = ? WHERE kind = 'access' AND "
                                   "(expires_at = 0 OR expires_at > ?)");
    update.bind(1, nowMicros);
    update.bind(2, nowMicros);
    update.exec();
}

// Returns an empty map when the user has no settings.
std::map<std::string, std::string> ServerStore::settings(std::int64_t userId)
{
    std::lock_guard lock(m_mutex);
    SQLite::Statement query(m_db, "SELECT key, value FROM settings WHERE user_id = ?");
    query.bind(1, userId);
    std::map<std::string, std::string> values;
    while (query.executeStep())
        values.emplace(query.getColumn(0).getString(), query.getColumn(1).getString());
    return values;
}

// Upsert on (user_id, key): writing a key again replaces its value.
void ServerStore::setSetting(std::int64_t userId, const std::string &key, const std::string &value)
{
    std::lock_guard lock(m_mutex);
    SQLite::Statement upsert(m_db,
                             "INSERT INTO settings (user_id, key, value) VALUES (?, ?, ?) "
                             "ON CONFLICT(user_id, key) DO UPDATE SET value = excluded.value");
    upsert.bind(1, userId);
    upsert.bind(2, key);
    upsert.bind(3, value);
    upsert.exec();
}

// A new device starts at count 1. A known one is counted up and takes the latest platform, version
// and time.
void ServerStore::recordPing(const std::string &deviceId, const std::string &platform,
                             const std::string &appVersion)
{
    std::lock_guard lock(m_mutex);
    SQLite::Statement upsert(
        m_db, "INSERT INTO pings (device_id, platform, app_version, count, last_seen) "
              "VALUES (?, ?, ?, 1, ?) ON CONFLICT(device_id) DO UPDATE SET "
              "platform = excluded.platform, app_version = excluded.app_version, "
              "count = count + 1, last_seen = excluded.last_seen");
    upsert.bind(1, deviceId);
    upsert.bind(2, platform);
    upsert.bind(3, appVersion);
    upsert.bind(4, TimeText::nowMicros());
    upsert.exec();
}
