#pragma once

#include "support/await_task.h"

#include "services/db_service.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

// Rows for the study suites and benchmarks, written straight into the store.
namespace StudySeed {

// Runs job(db) on the store's thread and waits for its result.
template <typename Job> auto onDb(Job job)
{
    return QCoro::waitFor(DbService::instance().run(std::move(job)));
}

// A local date-time at the given wall-clock time.
QDateTime local(int year, int month, int day, int hour = 12, int minute = 0, int second = 0,
                int msec = 0);
// Its stored text form.
QString localIso(int year, int month, int day, int hour = 12, int minute = 0, int second = 0);

void addBook(SQLite::Database &db, qint64 bookId, qint64 totalWords);

// Words firstId .. firstId+count-1 of the book: text "w<id>", definition
// "def <id>", phonetic "/p<id>/", order_index 1 .. count. With a key, every
// other word (even ids) has its encryptable fields stored encrypted.
void addWords(SQLite::Database &db, qint64 bookId, qint64 firstId, int count,
              const QByteArray &encryptionKey = {});

struct Progress
{
    qint64 wordId = 0;
    qint64 bookId = 0;
    int status = 0;
    int repetitions = 0;
    int interval = 0;
    double easeFactor = 2.5;
    QString nextReview;
    std::optional<QString> lastReviewed;
    std::optional<QString> firstLearnedAt;
    std::optional<QString> pendingSkipUntil;
    int forgetCount = 0;
    int vagueCount = 0;
    int recognizedCount = 0;
    int removedCount = 0;
    QString updatedAt = QStringLiteral("2020-01-01T00:00:00.000");
};
void putProgress(SQLite::Database &db, const Progress &row);
// A status-0 progress row for each word id.
void putUnlearned(SQLite::Database &db, qint64 bookId, qint64 firstId, int count);
// A typical learner's book for the benchmarks: words 1 .. totalWords, a
// status-0 row for each, and every word with id % 4 == 1 learned (every fifth
// of those still learning, the rest mastered; every tenth due yesterday, the
// others in three days; the first five learned today). One transaction.
void putTypicalLearner(SQLite::Database &db, qint64 bookId, int totalWords,
                       const QByteArray &encryptionKey);

struct QueueEntry
{
    qint64 wordId = 0;
    qint64 sortOrder = 0;
    QString source;
};
void putQueueEntry(SQLite::Database &db, qint64 bookId, qint64 wordId, qint64 sortOrder,
                   const QString &source);
// The book's entries in queue order.
QList<QueueEntry> queueOf(SQLite::Database &db, qint64 bookId);
QList<qint64> queueIdsOf(SQLite::Database &db, qint64 bookId);

struct LogRow
{
    int newWords = 0;
    int reviewWords = 0;
    int seconds = 0;
    bool operator==(const LogRow &) const = default;
};
// The log row of a day; nullopt when there is none.
std::optional<LogRow> logOf(SQLite::Database &db, const QString &day);

// A column of one progress row as text ("" for NULL); throws when the row is missing.
QString progressText(SQLite::Database &db, qint64 wordId, qint64 bookId, const char *column);

} // namespace StudySeed
