#pragma once

#include "models/status_summary.h"
#include "models/word_list_row.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// The word status as the book detail sees it; All is a filter only.
enum class BookDetailStatus { All, Learning, Mastered, Removed, Unlearned };

// The columns the word table sorts by.
enum class BookDetailSortColumn { Original, Word, Forget, Vague, Recognized, Removed };

// One word of the book detail, reduced to what the table shows and sorts
// by: the phonetic and the definition are dropped at load, so a 50,000-word
// book costs little more than its words.
struct BookDetailRow
{
    qint64 id = 0;
    QString word;
    QString wordLower; // shares the word's data when it is already lower case
    qint64 originalIndex = 0;
    BookDetailStatus status = BookDetailStatus::Unlearned;
    int forgetCount = 0;
    int vagueCount = 0;
    int recognizedCount = 0;
    bool removed = false;
    std::optional<QString> lastReviewed;

    // 1 learning, 2 mastered, 3 removed; no progress row, 0 and anything
    // else unlearned.
    static BookDetailStatus statusFor(std::optional<int> stored);
    static BookDetailRow fromWord(WordListRow &&word);
};

using BookDetailRows = std::shared_ptr<const std::vector<BookDetailRow>>;

// Builds the rows of a loaded word list; heavy enough for a large book that
// it runs on a pool thread.
BookDetailRows makeBookDetailRows(QList<WordListRow> words);

// The counts of the store's status summary, taken from a loaded word list:
// stored status 1, 2 and 3, and 0 (or no progress row) as unlearned; other
// values count nowhere.
StatusSummary summarizeWordList(const QList<WordListRow> &words);
