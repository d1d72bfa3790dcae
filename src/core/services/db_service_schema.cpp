#include "services/db_service.h"

#include "utils/log.h"

namespace {

constexpr const char *kCreateProgress = R"(CREATE TABLE progress (
    word_id INTEGER NOT NULL,
    book_id INTEGER NOT NULL,
    ease_factor REAL DEFAULT 2.5,
    repetitions INTEGER DEFAULT 0,
    interval INTEGER DEFAULT 0,
    next_review TEXT NOT NULL,
    status INTEGER DEFAULT 0,
    last_reviewed TEXT,
    first_learned_at TEXT,
    is_bookmarked INTEGER DEFAULT 0,
    forget_count INTEGER DEFAULT 0,
    vague_count INTEGER DEFAULT 0,
    recognized_count INTEGER DEFAULT 0,
    removed_count INTEGER DEFAULT 0,
    pending_skip_until TEXT,
    updated_at TEXT NOT NULL,
    PRIMARY KEY (word_id, book_id)
))";

} // namespace

void DbService::_onCreate(SQLite::Database &db, int /*version*/)
{
    db.exec(R"(CREATE TABLE books (
        id INTEGER PRIMARY KEY,
        name TEXT NOT NULL,
        total_words INTEGER NOT NULL,
        cover_url TEXT,
        is_downloaded INTEGER DEFAULT 0,
        content_hash TEXT DEFAULT '',
        added_hash TEXT DEFAULT '',
        category TEXT DEFAULT ''
    ))");
    db.exec(R"(CREATE TABLE words (
        id INTEGER PRIMARY KEY,
        book_id INTEGER NOT NULL,
        word TEXT NOT NULL,
        pos TEXT,
        definition TEXT NOT NULL,
        phonetic TEXT,
        sentences TEXT,
        translations TEXT,
        synonyms TEXT DEFAULT '',
        antonyms TEXT DEFAULT '',
        mnemonic TEXT DEFAULT '',
        order_index INTEGER DEFAULT 0
    ))");
    db.exec(kCreateProgress);
    db.exec(R"(CREATE TABLE study_logs (
        date TEXT PRIMARY KEY,
        new_words_count INTEGER DEFAULT 0,
        review_words_count INTEGER DEFAULT 0,
        study_duration_seconds INTEGER DEFAULT 0
    ))");
    db.exec(R"(CREATE TABLE book_pending_queue (
        word_id INTEGER PRIMARY KEY,
        book_id INTEGER NOT NULL,
        sort_order INTEGER NOT NULL,
        added_at TEXT NOT NULL,
        source TEXT NOT NULL DEFAULT 'manual'
    ))");
    db.exec("CREATE INDEX IF NOT EXISTS idx_words_book_id ON words(book_id)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_words_book_order ON words(book_id, order_index)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_progress_book_id ON progress(book_id)");
    db.exec("CREATE INDEX IF NOT EXISTS idx_words_word ON words(word)");
}

void DbService::_onUpgrade(SQLite::Database &, int, int)
{
    throw std::runtime_error("upgrade steps not written yet");
}

void DbService::_convertUtcTimesToLocal(SQLite::Database &) {}

void DbService::_runOpenRepairs(SQLite::Database &) {}
