// The book detail's state: loading, the filtered and sorted list, the
// selection and adding words to the new-word queue.
#include "screens/book_detail_screen.h"

#include "navigation/navigator.h"
#include "screens/book_detail_icons.h"
#include "screens/book_detail_table_model.h"
#include "services/app_provider.h"
#include "services/db_service.h"
#include "theme/theme.h"
#include "utils/background_task.h"
#include "widgets/app_bar.h"
#include "widgets/snack_bar.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFuture>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <exception>

namespace {

// Reads the exception's message as UTF-8.
QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

// Holds the result of the pool job in _loadWords: the status counts, the rows, their first order,
// and the filter key that order was computed for.
struct Loaded
{
    StatusSummary summary;
    BookDetailRows rows;
    QList<int> order;
    QString key;
};

} // namespace

// Back is refused while selecting, so the first back leaves selection mode and a later back leaves
// the page.
bool BookDetailScreen::canPop() const
{
    return !m_selectMode;
}

void BookDetailScreen::onPopRefused()
{
    if (m_selectMode)
        _toggleSelectMode();
}

// Reads the ids from the model row by row, so they follow the table's current filter and sort.
QList<qint64> BookDetailScreen::shownIds() const
{
    QList<qint64> ids;
    ids.reserve(m_model->rowCount());
    for (int row = 0; row < m_model->rowCount(); ++row)
        ids.append(m_model->rowAt(row).id);
    return ids;
}

// This is false before any words load. After that it is true while a job runs or while the cached
// order belongs to a different state, for example just after a chip change.
bool BookDetailScreen::isFiltering() const
{
    if (!m_words)
        return false;
    return !m_runningKey.isEmpty() || m_filterCacheKey != _filterKey();
}

int BookDetailScreen::wordCount() const
{
    return m_words ? static_cast<int>(m_words->size()) : 0;
}

BookDetailFilter BookDetailScreen::currentFilter() const
{
    return {m_searchQuery, m_statusFilter, m_sortColumn, m_sortAscending};
}

// The word count is part of the key, so the same filter gives a different key after a reload that
// changed the book's size.
QString BookDetailScreen::_filterKey() const
{
    return currentFilter().key(wordCount());
}

// Each co_await is followed by a check on self because the page may be destroyed meanwhile.
// Exceptions are stored and handled only after that check, so a destroyed page is never written
// to.
QCoro::Task<> BookDetailScreen::_loadWords()
{
    QPointer<BookDetailScreen> self(this);
    // One read gives the rows and the summary counts, so the two always
    // agree; a second aggregate query over the whole book would only
    // repeat the join.
    std::exception_ptr failure;
    Loaded loaded;
    try {
        QCoro::Task<QList<WordListRow>> query =
            DbService::instance().getWordsWithProgress(m_bookId);
        QList<WordListRow> words = co_await std::move(query);
        if (!self)
            co_return;
        // Reducing the rows and the first sort run on the pool: for a large
        // book they take longer than a frame.
        const BookDetailFilter filter = currentFilter();
        // The words are moved into the job and the filter is copied. Counting, building the rows
        // and the first sort all run on the pool, away from the UI thread.
        auto build = [words = std::move(words), filter]() mutable {
            Loaded result;
            result.summary = summarizeWordList(words);
            result.rows = makeBookDetailRows(std::move(words));
            result.order = filter.apply(*result.rows);
            result.key = filter.key(static_cast<int>(result.rows->size()));
            return result;
        };
        QFuture<Loaded> future = QtConcurrent::run(std::move(build));
        loaded = co_await future;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            m_loadError = errorText(error);
        } catch (...) {
            m_loadError = QStringLiteral("unknown error");
        }
        m_isLoading = false;
        render();
        co_return;
    }

    // Clearing m_runningKey disowns any job started before this load. That job's result is then
    // dropped by runFilter, because its rows are not m_words.
    m_words = loaded.rows;
    m_masteredCount = loaded.summary.mastered;
    m_removedCount = loaded.summary.removed;
    m_unlearnedCount = loaded.summary.unlearned;
    m_isLoading = false;
    m_runningKey.clear();
    m_model->setRows(m_words, loaded.order);
    // The order was worked out for the state when loading began; a chip or
    // a search changed since is applied by requestFilter.
    m_filterCacheKey = loaded.key;
    m_filterCache = loaded.order;
    render();
    emit wordsShown();
    requestFilter();
}

// There are three cases. If the cached order already matches the current state, it is shown unless
// the model has it already. If a job for this key is running, nothing happens. Otherwise a new job
// starts. For example, clicking the same sort column twice returns to the cached key, so the
// cached order is shown at once and the earlier job's result is dropped when it arrives.
void BookDetailScreen::requestFilter()
{
    if (!m_words)
        return;
    const QString key = _filterKey();
    if (key == m_filterCacheKey) {
        if (m_model->order() != m_filterCache)
            showOrder(m_filterCache);
        return;
    }
    if (key == m_runningKey)
        return;
    m_runningKey = key;
    runInBackground(runFilter(m_words, currentFilter(), key), this,
                    QStringLiteral("[BookDetail] "));
}

// The rows are captured by value, so the job keeps working on the list it started with even if a
// reload replaces m_words. m_runningKey is cleared only when it still names this job.
QCoro::Task<> BookDetailScreen::runFilter(BookDetailRows rows, BookDetailFilter filter, QString key)
{
    QPointer<BookDetailScreen> self(this);
    auto job = [rows, filter] {
        return filter.apply(*rows);
    };
    QFuture<QList<int>> future = QtConcurrent::run(std::move(job));
    QList<int> order = co_await future;
    if (!self)
        co_return;
    if (m_runningKey == key)
        m_runningKey.clear();
    // A result for words since reloaded, or for a state since left, is dropped.
    if (rows != m_words || key != _filterKey())
        co_return;
    m_filterCache = order;
    m_filterCacheKey = key;
    showOrder(std::move(order));
}

void BookDetailScreen::showOrder(QList<int> order)
{
    m_model->setOrder(std::move(order));
    renderTable();
    renderSelection();
    emit wordsShown();
}

// Clearing the cache forces a new job even when the text matches the cached state. For example,
// typing a letter and deleting it again still recomputes the order.
void BookDetailScreen::applySearch()
{
    m_searchQuery = m_search->text();
    m_filterCache.clear();
    m_filterCacheKey.clear();
    requestFilter();
}

// The chip is checked before the early return, so a call from outside a chip click still updates
// the chip row.
void BookDetailScreen::_setStatusFilter(StatusFilter filter)
{
    if (QAbstractButton *chip = m_chips->button(static_cast<int>(filter)))
        chip->setChecked(true);
    if (filter == m_statusFilter)
        return;
    m_statusFilter = filter;
    requestFilter();
}

// The same column flips direction and a new column starts ascending. The model learns the new sort
// state before the reordered list arrives.
void BookDetailScreen::_toggleSort(SortColumn column)
{
    if (column == m_sortColumn) {
        m_sortAscending = !m_sortAscending;
    } else {
        m_sortColumn = column;
        m_sortAscending = true;
    }
    m_model->setSortState(m_sortColumn, m_sortAscending);
    requestFilter();
}

// Leaving selection mode drops the whole selection. Entering it moves focus to the table so Space
// can toggle rows at once.
void BookDetailScreen::_toggleSelectMode()
{
    m_selectMode = !m_selectMode;
    if (!m_selectMode) {
        m_selectedIds.clear();
        m_selectedSet.clear();
    }
    m_model->setSelectMode(m_selectMode);
    m_model->allSelectionChanged();
    renderSelection();
    if (m_selectMode)
        m_table->setFocus(Qt::OtherFocusReason);
}

// m_selectedIds keeps the order in which words were chosen, and m_selectedSet gives quick lookups.
// Both are updated together.
void BookDetailScreen::toggleRow(int visibleRow)
{
    if (!m_selectMode || visibleRow < 0 || visibleRow >= m_model->rowCount())
        return;
    const qint64 id = m_model->rowAt(visibleRow).id;
    if (m_selectedSet.remove(id))
        m_selectedIds.removeOne(id);
    else {
        m_selectedSet.insert(id);
        m_selectedIds.append(id);
    }
    m_model->selectionChanged(visibleRow);
    renderSelection();
}

// Otherwise the shown words are added to the selection, and earlier picks are kept in their order.
// For example, with 3 selected of which 1 is shown and 5 shown, the 4 missing ones are added,
// giving 7.
void BookDetailScreen::_selectAll()
{
    if (!m_selectMode)
        return;
    const QList<int> &shown = m_model->order();
    // Counts only: as many selected as shown empties the selection, even
    // when the selected words are others than those shown.
    if (m_selectedIds.size() == shown.size() && !shown.isEmpty()) {
        m_selectedIds.clear();
        m_selectedSet.clear();
    } else {
        for (int position : shown) {
            const qint64 id = (*m_words)[static_cast<size_t>(position)].id;
            if (!m_selectedSet.contains(id)) {
                m_selectedSet.insert(id);
                m_selectedIds.append(id);
            }
        }
    }
    m_model->allSelectionChanged();
    renderSelection();
}

// The ids are copied before the await, so the count reported afterwards is the count that was
// sent. m_adding disables the button while the call runs. On success, pick mode pops with true;
// otherwise the words reload so their progress is current.
QCoro::Task<> BookDetailScreen::_addSelectedToPending()
{
    if (m_selectedIds.isEmpty() || m_adding || !m_app)
        co_return;
    QPointer<BookDetailScreen> self(this);
    const QList<qint64> ids = m_selectedIds;
    m_adding = true;
    renderSelection();
    QString failure;
    try {
        co_await m_app->addToPendingQueue(ids);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    m_adding = false;
    if (!failure.isEmpty()) {
        // The selection stays, so the learner can try again.
        renderSelection();
        SnackBar::show(this, QStringLiteral("加入新词队列失败：") + failure);
        co_return;
    }
    m_selectMode = false;
    m_selectedIds.clear();
    m_selectedSet.clear();
    m_model->setSelectMode(false);
    renderSelection();
    SnackBar::show(this, QStringLiteral("已将 ") + QString::number(ids.size()) +
                             QStringLiteral(" 个词加入新词队列"));
    emit wordsAdded(static_cast<int>(ids.size()));
    if (m_pickMode) {
        if (Navigator *navigator = this->navigator())
            navigator->pop(QVariant(true));
        co_return;
    }
    co_await _loadWords();
}

// renderSelection runs in every branch, so the app bar and selection controls match the view that
// is shown.
void BookDetailScreen::render()
{
    if (m_isLoading) {
        m_stack->setCurrentWidget(m_loadingView);
        renderSelection();
        return;
    }
    if (!m_loadError.isEmpty()) {
        m_errorText->setText(QStringLiteral("加载失败：") + m_loadError);
        m_stack->setCurrentWidget(m_errorView);
        renderSelection();
        return;
    }
    m_totalCount->setText(QString::number(wordCount()));
    m_masteredLabel->setText(QString::number(m_masteredCount));
    m_removedLabel->setText(QString::number(m_removedCount));
    m_unlearnedLabel->setText(QString::number(m_unlearnedCount));
    m_stack->setCurrentWidget(m_contentView);
    renderTable();
    renderSelection();
}

// The empty message tells a book with no words apart from a filter that matches none.
void BookDetailScreen::renderTable()
{
    if (m_model->rowCount() > 0) {
        m_tableStack->setCurrentWidget(m_table);
        return;
    }
    m_emptyText->setText(wordCount() == 0 ? QStringLiteral("词书暂无单词数据")
                                          : QStringLiteral("没有符合条件的单词"));
    m_tableStack->setCurrentWidget(m_emptyText);
}

// The select-all icon switches to Deselect under the same count-only rule that _selectAll uses.
// The add button is disabled while the selection is empty or an add is running.
void BookDetailScreen::renderSelection()
{
    const ColorRoles &roles = Theme::current();
    const bool content = !m_isLoading && m_loadError.isEmpty();
    updateTitle();
    m_multiSelect->setVisible(!m_selectMode);
    m_selectionBar->setVisible(m_selectMode);
    m_selectAllAction->setVisible(m_selectMode && content);
    const int shown = m_model->rowCount();
    const bool wouldEmpty = m_selectedIds.size() == shown && shown > 0;
    m_selectAllAction->setIcon(BookDetailIcons::icon(wouldEmpty ? BookDetailIcons::Kind::Deselect
                                                                : BookDetailIcons::Kind::SelectAll,
                                                     22, roles.onAppBar));
    const int count = static_cast<int>(m_selectedIds.size());
    const QString text =
        count > 0 ? QStringLiteral("加入新词队列 (") + QString::number(count) + QStringLiteral(")")
                  : QStringLiteral("请选择单词");
    m_addButton->setText(text);
    m_addButton->setAccessibleName(text);
    m_addButton->setEnabled(count > 0 && !m_adding);
}
