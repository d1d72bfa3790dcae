/*
 * Keeps the ordered list of queue words for a list view and derives each row's position, today
 * mark and source label from its index and a today limit. move, takeAt and setWords change the
 * list inside Qt's begin/end notifications; move and takeAt then emit dataChanged for the rows
 * whose position-derived values shifted. setTodayLimit re-emits only the rows whose today mark
 * flipped.
 */
#include "screens/pending_queue_model.h"

#include <algorithm>

namespace {

// A word with no source, or any source other than "manual", counts as picked automatically.
bool isManual(const LocalWord &word)
{
    return word.source && *word.source == QLatin1String("manual");
}

} // namespace

int PendingQueueModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : int(m_words.size());
}

QVariant PendingQueueModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_words.size())
        return {};
    const LocalWord &word = m_words.at(index.row());
    const int position = index.row() + 1;
    // The mark depends only on the row: with a limit of 3, rows 0 to 2 are marked and row 3 is
    // not, whatever word sits there.
    const bool today = index.row() < m_todayLimit;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        // Everything the card shows, in reading order, for screen readers.
        QString text = QString::number(position) + QStringLiteral(". ") + word.word;
        if (today)
            text += QStringLiteral(" · 今日");
        // Reusing SourceTextRole keeps the spoken text and the visible source tag the same.
        return text + QStringLiteral(" · ") + data(index, SourceTextRole).toString();
    }
    case WordIdRole:
        return word.id;
    case WordRole:
        return word.word;
    case PositionRole:
        return position;
    case TodayRole:
        return today;
    case ManualRole:
        return isManual(word);
    case SourceTextRole:
        return isManual(word) ? QStringLiteral("手动") : QStringLiteral("随机");
    default:
        return {};
    }
}

QHash<int, QByteArray> PendingQueueModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(WordIdRole, "wordId");
    names.insert(WordRole, "word");
    names.insert(PositionRole, "position");
    names.insert(TodayRole, "today");
    names.insert(ManualRole, "manual");
    names.insert(SourceTextRole, "sourceText");
    return names;
}

bool PendingQueueModel::moveRows(const QModelIndex &sourceParent, int sourceRow, int count,
                                 const QModelIndex &destinationParent, int destinationChild)
{
    if (sourceParent.isValid() || destinationParent.isValid() || count != 1)
        return false;
    // Turns Qt's gap convention into the final index that move expects: row 0 before row 3 becomes
    // move(0, 2), while row 3 before row 0 stays move(3, 0).
    return move(sourceRow, sourceRow < destinationChild ? destinationChild - 1 : destinationChild);
}

bool PendingQueueModel::move(int from, int to)
{
    const int size = int(m_words.size());
    if (from < 0 || from >= size || to < 0 || to >= size || from == to)
        return false;
    // beginMoveRows wants the gap form again, so a downward move adds one back: move(0, 2) is
    // announced with destination 3.
    if (!beginMoveRows({}, from, from, {}, from < to ? to + 1 : to))
        return false;
    m_words.move(from, to);
    endMoveRows();
    // Positions and today marks belong to the place, not the word.
    emit dataChanged(index(std::min(from, to)), index(std::max(from, to)));
    return true;
}

QList<qint64> PendingQueueModel::wordIds() const
{
    QList<qint64> ids;
    ids.reserve(m_words.size());
    for (const LocalWord &word : m_words)
        ids.append(word.id);
    return ids;
}

void PendingQueueModel::setWords(QList<LocalWord> words)
{
    // A reset makes views re-read every row, so no dataChanged is needed after replacing the list.
    beginResetModel();
    m_words = std::move(words);
    endResetModel();
}

std::optional<LocalWord> PendingQueueModel::takeAt(int row)
{
    if (row < 0 || row >= m_words.size())
        return std::nullopt;
    beginRemoveRows({}, row, row);
    LocalWord word = m_words.takeAt(row);
    endRemoveRows();
    // Rows after the removed one moved up by one, so their positions and today marks are
    // refreshed; removing the last row needs no update.
    if (row < m_words.size())
        emit dataChanged(index(row), index(int(m_words.size()) - 1));
    return word;
}

int PendingQueueModel::rowOf(qint64 wordId) const
{
    for (int row = 0; row < m_words.size(); ++row) {
        if (m_words.at(row).id == wordId)
            return row;
    }
    return -1;
}

void PendingQueueModel::setTodayLimit(int limit)
{
    limit = std::max(0, limit);
    if (limit == m_todayLimit)
        return;
    // Only rows between the old and new limits flip their mark; e.g. a limit going from 2 to 5
    // with 4 words refreshes rows 2 and 3, because last is clamped to the end of the list.
    const int first = std::min(limit, m_todayLimit);
    const int last = std::min(int(m_words.size()), std::max(limit, m_todayLimit)) - 1;
    m_todayLimit = limit;
    // When the list is shorter than the smaller limit, first exceeds last and nothing is emitted.
    if (first <= last)
        emit dataChanged(index(first), index(last));
}
