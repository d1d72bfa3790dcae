#pragma once

#include "screens/book_detail_row.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSet>

// The words of the book detail in the order the table shows them. Holds the
// loaded rows once (shared with the filter jobs) and a list of positions
// into them, so a new filter or sort swaps one list of integers.
class BookDetailTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        NumberColumn,
        WordColumn,
        ForgetColumn,
        VagueColumn,
        RecognizedColumn,
        RemovedColumn,
        ColumnCount
    };
    enum Role {
        WordIdRole = Qt::UserRole + 1,
        StatusRole,       // BookDetailStatus as int
        ReviewedTextRole, // "最近复习: …" or "未复习"
        SelectedRole,     // bool, only in selection mode
        MutedRole,        // bool: a counter of 0 or the row number
    };

    explicit BookDetailTableModel(QObject *parent = nullptr);

    void setRows(BookDetailRows rows, QList<int> order);
    void setOrder(QList<int> order);
    const BookDetailRows &rows() const { return m_rows; }
    const QList<int> &order() const { return m_order; }
    const BookDetailRow &rowAt(int visibleRow) const;

    void setSortState(BookDetailSortColumn column, bool ascending);
    void setSelectMode(bool on);
    bool selectMode() const { return m_selectMode; }
    // The selection the first column shows; owned by the screen.
    void setSelection(const QSet<qint64> *selected) { m_selected = selected; }
    void selectionChanged(int visibleRow);
    void allSelectionChanged();

    // The last-reviewed text: the written date (no zone conversion) as
    // year-MM-dd with an unpadded year, or the first 10 characters of a text
    // that is not a date-time.
    static QString _formatDate(const QString &text);
    static QString statusLabel(BookDetailStatus status);
    static BookDetailSortColumn sortColumnOf(int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    bool isSelected(const BookDetailRow &row) const;

    BookDetailRows m_rows;
    QList<int> m_order;
    BookDetailSortColumn m_sortColumn = BookDetailSortColumn::Original;
    bool m_sortAscending = true;
    bool m_selectMode = false;
    const QSet<qint64> *m_selected = nullptr;
};
