/*
 * Selects and orders the positions of the word table's rows for one filter: a status match, a
 * case-insensitive substring search on the lower-cased word, then a stable sort on the chosen
 * column. key joins every input that changes the result into one string, so a caller can tell
 * whether an earlier order still applies. The rows themselves are never copied or changed; only
 * their indices move.
 */
#include "screens/book_detail_filter.h"

#include <algorithm>

namespace {

int sortValue(const BookDetailRow &row, BookDetailSortColumn column)
{
    // Maps the counter columns to an int; Original and Word are sorted on other fields in apply,
    // so here they yield 0.
    switch (column) {
    case BookDetailSortColumn::Forget:
        return row.forgetCount;
    case BookDetailSortColumn::Vague:
        return row.vagueCount;
    case BookDetailSortColumn::Recognized:
        return row.recognizedCount;
    case BookDetailSortColumn::Removed:
        // Removed sorts as 0 or 1, so ascending puts words never removed first.
        return row.removed ? 1 : 0;
    case BookDetailSortColumn::Original:
    case BookDetailSortColumn::Word:
        break;
    }
    return 0;
}

} // namespace

QString BookDetailFilter::key(int wordCount) const
{
    // The word count is part of the key because the same filter over a longer list gives a
    // different order. Example: 120 words, search ab, status All, column Word, ascending gives
    // 120|ab|0|1|1.
    return QStringList{QString::number(wordCount), searchQuery,
                       QString::number(static_cast<int>(status)),
                       QString::number(static_cast<int>(column)),
                       ascending ? QStringLiteral("1") : QStringLiteral("0")}
        .join(QLatin1Char('|'));
}

QList<int> BookDetailFilter::apply(const std::vector<BookDetailRow> &rows) const
{
    // Trimmed and lower-cased once, so each row is tested against its wordLower with a plain
    // contains; a query of only spaces matches every row.
    const QString needle = searchQuery.trimmed().toLower();
    QList<int> order;
    order.reserve(static_cast<qsizetype>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const BookDetailRow &row = rows[static_cast<size_t>(i)];
        if (status != BookDetailStatus::All && row.status != status)
            continue;
        if (!needle.isEmpty() && !row.wordLower.contains(needle))
            continue;
        order.append(i);
    }

    const auto at = [&rows](int i) -> const BookDetailRow & {
        return rows[static_cast<size_t>(i)];
    };
    const auto less = [&](int a, int b) {
        switch (column) {
        case BookDetailSortColumn::Original:
            return at(a).originalIndex < at(b).originalIndex;
        case BookDetailSortColumn::Word:
            // UTF-16 code units, as the words were lower-cased for it.
            return QStringView(at(a).wordLower).compare(QStringView(at(b).wordLower)) < 0;
        default:
            return sortValue(at(a), column) < sortValue(at(b), column);
        }
    };
    // Descending swaps the comparator's arguments instead of reversing the result, so words that
    // compare equal keep their load order in both directions.
    if (ascending)
        std::stable_sort(order.begin(), order.end(), less);
    else
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return less(b, a); });
    return order;
}
