#pragma once

#include "models/word_models.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

// The new-word queue of one book in learning order, as the pending queue
// screen lists it: one row per word, with its position, whether today's
// quota still takes it, and where it came from.
class PendingQueueModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        WordIdRole = Qt::UserRole + 1,
        WordRole,
        PositionRole, // 1-based
        TodayRole,    // within the first todayLimit positions
        ManualRole,   // added by hand rather than picked by the top-up
        SourceTextRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Qt's convention: the rows land before destinationChild in the list as
    // it was, so moving row 0 before row 3 leaves it at index 2.
    bool moveRows(const QModelIndex &sourceParent, int sourceRow, int count,
                  const QModelIndex &destinationParent, int destinationChild) override;

    const QList<LocalWord> &words() const { return m_words; }
    QList<qint64> wordIds() const;
    void setWords(QList<LocalWord> words);
    // Moves a word so that it ends up at index `to`; false when nothing moved.
    bool move(int from, int to);
    // Takes a word out of the list; nothing for a row outside it.
    std::optional<LocalWord> takeAt(int row);
    int rowOf(qint64 wordId) const;

    int todayLimit() const { return m_todayLimit; }
    void setTodayLimit(int limit);

private:
    QList<LocalWord> m_words;
    int m_todayLimit = 0;
};
