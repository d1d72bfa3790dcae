/*
 * Stores book catalogues and book content in SQLite; each public method does its SQL inside a job
 * handed to run() and awaits it. Content writers first check the words, then inside one
 * transaction delete the book's old words and "auto" pending entries and insert each word with its
 * order_index and a default progress row. The storing methods also mark the book downloaded with
 * its hash before the commit, so a failure anywhere rolls back to the previous content. saveBooks
 * upserts the catalogue and then removes books, words and progress that are neither listed nor
 * studied.
 */
#include "services/db_service.h"

#include "models/data_error.h"

#include "utils/clock.h"
#include "utils/date_time_text.h"
#include "utils/log.h"
#include "utils/worker.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <string>

namespace {

// Appends text as UTF-8 exactly as QString::toUtf8 writes it (a lone
// surrogate becomes '?'), without a temporary per text.
void appendUtf8(std::string &out, QStringView text)
{
    // Bytes go after what out already holds. Each UTF-16 unit gives at most 3 bytes, and a
    // surrogate pair (two units) gives 4, which is less than 6, so size*3 is always room enough: 5
    // units reserve 15 bytes.
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(text.size()) * 3);
    char *o = out.data() + start;
    const char16_t *p = text.utf16();
    const char16_t *const end = p + text.size();
    while (p < end) {
        // Widened to char32_t so that a combined surrogate pair fits; for example U+00E9 is below
        // 0x800 and becomes 0xC3 0xA9.
        char32_t c = *p++;
        if (c < 0x80) {
            *o++ = char(c);
        } else if (c < 0x800) {
            *o++ = char(0xC0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3F));
        } else if (!QChar::isSurrogate(c)) {
            *o++ = char(0xE0 | (c >> 12));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p)) {
            // A high surrogate followed by a low one uses up both units; for example U+10000
            // becomes F0 90 80 80. A surrogate without its partner falls to the '?' branch.
            c = QChar::surrogateToUcs4(char16_t(c), *p++);
            *o++ = char(0xF0 | (c >> 18));
            *o++ = char(0x80 | ((c >> 12) & 0x3F));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        } else {
            *o++ = '?';
        }
    }
    // Shrinks to the bytes actually written, dropping the unused worst-case room.
    out.resize(static_cast<size_t>(o - out.data()));
}

} // namespace

// Returns an empty string when the row is missing or is_downloaded is not 1, so a catalogue hash
// is never reported for content that was never stored.
QCoro::Task<QString> DbService::getLocalBookContentHash(qint64 bookId)
{
    co_return co_await run([bookId](SQLite::Database &db) -> QString {
        SQLite::Statement query(db, "SELECT content_hash, is_downloaded FROM books WHERE id = ?");
        query.bind(1, static_cast<int64_t>(bookId));
        if (!query.executeStep() || query.getColumn(1).getInt64() != 1)
            return {};
        return QString::fromStdString(query.getColumn(0).getString());
    });
}

namespace {

// A stored list is its items joined by "|"; an item's own "|" would split it
// apart when read back, so it is stored as the full-width bar.
void appendListItem(std::string &out, QStringView item)
{
    // The common case: nothing to replace, so no copy is made.
    if (!item.contains(QLatin1Char('|'))) {
        appendUtf8(out, item);
        return;
    }
    QString replaced = item.toString();
    // The replacement is not undone on reading, so an item read back holds U+FF5C where it had
    // "|".
    replaced.replace(QLatin1Char('|'), QChar(0xFF5C));
    appendUtf8(out, replaced);
}

DataError noWords(qint64 bookId)
{
    return DataError(QStringLiteral("词书 %1 的内容没有任何单词").arg(bookId));
}

void checkOwner(qint64 bookId, const LocalWord &w)
{
    if (w.bookId != bookId)
        throw DataError(QStringLiteral("词书内容的单词 %1 属于词书 %2, 与所下载的词书 %3 不符")
                            .arg(w.id)
                            .arg(w.bookId)
                            .arg(bookId));
}

// Checked before anything is written, so a refused list leaves the store as it was.
void checkBookWords(qint64 bookId, const QList<LocalWord> &words)
{
    // Refusing an empty list here means a download that brought no words never deletes the words
    // already stored.
    if (words.isEmpty())
        throw noWords(bookId);
    for (const LocalWord &w : words)
        checkOwner(bookId, w);
}

// Writes the words `nextWord` hands out, as they come; the caller's
// transaction undoes everything when it throws or a word is refused.
void writeBookWords(SQLite::Database &db, qint64 bookId, const DbService::WordSource &nextWord)
{
    {
        // Only entries with source "auto" go; other queue entries stay. Progress rows are not
        // deleted, so a word id that comes back keeps its learning state.
        SQLite::Statement deleteWords(db, "DELETE FROM words WHERE book_id = ?");
        deleteWords.bind(1, static_cast<int64_t>(bookId));
        deleteWords.exec();
        SQLite::Statement deleteAuto(
            db, "DELETE FROM book_pending_queue WHERE book_id = ? AND source = ?");
        deleteAuto.bind(1, static_cast<int64_t>(bookId));
        deleteAuto.bind(2, "auto");
        deleteAuto.exec();
    }

    // One timestamp for every progress row of this write, computed once instead of per word.
    const std::string now = DateTimeText::toLocalIso(Clock::now()).toStdString();
    SQLite::Statement insertWord(
        db, "INSERT INTO words (id, book_id, word, pos, definition, phonetic, sentences, "
            "translations, synonyms, antonyms, mnemonic, order_index) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // INSERT OR IGNORE leaves any existing row that conflicts in place instead of resetting it to
    // these defaults.
    SQLite::Statement insertProgress(
        db, "INSERT OR IGNORE INTO progress (word_id, book_id, ease_factor, repetitions, "
            "interval, next_review, status, updated_at) VALUES (?, ?, 2.5, 0, 0, ?, 0, ?)");
    // Texts go to SQLite as UTF-8 from buffers that live across rows: a
    // book has tens of thousands of words with a dozen texts each.
    std::string texts[9];
    // Columns 3 to 11 use buffers 0 to 8, one per column. bindNoCopy keeps only a pointer, so a
    // buffer must not change until exec; separate buffers keep one column's text from overwriting
    // another's.
    const auto bindText = [&insertWord, &texts](int column, QStringView text) {
        std::string &buffer = texts[column - 3];
        buffer.clear();
        appendUtf8(buffer, text);
        insertWord.bindNoCopy(column, buffer);
    };
    // For example ["a", "b|c"] is stored as "a|b｜c".
    const auto bindList = [&insertWord, &texts](int column, const QStringList &items) {
        std::string &buffer = texts[column - 3];
        buffer.clear();
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i > 0)
                buffer += '|';
            appendListItem(buffer, items.at(i));
        }
        insertWord.bindNoCopy(column, buffer);
    };
    // Gives order_index 0, 1, 2… in the order the source hands words out, and counts the words
    // written.
    qint64 index = 0;
    // The source ends the loop by returning nullopt.
    while (const std::optional<LocalWord> word = nextWord()) {
        const LocalWord &w = *word;
        // A streaming source cannot be checked beforehand; a foreign word throws here and the
        // caller's transaction rolls back the rows already written.
        checkOwner(bookId, w);
        insertWord.bind(1, static_cast<int64_t>(w.id));
        insertWord.bind(2, static_cast<int64_t>(bookId));
        bindText(3, w.word);
        bindText(4, w.pos);
        bindText(5, w.definition);
        bindText(6, w.phonetic);
        bindList(7, w.sentences);
        bindList(8, w.translations);
        bindList(9, w.synonyms);
        bindList(10, w.antonyms);
        bindText(11, w.mnemonic);
        insertWord.bind(12, static_cast<int64_t>(index++));
        insertWord.exec();
        // The bindings stay in place after reset and are all overwritten by the next word.
        insertWord.reset();

        insertProgress.bind(1, static_cast<int64_t>(w.id));
        insertProgress.bind(2, static_cast<int64_t>(bookId));
        // now lives until the function returns, so the no-copy binding stays valid for every row.
        insertProgress.bindNoCopy(3, now);
        insertProgress.bindNoCopy(4, now);
        insertProgress.exec();
        insertProgress.reset();
    }
    // An empty source throws, so the rollback restores the deleted words and the book is not
    // marked downloaded.
    if (index == 0)
        throw noWords(bookId);
}

// A source over a list the caller keeps.
DbService::WordSource wordsOf(const QList<LocalWord> &words)
{
    // Keeps a reference: the list must outlive the source. i advances by one per call until it
    // reaches the list's size.
    return [&words, i = qsizetype(0)]() mutable -> std::optional<LocalWord> {
        if (i == words.size())
            return std::nullopt;
        return words.at(i++);
    };
}

void markDownloaded(SQLite::Database &db, qint64 bookId, const std::string &hash)
{
    SQLite::Statement update(db,
                             "UPDATE books SET is_downloaded = 1, content_hash = ? WHERE id = ?");
    update.bind(1, hash);
    update.bind(2, static_cast<int64_t>(bookId));
    update.exec();
}

} // namespace

// Replaces the words without touching is_downloaded or content_hash.
QCoro::Task<> DbService::insertBookWords(qint64 bookId, QList<LocalWord> words)
{
    checkBookWords(bookId, words);
    auto job = [bookId, words = std::move(words)](SQLite::Database &db) mutable {
        // A SQLiteCpp Transaction that is destroyed without commit rolls back, so a throw in
        // writeBookWords undoes the deletions too.
        SQLite::Transaction transaction(db);
        writeBookWords(db, bookId, wordsOf(words));
        transaction.commit();
        // The words are moved out only after the commit, because the source reads them by
        // reference until then.
        releaseInWorker(std::move(words));
    };
    co_await run(std::move(job));
}

QCoro::Task<> DbService::markBookDownloaded(qint64 bookId, QString contentHash)
{
    auto job = [bookId, hash = contentHash.toStdString()](SQLite::Database &db) {
        markDownloaded(db, bookId, hash);
    };
    co_await run(std::move(job));
}

QCoro::Task<> DbService::storeDownloadedBook(qint64 bookId, QList<LocalWord> words,
                                             QString contentHash)
{
    // Checked on the caller's side, so bad input throws before any job is queued.
    checkBookWords(bookId, words);
    auto job = [bookId, words = std::move(words),
                hash = contentHash.toStdString()](SQLite::Database &db) mutable {
        SQLite::Transaction transaction(db);
        writeBookWords(db, bookId, wordsOf(words));
        markDownloaded(db, bookId, hash);
        transaction.commit();
        releaseInWorker(std::move(words));
    };
    co_await run(std::move(job));
}

// Nothing is checked up front; writeBookWords checks each word and the word count as it reads
// them.
QCoro::Task<> DbService::storeDownloadedBookFrom(qint64 bookId, WordSource nextWord,
                                                 QString contentHash)
{
    auto job = [bookId, nextWord = std::move(nextWord),
                hash = contentHash.toStdString()](SQLite::Database &db) {
        SQLite::Transaction transaction(db);
        writeBookWords(db, bookId, nextWord);
        markDownloaded(db, bookId, hash);
        transaction.commit();
    };
    co_await run(std::move(job));
}

// A missing result row gives 0.
QCoro::Task<int> DbService::getBookWordsCount(qint64 bookId)
{
    co_return co_await run([bookId](SQLite::Database &db) {
        SQLite::Statement query(db, "SELECT COUNT(*) FROM words WHERE book_id = ?");
        query.bind(1, static_cast<int64_t>(bookId));
        return query.executeStep() ? query.getColumn(0).getInt() : 0;
    });
}

QCoro::Task<> DbService::saveBooks(QList<VocabularyBook> catalogue)
{
    // The coroutine returns before queuing a job, so nothing in the database changes.
    if (catalogue.isEmpty()) {
        // An empty catalogue is far more likely a server fault than a
        // withdrawn library; deleting would throw away the learner's words
        // and progress, so the local books stay.
        logLine(QStringLiteral("[BookSync] 云端词书列表为空，保留本地词书、单词与学习进度"));
        co_return;
    }
    auto job = [catalogue = std::move(catalogue)](SQLite::Database &db) {
        SQLite::Transaction transaction(db);
        // A downloaded book keeps its own content_hash, which then still describes the words
        // stored; other books take the catalogue's hash.
        SQLite::Statement upsert(
            db, "INSERT INTO books (id, name, total_words, cover_url, content_hash, added_hash, "
                "category) VALUES (?, ?, ?, ?, ?, ?, ?) "
                "ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
                "total_words = excluded.total_words, cover_url = excluded.cover_url, "
                "category = excluded.category, added_hash = excluded.added_hash, "
                "content_hash = CASE WHEN books.is_downloaded = 1 THEN books.content_hash "
                "ELSE excluded.content_hash END");
        // The temp table holds the ids to keep; it is emptied first in case an earlier run left
        // rows behind.
        db.exec("CREATE TEMP TABLE IF NOT EXISTS catalogue_ids (id INTEGER PRIMARY KEY)");
        db.exec("DELETE FROM temp.catalogue_ids");
        // OR IGNORE lets a catalogue that lists an id twice still work.
        SQLite::Statement keep(db, "INSERT OR IGNORE INTO temp.catalogue_ids (id) VALUES (?)");
        for (const VocabularyBook &book : catalogue) {
            upsert.bind(1, static_cast<int64_t>(book.id));
            upsert.bind(2, book.name.toStdString());
            upsert.bind(3, static_cast<int64_t>(book.totalWords));
            upsert.bind(4, book.coverUrl.toStdString());
            upsert.bind(5, book.contentHash.toStdString());
            upsert.bind(6, book.addedHash.toStdString());
            upsert.bind(7, book.category.toStdString());
            upsert.exec();
            upsert.reset();
            keep.bind(1, static_cast<int64_t>(book.id));
            keep.exec();
            keep.reset();
        }
        // A book the catalogue no longer lists keeps its words and progress
        // once any of it was studied: a local-mode learner has no other copy.
        db.exec("INSERT OR IGNORE INTO temp.catalogue_ids (id) SELECT DISTINCT book_id FROM "
                "progress WHERE status > 0 OR is_bookmarked = 1");
        // The deletions run inside the same transaction as the upserts, so they are applied
        // together or not at all.
        db.exec("DELETE FROM books WHERE id NOT IN (SELECT id FROM temp.catalogue_ids)");
        db.exec("DELETE FROM words WHERE book_id NOT IN (SELECT id FROM temp.catalogue_ids)");
        db.exec("DELETE FROM progress WHERE book_id NOT IN (SELECT id FROM temp.catalogue_ids)");
        // Leaves the temp table empty for the next run on this connection.
        db.exec("DELETE FROM temp.catalogue_ids");
        transaction.commit();
    };
    co_await run(std::move(job));
}
