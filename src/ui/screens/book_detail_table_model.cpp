/*
 * Presents book-detail words to a Qt view through an indirection: m_rows holds the loaded rows and
 * m_order lists, per visible row, an index into them, so a filter or sort only replaces m_order
 * through setOrder, or both through setRows, each inside a model reset. data() resolves each
 * visible row through rowAt and answers display, accessibility, alignment and custom roles.
 * Selection lives in a set the screen owns and passes by pointer, so the screen must call
 * selectionChanged or allSelectionChanged after editing it. setSortState records the active sort
 * so headerData can mark that column with an arrow, bold font and primary colour.
 */
#include "screens/book_detail_table_model.h"

#include "theme/theme.h"
#include "utils/date_time_text.h"

#include <QFont>
#include <QRegularExpression>

namespace {

// Indexed by the Column enum in headerData, so the entries must stay in the same order as
// NumberColumn through RemovedColumn.
const char *const kHeaders[] = {"#", "单词", "忘光了", "模糊", "认识", "移除"};

// The per-column number shown for a row: the removed flag counts as 1 or 0, and the number and
// word columns (or any unknown column) give 0.
int counterOf(const BookDetailRow &row, int column)
{
    switch (column) {
    case BookDetailTableModel::ForgetColumn:
        return row.forgetCount;
    case BookDetailTableModel::VagueColumn:
        return row.vagueCount;
    case BookDetailTableModel::RecognizedColumn:
        return row.recognizedCount;
    case BookDetailTableModel::RemovedColumn:
        return row.removed ? 1 : 0;
    default:
        return 0;
    }
}

} // namespace

BookDetailTableModel::BookDetailTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

// Both lists change inside one reset, so a view never sees an order that indexes rows it does not
// have.
void BookDetailTableModel::setRows(BookDetailRows rows, QList<int> order)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_order = std::move(order);
    endResetModel();
}

// Every entry must be a valid index into the current rows, because rowAt uses it without a check.
void BookDetailTableModel::setOrder(QList<int> order)
{
    beginResetModel();
    m_order = std::move(order);
    endResetModel();
}

// Precondition: visibleRow lies in [0, m_order.size()); the row is found through m_order, not by
// position in m_rows.
const BookDetailRow &BookDetailTableModel::rowAt(int visibleRow) const
{
    return (*m_rows)[static_cast<size_t>(m_order[visibleRow])];
}

// All headers are refreshed because both the column that loses the arrow and the one that gains it
// must repaint.
void BookDetailTableModel::setSortState(BookDetailSortColumn column, bool ascending)
{
    m_sortColumn = column;
    m_sortAscending = ascending;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

void BookDetailTableModel::setSelectMode(bool on)
{
    // An unchanged mode sends no signal; a real change repaints every row because SelectedRole and
    // the number column's accessible text depend on it.
    if (m_selectMode == on)
        return;
    m_selectMode = on;
    allSelectionChanged();
}

// The model cannot observe the screen's selection set, so the screen reports a change to one
// visible row here and all its columns are repainted.
void BookDetailTableModel::selectionChanged(int visibleRow)
{
    emit dataChanged(index(visibleRow, 0), index(visibleRow, ColumnCount - 1));
}

void BookDetailTableModel::allSelectionChanged()
{
    // With no rows, index(0, 0) would be invalid, so no signal is sent.
    if (!m_order.isEmpty())
        emit dataChanged(index(0, 0), index(m_order.size() - 1, ColumnCount - 1));
}

QString BookDetailTableModel::_formatDate(const QString &text)
{
    // Example: "2024-03-05T23:30:00-08:00" becomes "2024-03-05", the written day rather than the
    // day after a zone conversion; a year like "+02024" goes through toInt and becomes "2024".
    if (DateTimeText::parse(text)) {
        // The date as written: a time in another zone keeps its own day.
        static const QRegularExpression datePart(QStringLiteral("^([+-]?\\d+)-(\\d\\d)-(\\d\\d)"));
        const QRegularExpressionMatch match = datePart.match(text);
        if (match.hasMatch())
            return QString::number(match.captured(1).toInt()) + QLatin1Char('-') +
                   match.captured(2) + QLatin1Char('-') + match.captured(3);
    }
    // Text the date parser rejects, or whose start does not match the pattern, falls back to its
    // first 10 characters unchanged.
    return text.left(10);
}

QString BookDetailTableModel::statusLabel(BookDetailStatus status)
{
    // Unlearned and All share the fallback label after the switch.
    switch (status) {
    case BookDetailStatus::Learning:
        return QStringLiteral("学习中");
    case BookDetailStatus::Mastered:
        return QStringLiteral("已掌握");
    case BookDetailStatus::Removed:
        return QStringLiteral("已移除");
    case BookDetailStatus::Unlearned:
    case BookDetailStatus::All:
        break;
    }
    return QStringLiteral("未学习");
}

BookDetailSortColumn BookDetailTableModel::sortColumnOf(int column)
{
    // NumberColumn falls to the default and maps to Original, so the "#" header is the one marked
    // while the table is in its original order.
    switch (column) {
    case WordColumn:
        return BookDetailSortColumn::Word;
    case ForgetColumn:
        return BookDetailSortColumn::Forget;
    case VagueColumn:
        return BookDetailSortColumn::Vague;
    case RecognizedColumn:
        return BookDetailSortColumn::Recognized;
    case RemovedColumn:
        return BookDetailSortColumn::Removed;
    default:
        return BookDetailSortColumn::Original;
    }
}

int BookDetailTableModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(m_order.size());
}

int BookDetailTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BookDetailTableModel::data(const QModelIndex &index, int role) const
{
    // An index past the current order can arrive after a reset, so it yields an empty value
    // instead of reaching rowAt.
    if (!index.isValid() || index.row() >= m_order.size())
        return {};
    const BookDetailRow &row = rowAt(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        if (column == NumberColumn)
            return QString::number(row.originalIndex + 1);
        if (column == WordColumn)
            return row.word;
        return QString::number(counterOf(row, column));
    case Qt::AccessibleTextRole: {
        // In selection mode the number column reads out the selected state; the word column joins
        // the word, its status label and the ReviewedTextRole text by calling data again.
        if (column == NumberColumn && m_selectMode)
            return isSelected(row) ? QStringLiteral("已选") : QStringLiteral("未选");
        if (column == WordColumn)
            return row.word + QLatin1Char(' ') + statusLabel(row.status) + QLatin1Char(' ') +
                   data(index, ReviewedTextRole).toString();
        return data(index, Qt::DisplayRole);
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(column == WordColumn ? Qt::AlignLeft | Qt::AlignVCenter
                                                        : Qt::Alignment(Qt::AlignCenter));
    case WordIdRole:
        return row.id;
    case StatusRole:
        return static_cast<int>(row.status);
    case ReviewedTextRole:
        return row.lastReviewed ? QStringLiteral("最近复习: ") + _formatDate(*row.lastReviewed)
                                : QStringLiteral("未复习");
    case SelectedRole:
        // Outside selection mode no row reports as selected, even if the screen's set still holds
        // ids.
        return m_selectMode && isSelected(row);
    case MutedRole:
        // Example: a vague count of 0 in VagueColumn is muted, as is every number cell; the word
        // column never is, because it is not past WordColumn.
        return column == NumberColumn || (column > WordColumn && counterOf(row, column) == 0);
    default:
        return {};
    }
}

bool BookDetailTableModel::isSelected(const BookDetailRow &row) const
{
    // With no selection set attached, nothing is selected.
    return m_selected && m_selected->contains(row.id);
}

QVariant BookDetailTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal headers for existing columns have data; anything else gives an empty value.
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    const bool active = sortColumnOf(section) == m_sortColumn;
    switch (role) {
    case Qt::DisplayRole: {
        QString text = QString::fromUtf8(kHeaders[section]);
        if (active)
            text += m_sortAscending ? QStringLiteral(" ↑") : QStringLiteral(" ↓");
        return text;
    }
    case Qt::AccessibleTextRole: {
        QString text = QString::fromUtf8(kHeaders[section]);
        if (active)
            text += m_sortAscending ? QStringLiteral("，升序") : QStringLiteral("，降序");
        return text;
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(section == WordColumn ? Qt::AlignLeft | Qt::AlignVCenter
                                                         : Qt::Alignment(Qt::AlignCenter));
    case Qt::ForegroundRole:
        // The active sort column takes the theme's primary colour; the others use the variant
        // colour.
        return active ? Theme::current().primary : Theme::current().onSurfaceVariant;
    case Qt::FontRole: {
        QFont font;
        font.setBold(active);
        return font;
    }
    default:
        return {};
    }
}
