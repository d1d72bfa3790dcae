#pragma once

#include "screens/book_detail_row.h"

#include <QList>
#include <QString>

// What the word table shows of the loaded words: a status, a search text
// and a sort order. Pure, so that it can run on a pool thread.
struct BookDetailFilter
{
    QString searchQuery;
    BookDetailStatus status = BookDetailStatus::All;
    BookDetailSortColumn column = BookDetailSortColumn::Original;
    bool ascending = true;

    // Identifies the result for a list of wordCount words.
    QString key(int wordCount) const;

    // Positions into rows, in the order the table shows them. Words that
    // compare equal keep their load order, so the table never shuffles
    // between two identical requests.
    QList<int> apply(const std::vector<BookDetailRow> &rows) const;
};
