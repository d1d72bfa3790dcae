#pragma once

#include "navigation/page.h"

#include <QCoroTask>
#include <QList>
#include <QVariant>
#include <QVariantMap>

class QLabel;
class QStackedLayout;
class QStandardItemModel;
class QTableView;

// The words of a book that are due for review today, earliest due first, as
// a read-only table of their first-learned date, repetitions and last review.
class ReviewQueueScreen : public Page
{
    Q_OBJECT

public:
    enum Column {
        NumberColumn,
        WordColumn,
        FirstLearnedColumn,
        RepetitionsColumn,
        LastReviewedColumn,
        ColumnCount
    };
    // Set on cells shown in the muted style (no value, or no repetitions).
    static constexpr int MutedRole = Qt::UserRole + 1;

    explicit ReviewQueueScreen(qint64 bookId, QWidget *parent = nullptr);

    // A stored or wire date-time as the local calendar day; "—" without one.
    static QString _formatDate(const QVariant &value);

    QCoro::Task<> _loadQueue();
    bool isLoading() const { return m_isLoading; }
    const QList<QVariantMap> &queue() const { return m_queue; }

signals:
    void queueLoaded();

private:
    void render();
    void fillTable();

    qint64 m_bookId;
    QList<QVariantMap> m_queue;
    bool m_isLoading = true;

    QStackedLayout *m_stack = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_list = nullptr;
    QLabel *m_summary = nullptr;
    QTableView *m_table = nullptr;
    QStandardItemModel *m_model = nullptr;
};
