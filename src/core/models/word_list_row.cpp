/*
 * Writes a typed word-list row as the column map the list shows. The progress counters and status
 * become null when the word has no progress row, and unset dates become null, so such a row reads
 * as having no progress rather than zero progress.
 */
#include "models/word_list_row.h"

namespace {

// Ties the counters to status: with status none, a forgetCount of 0 is written as null, not 0.
QVariant progressValue(const WordListRow &row, const QVariant &value)
{
    return row.status ? value : QVariant();
}

QVariant optionalText(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

} // namespace

QVariantMap WordListRow::toMap() const
{
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("word"), word},
        {QStringLiteral("phonetic"), phonetic},
        {QStringLiteral("definition"), definition},
        {QStringLiteral("order_index"), orderIndex},
        {QStringLiteral("status"), status ? QVariant(*status) : QVariant()},
        {QStringLiteral("forget_count"), progressValue(*this, forgetCount)},
        {QStringLiteral("vague_count"), progressValue(*this, vagueCount)},
        {QStringLiteral("recognized_count"), progressValue(*this, recognizedCount)},
        {QStringLiteral("removed_count"), progressValue(*this, removedCount)},
        {QStringLiteral("last_reviewed"), optionalText(lastReviewed)},
        {QStringLiteral("first_learned_at"), optionalText(firstLearnedAt)},
    };
}
