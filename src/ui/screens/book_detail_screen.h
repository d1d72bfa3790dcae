#pragma once

#include "models/word_models.h"
#include "navigation/page.h"
#include "screens/book_detail_filter.h"
#include "screens/book_detail_row.h"

#include <QCoroTask>
#include <QList>
#include <QSet>

class AppProvider;
class AppBar;
class BookDetailHeaderView;
class BookDetailTableModel;
class QAction;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QTableView;
class QTimer;
class QToolButton;

// Every word of one book as a table with the learner's progress: a status
// summary, a debounced search, status chips, sortable columns, and a
// selection mode that puts the chosen words into the book's new-word queue.
// In pick mode it opens in selection mode and leaves with true once words
// were added.
//
// Loading, filtering and sorting run off the UI thread (the store's thread
// and the pool); the UI thread only swaps the finished lists in, so a book
// of 50,000 words opens and re-sorts without a stall.
class BookDetailScreen : public Page
{
    Q_OBJECT

public:
    using StatusFilter = BookDetailStatus;
    using SortColumn = BookDetailSortColumn;
    static constexpr int kSearchDebounceMs = 200;

    BookDetailScreen(AppProvider *app, qint64 bookId, const QString &bookName, int wordCount,
                     bool pickMode, QWidget *parent = nullptr);

    // The back action leaves selection mode first.
    bool canPop() const override;
    void onPopRefused() override;

    bool isLoading() const { return m_isLoading; }
    const QString &loadError() const { return m_loadError; }
    bool selectMode() const { return m_selectMode; }
    const QList<qint64> &selectedIds() const { return m_selectedIds; }
    // The ids the table shows, in its order.
    QList<qint64> shownIds() const;
    // True while a filter or sort is being worked out for the current state.
    bool isFiltering() const;
    int wordCount() const;

    void _toggleSort(SortColumn column);
    void _toggleSelectMode();
    void _selectAll();
    void _setStatusFilter(StatusFilter filter);
    QCoro::Task<> _loadWords();
    QCoro::Task<> _addSelectedToPending();

signals:
    // The table shows a new list (after a load, a filter or a sort).
    void wordsShown();
    // Words were added to the queue (the snack bar is up).
    void wordsAdded(int count);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Construction (book_detail_screen.cpp).
    QWidget *buildLoadingView();
    QWidget *buildErrorView();
    QWidget *buildContentView();
    QWidget *buildSummaryBar();
    QWidget *buildSearchArea();
    QWidget *buildTable();
    void applyChipStyle();
    void layoutColumns();
    void updateTitle();

    // State (book_detail_screen_state.cpp).
    BookDetailFilter currentFilter() const;
    QString _filterKey() const;
    void requestFilter();
    QCoro::Task<> runFilter(BookDetailRows rows, BookDetailFilter filter, QString key);
    void showOrder(QList<int> order);
    void applySearch();
    void toggleRow(int visibleRow);
    void render();
    void renderSelection();
    void renderTable();

    AppProvider *m_app;
    qint64 m_bookId;
    QString m_bookName;
    int m_expectedWordCount;
    bool m_pickMode;

    BookDetailRows m_words;
    bool m_isLoading = true;
    QString m_loadError;
    QString m_searchQuery;
    StatusFilter m_statusFilter = StatusFilter::All;
    SortColumn m_sortColumn = SortColumn::Original;
    bool m_sortAscending = true;
    QList<int> m_filterCache;
    QString m_filterCacheKey;
    QString m_runningKey;
    bool m_selectMode;
    QList<qint64> m_selectedIds;
    QSet<qint64> m_selectedSet;
    bool m_adding = false;
    int m_masteredCount = 0;
    int m_removedCount = 0;
    int m_unlearnedCount = 0;

    AppBar *m_appBar = nullptr;
    QToolButton *m_selectAllAction = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_errorView = nullptr;
    QLabel *m_errorText = nullptr;
    QWidget *m_contentView = nullptr;
    QLabel *m_totalCount = nullptr;
    QLabel *m_masteredLabel = nullptr;
    QLabel *m_removedLabel = nullptr;
    QLabel *m_unlearnedLabel = nullptr;
    QLineEdit *m_search = nullptr;
    QAction *m_searchIcon = nullptr;
    QTimer *m_searchDebounce = nullptr;
    QWidget *m_chipRow = nullptr;
    QButtonGroup *m_chips = nullptr;
    QPushButton *m_multiSelect = nullptr;
    QStackedLayout *m_tableStack = nullptr;
    QTableView *m_table = nullptr;
    BookDetailHeaderView *m_header = nullptr;
    BookDetailTableModel *m_model = nullptr;
    QLabel *m_emptyText = nullptr;
    QWidget *m_selectionBar = nullptr;
    QPushButton *m_addButton = nullptr;
};
