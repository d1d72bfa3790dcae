#pragma once

#include "models/word_models.h"
#include "navigation/page.h"

#include <QCoroTask>
#include <QList>

class AppProvider;
class PendingQueueModel;
class PendingQueueView;
class QLabel;
class QStackedLayout;
class QToolButton;

// A book's queue of new words in the order they will be learned: which of
// them today's quota still takes, and the learner's ways to change it —
// drag to reorder, swipe (or Delete) to skip a word for today, re-pick the
// whole queue, or add words by hand from the book's word list.
//
// Every change shows on screen at once and is written afterwards. A write
// that fails says so and puts the list back to what the store holds, so the
// screen never shows an order or a skip that was not kept.
class PendingQueueScreen : public Page
{
    Q_OBJECT

public:
    PendingQueueScreen(AppProvider *app, qint64 bookId, QWidget *parent = nullptr);

    qint64 bookId() const { return m_bookId; }
    bool isLoading() const { return m_isLoading; }
    const QList<LocalWord> &queue() const;
    // How many words from the front of the queue today's plan still takes.
    int _todayLimit() const;

    QCoro::Task<> _loadQueue();
    // Moves the word at oldIndex into the gap before newIndex (both counted
    // in the list before the move), then stores the new order.
    QCoro::Task<> _onReorder(int oldIndex, int newIndex);
    QCoro::Task<> _skipWord(int row);
    QCoro::Task<> _confirmRepick();
    QCoro::Task<> _addManually();

    PendingQueueModel *model() const { return m_model; }
    PendingQueueView *view() const { return m_view; }

signals:
    void queueLoaded();
    // A reorder or skip write is over; ok is false when it failed.
    void writeFinished(bool ok);

private:
    void render();
    void refreshIcons();
    void start(QCoro::Task<> task);
    // Tells the learner a write was lost and shows what the store kept.
    QCoro::Task<> _restoreAfterFailedWrite(QString message);

    AppProvider *m_app;
    qint64 m_bookId;
    bool m_isLoading = true;
    PendingQueueModel *m_model = nullptr;

    QToolButton *m_add = nullptr;
    QToolButton *m_repick = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_list = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_summaryCount = nullptr;
    QLabel *m_summaryQuota = nullptr;
    QLabel *m_summaryGrip = nullptr;
    PendingQueueView *m_view = nullptr;
};
