/*
 * Writes fixture rows straight into the store with plain SQL and reads a few back for assertions.
 * Multi-row writers wrap their inserts in a SQLite::Transaction that commits at the end and rolls
 * back if an insert throws. putTypicalLearner builds on addBook, addWords and putUnlearned, then
 * overwrites the progress of every fourth word; queueOf, logOf and progressText only select.
 */
#include "support/study_seed.h"

#include "support/payload_encryptor.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <stdexcept>

namespace StudySeed {

namespace {

// Binds the text when present and SQL NULL otherwise.
void bindOptional(SQLite::Statement &query, int index, const std::optional<QString> &text)
{
    if (text)
        query.bind(index, text->toStdString());
    else
        query.bind(index);
}

} // namespace

QDateTime local(int year, int month, int day, int hour, int minute, int second, int msec)
{
    // Qt::LocalTime ties the value to the machine's zone, so its ISO text carries the local
    // offset.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::LocalTime);
}

QString localIso(int year, int month, int day, int hour, int minute, int second)
{
    return DateTimeText::toLocalIso(local(year, month, day, hour, minute, second));
}

void addBook(SQLite::Database &db, qint64 bookId, qint64 totalWords)
{
    // INSERT OR REPLACE lets a test add a book again; the name is "book <id>" and the book is
    // always marked downloaded.
    SQLite::Statement insert(db, "INSERT OR REPLACE INTO books (id, name, total_words, "
                                 "is_downloaded) VALUES (?, ?, ?, 1)");
    insert.bind(1, static_cast<int64_t>(bookId));
    insert.bind(2, "book " + std::to_string(bookId));
    insert.bind(3, static_cast<int64_t>(totalWords));
    insert.exec();
}

void addWords(SQLite::Database &db, qint64 bookId, qint64 firstId, int count,
              const QByteArray &encryptionKey)
{
    // A plain INSERT, so a word id already present makes the insert throw and the whole batch roll
    // back.
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(
        db, "INSERT INTO words (id, book_id, word, pos, definition, phonetic, sentences, "
            "translations, synonyms, antonyms, mnemonic, order_index) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?)");
    for (int i = 0; i < count; ++i) {
        const qint64 id = firstId + i;
        const QString n = QString::number(id);
        // The order matches bind positions 4 to 10: pos, definition, phonetic, sentences,
        // translations, synonyms, antonyms.
        QStringList fields = {
            QStringLiteral("n."),
            QStringLiteral("def ") + n,
            QStringLiteral("/p") + n + QLatin1Char('/'),
            QStringLiteral("this is sentence ") + n + QLatin1Char('.'),
            QStringLiteral("这是句子 ") + n,
            QStringLiteral("syn") + n,
            QStringLiteral("ant") + n,
        };
        // Only even ids are encrypted, and only when a key is given; the word text bound at
        // position 3 stays plain.
        if (!encryptionKey.isEmpty() && id % 2 == 0) {
            for (QString &field : fields)
                field = PayloadEncryptor::encryptText(encryptionKey, field);
        }
        insert.bind(1, static_cast<int64_t>(id));
        insert.bind(2, static_cast<int64_t>(bookId));
        insert.bind(3, "w" + n.toStdString());
        for (int f = 0; f < fields.size(); ++f)
            insert.bind(4 + f, fields.at(f).toStdString());
        // order_index counts from 1 within this call: firstId 1201 with count 10 gives ids 1201 to
        // 1210 with order_index 1 to 10.
        insert.bind(11, static_cast<int64_t>(i + 1));
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

void putProgress(SQLite::Database &db, const Progress &row)
{
    // INSERT OR REPLACE, so a conflicting earlier row is replaced; is_bookmarked is always written
    // as 0.
    SQLite::Statement insert(
        db, "INSERT OR REPLACE INTO progress (word_id, book_id, ease_factor, repetitions, "
            "interval, next_review, status, last_reviewed, first_learned_at, is_bookmarked, "
            "forget_count, vague_count, recognized_count, removed_count, pending_skip_until, "
            "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, static_cast<int64_t>(row.wordId));
    insert.bind(2, static_cast<int64_t>(row.bookId));
    insert.bind(3, row.easeFactor);
    insert.bind(4, row.repetitions);
    insert.bind(5, row.interval);
    // An empty nextReview falls back to updatedAt, so a default row gets its updated_at text as
    // next_review.
    insert.bind(6, (row.nextReview.isEmpty() ? row.updatedAt : row.nextReview).toStdString());
    insert.bind(7, row.status);
    bindOptional(insert, 8, row.lastReviewed);
    bindOptional(insert, 9, row.firstLearnedAt);
    insert.bind(10, row.forgetCount);
    insert.bind(11, row.vagueCount);
    insert.bind(12, row.recognizedCount);
    insert.bind(13, row.removedCount);
    bindOptional(insert, 14, row.pendingSkipUntil);
    insert.bind(15, row.updatedAt.toStdString());
    insert.exec();
}

void putUnlearned(SQLite::Database &db, qint64 bookId, qint64 firstId, int count)
{
    SQLite::Transaction transaction(db);
    for (int i = 0; i < count; ++i) {
        // A default row: status 0, no repetitions and no dates other than updated_at.
        Progress row;
        row.wordId = firstId + i;
        row.bookId = bookId;
        putProgress(db, row);
    }
    transaction.commit();
}

void putQueueEntry(SQLite::Database &db, qint64 bookId, qint64 wordId, qint64 sortOrder,
                   const QString &source)
{
    SQLite::Statement insert(db, "INSERT OR REPLACE INTO book_pending_queue (word_id, book_id, "
                                 "sort_order, added_at, source) VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, static_cast<int64_t>(wordId));
    insert.bind(2, static_cast<int64_t>(bookId));
    insert.bind(3, static_cast<int64_t>(sortOrder));
    // Every seeded entry gets the same fixed added_at text.
    insert.bind(4, "2020-01-01T00:00:00.000");
    insert.bind(5, source.toStdString());
    insert.exec();
}

QList<QueueEntry> queueOf(SQLite::Database &db, qint64 bookId)
{
    SQLite::Statement query(db, "SELECT word_id, sort_order, source FROM book_pending_queue "
                                "WHERE book_id = ? ORDER BY sort_order, word_id");
    query.bind(1, static_cast<int64_t>(bookId));
    QList<QueueEntry> entries;
    while (query.executeStep()) {
        entries.append({query.getColumn(0).getInt64(), query.getColumn(1).getInt64(),
                        QString::fromUtf8(query.getColumn(2).getText())});
    }
    return entries;
}

QList<qint64> queueIdsOf(SQLite::Database &db, qint64 bookId)
{
    QList<qint64> ids;
    for (const QueueEntry &entry : queueOf(db, bookId))
        ids.append(entry.wordId);
    return ids;
}

std::optional<LogRow> logOf(SQLite::Database &db, const QString &day)
{
    SQLite::Statement query(db, "SELECT new_words_count, review_words_count, "
                                "study_duration_seconds FROM study_logs WHERE date = ?");
    query.bind(1, day.toStdString());
    if (!query.executeStep())
        return std::nullopt;
    return LogRow{query.getColumn(0).getInt(), query.getColumn(1).getInt(),
                  query.getColumn(2).getInt()};
}

QString progressText(SQLite::Database &db, qint64 wordId, qint64 bookId, const char *column)
{
    // The column name is spliced into the SQL text, so it must be a literal column name.
    SQLite::Statement query(db, std::string("SELECT ") + column +
                                    " FROM progress WHERE word_id = ? AND book_id = ?");
    query.bind(1, static_cast<int64_t>(wordId));
    query.bind(2, static_cast<int64_t>(bookId));
    if (!query.executeStep())
        throw std::runtime_error("no progress row");
    // A NULL column yields a null QString, which compares equal to "".
    return query.getColumn(0).isNull() ? QString()
                                       : QString::fromUtf8(query.getColumn(0).getText());
}

void putTypicalLearner(SQLite::Database &db, qint64 bookId, int totalWords,
                       const QByteArray &encryptionKey)
{
    addBook(db, bookId, totalWords);
    addWords(db, bookId, 1, totalWords, encryptionKey);
    putUnlearned(db, bookId, 1, totalWords);
    // The learned rows replace the status-0 rows written just above, in a transaction of their
    // own.
    SQLite::Transaction transaction(db);
    int learned = 0;
    const QDateTime now = Clock::now();
    // Walks ids 1, 5, 9 and so on, with learned numbering them 1, 2, 3; with 40 words, ids 1 to 37
    // give ten learned words.
    for (qint64 id = 1; id <= totalWords; id += 4) {
        ++learned;
        Progress p;
        p.wordId = id;
        p.bookId = bookId;
        // Every fifth learned word gets status 1 with zero repetitions, the rest status 2 with two
        // repetitions.
        p.status = learned % 5 == 0 ? 1 : 2;
        p.repetitions = p.status == 2 ? 2 : 0;
        p.interval = 7;
        // Every tenth learned word is due at the start of yesterday, the others at the start of
        // the day three days on.
        p.nextReview =
            DateTimeText::toLocalIso(now.date().addDays(learned % 10 == 0 ? -1 : 3).startOfDay());
        // The first five were learned now, later ones (learned % 60) + 1 days ago: learned 6 gives
        // 7 days, learned 60 gives 1 day.
        p.firstLearnedAt =
            DateTimeText::toLocalIso(learned <= 5 ? now : now.addDays(-(learned % 60) - 1));
        p.lastReviewed = DateTimeText::toLocalIso(now.addDays(-3));
        p.updatedAt = *p.lastReviewed;
        putProgress(db, p);
    }
    transaction.commit();
}

} // namespace StudySeed
