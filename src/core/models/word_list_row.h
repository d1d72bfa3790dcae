#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// One word of a book's word list with the progress columns the list shows.
// Typed rather than a map: a book has tens of thousands of words, and the
// list is read whole.
struct WordListRow
{
    qint64 id = 0;
    QString word;
    QString phonetic;   // decrypted where stored encrypted
    QString definition; // decrypted where stored encrypted
    qint64 orderIndex = 0;
    // The progress columns; status is none when the word has no progress row.
    std::optional<int> status;
    int forgetCount = 0;
    int vagueCount = 0;
    int recognizedCount = 0;
    int removedCount = 0;
    std::optional<QString> lastReviewed;
    std::optional<QString> firstLearnedAt;

    // The row as a column map (id, word, phonetic, definition, order_index,
    // status, forget_count, ...); progress columns are null without a row.
    QVariantMap toMap() const;

    bool operator==(const WordListRow &) const = default;
};
