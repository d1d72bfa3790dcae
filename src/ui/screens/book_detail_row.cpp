/*
 * Converts the store's word-list rows into the book detail's rows, and counts their statuses.
 * fromWord moves the strings out of its argument, and makeBookDetailRows takes the list by value
 * so that each element can be moved from; the finished vector is shared as constant.
 */
#include "screens/book_detail_row.h"

BookDetailStatus BookDetailRow::statusFor(std::optional<int> stored)
{
    // No stored value counts as 0, so a word without progress is unlearned.
    switch (stored.value_or(0)) {
    case 1:
        return BookDetailStatus::Learning;
    case 2:
        return BookDetailStatus::Mastered;
    case 3:
        return BookDetailStatus::Removed;
    default:
        return BookDetailStatus::Unlearned;
    }
}

BookDetailRow BookDetailRow::fromWord(WordListRow &&word)
{
    BookDetailRow row;
    row.id = word.id;
    row.word = std::move(word.word);
    // Lower-cased once here, so each search and word sort compares without converting again.
    row.wordLower = row.word.toLower();
    row.originalIndex = word.orderIndex;
    row.status = statusFor(word.status);
    row.forgetCount = word.forgetCount;
    row.vagueCount = word.vagueCount;
    row.recognizedCount = word.recognizedCount;
    // Any removal count above zero marks the word removed; the count itself is dropped.
    row.removed = word.removedCount > 0;
    row.lastReviewed = std::move(word.lastReviewed);
    return row;
}

BookDetailRows makeBookDetailRows(QList<WordListRow> words)
{
    auto rows = std::make_shared<std::vector<BookDetailRow>>();
    rows->reserve(words.size());
    for (WordListRow &word : words)
        rows->push_back(BookDetailRow::fromWord(std::move(word)));
    return rows;
}

StatusSummary summarizeWordList(const QList<WordListRow> &words)
{
    StatusSummary summary;
    for (const WordListRow &word : words) {
        // Unlike statusFor, a code outside 0 to 3 falls to default and is counted nowhere, so the
        // four counts can sum to less than the list's size.
        switch (word.status.value_or(0)) {
        case 0:
            ++summary.unlearned;
            break;
        case 1:
            ++summary.learning;
            break;
        case 2:
            ++summary.mastered;
            break;
        case 3:
            ++summary.removed;
            break;
        default:
            break;
        }
    }
    return summary;
}
