#pragma once

#include <SQLiteCpp/Database.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct UserRecord
{
    std::int64_t id = 0;
    std::string nickname;
    bool deleted = false;
    std::int64_t currentBookId = 0;
};

enum class TokenKind { Access, Refresh };

struct TokenRecord
{
    std::int64_t userId = 0;
    std::int64_t expiresMicros = 0; // 0: never
};

// One progress row as uploaded, already checked; `data` is its JSON object text.
struct ProgressChange
{
    std::int64_t bookId = 0;
    std::int64_t wordId = 0;
    std::int64_t updatedMicros = 0;
    std::string data;
};

struct StudyLogRow
{
    std::string date;
    std::int64_t newWords = 0;
    std::int64_t reviewWords = 0;
    std::int64_t durationSeconds = 0;
};

// The server's own SQLite file. Requests arrive on many threads; one mutex serialises them
// on the single connection, and every multi-statement operation is one transaction.
class ServerStore
{
public:
    explicit ServerStore(const std::string &path);

    // Users
    std::int64_t findOrCreateUser(const std::string &nickname);
    // The live account of a nickname with its password hash ("" while none is set).
    struct Account
    {
        std::int64_t userId = 0;
        std::string passwordHash;
    };
    std::optional<Account> account(const std::string &nickname);
    // Gives the nickname's account the password hash when it has none yet, creating the
    // account when there is none. Returns the account as stored afterwards: when another
    // confirmation set a password first, that one stays and is returned.
    Account claimAccount(const std::string &nickname, const std::string &passwordHash);
    std::optional<UserRecord> user(std::int64_t id);
    void setCurrentBook(std::int64_t userId, std::int64_t bookId);
    // Marks the account deleted and drops its learning data; its tokens stay so that
    // they can be answered with 403.
    void deleteAccount(std::int64_t userId);

    // Tokens, kept only as SHA-256 hashes
    void addToken(const std::string &hash, std::int64_t userId, TokenKind kind,
                  std::int64_t expiresMicros);
    std::optional<TokenRecord> token(const std::string &hash, TokenKind kind);
    void expireAccessTokens(std::int64_t nowMicros);

    // Settings
    std::map<std::string, std::string> settings(std::int64_t userId);
    void setSetting(std::int64_t userId, const std::string &key, const std::string &value);

    // Progress: stores each change unless the stored row has a later `updated_at`, then
    // returns the rows received since `sinceMicros`, plus the stored winners of the changes
    // that lost, so the sender ends with the row the server keeps.
    struct ProgressSyncResult
    {
        std::vector<std::string> rows;
        std::int64_t syncMicros = 0;
    };
    ProgressSyncResult syncProgress(std::int64_t userId, const std::vector<ProgressChange> &changes,
                                    std::int64_t sinceMicros);

    // Study logs: keeps the larger count per day, returns the days from `sinceDate` on
    // (all days when it is empty), oldest first.
    std::vector<StudyLogRow> syncStudyLogs(std::int64_t userId,
                                           const std::vector<StudyLogRow> &logs,
                                           const std::string &sinceDate);

    void recordPing(const std::string &deviceId, const std::string &platform,
                    const std::string &appVersion);

private:
    std::mutex m_mutex;
    SQLite::Database m_db;
    std::int64_t m_receivedFloorMicros = 0;  // the latest sync time handed out
    std::int64_t m_latestReceivedMicros = 0; // the latest receipt time stored
};
