/*
 * Shows a book's words that are due for review today in a read-only five-column table, inside a
 * stacked body that switches between a spinner, an empty message and the list. The constructor
 * builds all three pages and starts _loadQueue without waiting for it. When the database call
 * returns, render picks the page from m_isLoading and m_queue, fills the table, and then
 * queueLoaded is emitted. fillTable rebuilds every row from m_queue and also runs on each theme
 * change, so the colours follow the theme. A failed load leaves m_queue empty, so it shows as the
 * empty view.
 */
#include "screens/review_queue_screen.h"

#include "services/db_service.h"
#include "theme/theme.h"
#include "theme/theme_controller.h"
#include "utils/background_task.h"
#include "utils/date_time_text.h"
#include "widgets/app_bar.h"
#include "widgets/spinner.h"
#include "widgets/ui_kit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <exception>

namespace {

// Widths in pixels, one per column in Column order. The zero for the word column makes the loop in
// the constructor give that column Stretch, so it takes whatever width is left. The array is
// indexed by column up to ColumnCount, so its length must match.
constexpr int kColumnWidths[] = {36, 0, 76, 52, 76}; // 0: takes the remaining width

} // namespace

ReviewQueueScreen::ReviewQueueScreen(qint64 bookId, QWidget *parent)
    : Page(parent)
    , m_bookId(bookId)
{
    setObjectName(QStringLiteral("reviewQueueScreen"));
    setAccessibleName(QStringLiteral("巩固复习队列"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(QStringLiteral("巩固复习队列")));
    auto *bodyHolder = new QWidget;
    // The body holds three pages in one stacked layout. The first page added, the spinner, is the
    // one shown until render switches to another.
    m_stack = new QStackedLayout(bodyHolder);
    layout->addWidget(bodyHolder, 1);

    m_loading = new QWidget;
    m_loading->setObjectName(QStringLiteral("reviewQueueLoading"));
    auto *loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addWidget(new Spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(m_loading);

    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("reviewQueueEmpty"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setSpacing(10);
    emptyLayout->addStretch();
    QLabel *check = UiKit::label(QStringLiteral("reviewQueueEmptyIcon"), QStringLiteral("✔"),
                                 UiKit::TextStyle::Display);
    QFont large = check->font();
    // Scales the display font by 2.4; for example, a 20 pt font becomes 48 pt.
    large.setPointSizeF(large.pointSizeF() * 2.4);
    large.setBold(true);
    check->setFont(large);
    UiKit::setTextRole(check, UiKit::TextRole::Primary);
    check->setAccessibleName(QStringLiteral("完成"));
    QLabel *emptyTitle =
        UiKit::label(QStringLiteral("reviewQueueEmptyTitle"), QStringLiteral("今日无需复习的单词"),
                     UiKit::TextStyle::Title);
    QLabel *emptyText = UiKit::label(QStringLiteral("reviewQueueEmptyText"),
                                     QStringLiteral("已学过的单词到达复习时间后会自动出现在这里"),
                                     UiKit::TextStyle::Caption);
    UiKit::setTextRole(emptyText, UiKit::TextRole::Secondary);
    emptyText->setWordWrap(true);
    for (QLabel *label : {check, emptyTitle, emptyText}) {
        label->setAlignment(Qt::AlignCenter);
        emptyLayout->addWidget(label);
    }
    emptyLayout->addStretch();
    m_stack->addWidget(m_empty);

    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("reviewQueueList"));
    auto *listLayout = new QVBoxLayout(m_list);
    listLayout->setContentsMargins(16, 12, 16, 16);
    listLayout->setSpacing(12);
    QFrame *card = UiKit::card(QStringLiteral("reviewQueueSummaryCard"));
    auto *cardLayout = new QHBoxLayout(card);
    cardLayout->setContentsMargins(16, 12, 16, 12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_summary = UiKit::label(QStringLiteral("reviewQueueSummary"), {}, UiKit::TextStyle::Title);
    UiKit::setTextStyle(m_summary, UiKit::TextStyle::Title, true);
    QLabel *order = UiKit::label(QStringLiteral("reviewQueueOrder"),
                                 QStringLiteral("按到期时间升序排列"), UiKit::TextStyle::Caption);
    UiKit::setTextRole(order, UiKit::TextRole::Secondary);
    texts->addWidget(m_summary);
    texts->addWidget(order);
    QLabel *mark = UiKit::label(QStringLiteral("reviewQueueMark"), QStringLiteral("↻"),
                                UiKit::TextStyle::Headline);
    UiKit::setTextRole(mark, UiKit::TextRole::Primary);
    mark->setAccessibleName(QStringLiteral("复习"));
    cardLayout->addWidget(mark, 0, Qt::AlignVCenter);
    cardLayout->addLayout(texts, 1);
    listLayout->addWidget(card);

    // The model is parented to the screen and owns the items that fillTable adds. Only the word
    // column's header is left-aligned, to match its cells.
    m_model = new QStandardItemModel(0, ColumnCount, this);
    m_model->setHorizontalHeaderLabels({QStringLiteral("#"), QStringLiteral("单词"),
                                        QStringLiteral("首次学习"), QStringLiteral("已重复"),
                                        QStringLiteral("上次复习")});
    m_model->setHeaderData(WordColumn, Qt::Horizontal,
                           QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)),
                           Qt::TextAlignmentRole);
    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("reviewQueueTable"));
    m_table->setAccessibleName(QStringLiteral("今日待复习单词"));
    m_table->setProperty("card", true);
    m_table->setModel(m_model);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Every row has a fixed height: the font's line height plus 16 pixels of padding.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 16);
    // The fixed columns plus the stretching word column always fill the view's width, so no
    // horizontal scroll bar is needed.
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHeaderView *header = m_table->horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setMinimumSectionSize(30);
    for (int column = 0; column < ColumnCount; ++column) {
        if (kColumnWidths[column] == 0) {
            header->setSectionResizeMode(column, QHeaderView::Stretch);
        } else {
            header->setSectionResizeMode(column, QHeaderView::Fixed);
            header->resizeSection(column, kColumnWidths[column]);
        }
    }
    listLayout->addWidget(m_table, 1);
    m_stack->addWidget(m_list);

    // Muted and tinted cells follow the theme.
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            &ReviewQueueScreen::fillTable);

    // Starts the load without blocking the constructor. The loading page stays on show until
    // _loadQueue calls render.
    runInBackground(_loadQueue(), this, QStringLiteral("[ReviewQueue] "));
}

// A null or empty value gives the dash. Text that DateTimeText::parse accepts becomes its day
// text. Any other text is cut to its first ten characters, and shorter text is shown whole.
QString ReviewQueueScreen::_formatDate(const QVariant &value)
{
    const QString text = value.isNull() ? QString() : value.toString();
    if (text.isEmpty())
        return QStringLiteral("—");
    if (const std::optional<QDateTime> parsed = DateTimeText::parse(text))
        return DateTimeText::dayText(*parsed);
    return text.size() < 10 ? text : text.left(10);
}

QCoro::Task<> ReviewQueueScreen::_loadQueue()
{
    // The screen can be destroyed while the database call is pending. The QPointer then turns
    // null, and the check after the await returns before any member is touched.
    QPointer<ReviewQueueScreen> self(this);
    QList<QVariantMap> queue;
    bool failed = false;
    try {
        queue = co_await DbService::instance().getTodayReviewQueueWithProgress(m_bookId);
    } catch (const std::exception &) {
        // Shown as the empty list, as the screen has no error view.
        failed = true;
    }
    if (!self)
        co_return;
    // On failure m_queue keeps its earlier contents.
    if (!failed)
        m_queue = std::move(queue);
    // m_isLoading must be cleared before render, or render would keep showing the spinner.
    m_isLoading = false;
    render();
    emit queueLoaded();
}

void ReviewQueueScreen::render()
{
    if (m_isLoading) {
        m_stack->setCurrentWidget(m_loading);
        return;
    }
    if (m_queue.isEmpty()) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    // For example, with 12 entries the summary shows the count 12.
    m_summary->setText(QStringLiteral("今日待复习 ") + QString::number(m_queue.size()) +
                       QStringLiteral(" 词"));
    fillTable();
    m_stack->setCurrentWidget(m_list);
}

void ReviewQueueScreen::fillTable()
{
    // The row tint is the theme's primary colour at alpha 28 of 255 on dark themes and 16 on light
    // ones.
    const ColorRoles &roles = Theme::current();
    QColor tint = roles.primary;
    tint.setAlpha(roles.brightness == ThemeBrightness::Dark ? 28 : 16);
    // All rows are removed before they are rebuilt, so a call on a theme change replaces the rows
    // instead of adding to them.
    m_model->removeRows(0, m_model->rowCount());
    QFont bold = m_table->font();
    bold.setBold(true);
    int row = 0;
    // Rows keep the order of m_queue, and row + 1 is the shown number.
    for (const QVariantMap &entry : std::as_const(m_queue)) {
        const QVariant firstLearned = entry.value(QStringLiteral("first_learned_at"));
        const QVariant lastReviewed = entry.value(QStringLiteral("last_reviewed"));
        const int repetitions = entry.value(QStringLiteral("repetitions")).toInt();
        const QVariant word = entry.value(QStringLiteral("word"));
        struct Cell
        {
            QString text;
            bool muted;
            bool bold;
        };
        // The number cell is always muted and the word is bold. A date is muted when its raw value
        // is empty, and it then reads as the dash. The repetition count is muted at 0 and bold
        // above 0, and a missing repetitions key reads as 0.
        const Cell cells[ColumnCount] = {
            {QString::number(row + 1), true, false},
            {word.isNull() ? QString() : word.toString(), false, true},
            {_formatDate(firstLearned), firstLearned.toString().isEmpty(), false},
            {QString::number(repetitions), repetitions == 0, repetitions > 0},
            {_formatDate(lastReviewed), lastReviewed.toString().isEmpty(), false},
        };
        QList<QStandardItem *> items;
        for (int column = 0; column < ColumnCount; ++column) {
            auto *item = new QStandardItem(cells[column].text);
            item->setEditable(false);
            item->setTextAlignment(column == WordColumn ? Qt::AlignLeft | Qt::AlignVCenter
                                                        : Qt::Alignment(Qt::AlignCenter));
            // The muted flag is stored under MutedRole for readers of the model, alongside the
            // muted foreground colour.
            item->setData(cells[column].muted, MutedRole);
            item->setForeground(cells[column].muted ? roles.onSurfaceVariant : roles.onSurface);
            if (cells[column].bold)
                item->setFont(bold);
            // Row numbers 1, 3, 5 … are tinted.
            item->setBackground(row % 2 == 0 ? QBrush(tint) : QBrush(roles.surface));
            items.append(item);
        }
        m_model->appendRow(items);
        ++row;
    }
}
