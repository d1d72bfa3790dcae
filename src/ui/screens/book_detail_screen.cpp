/*
 * Builds the book detail page's widgets and connects them to the state handlers. An app bar with a
 * select-all action sits above a stacked body that switches between a loading view, an error view
 * and the content. The content holds a summary card, a debounced search box, exclusive status
 * chips, and the word table with its custom header, model and row delegate. Search timeouts, chip
 * clicks, header clicks and table clicks go to applySearch, _setStatusFilter, _toggleSort and
 * toggleRow. An event filter on the table, its viewport and the title label resizes the columns,
 * re-elides the title, and handles Home, End and Space.
 */
#include "screens/book_detail_screen.h"

#include "screens/book_detail_header_view.h"
#include "screens/book_detail_icons.h"
#include "screens/book_detail_row_delegate.h"
#include "screens/book_detail_table_model.h"
#include "services/app_provider.h"
#include "theme/theme.h"
#include "theme/theme_controller.h"
#include "utils/background_task.h"
#include "widgets/app_bar.h"
#include "widgets/spinner.h"
#include "widgets/ui_kit.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One relative width per table column, in column order. Their sum, 33, is the denominator in
// layoutColumns, so this array must hold at least ColumnCount entries.
constexpr int kColumnShares[] = {3, 10, 5, 5, 5, 5};

// Describes one status chip: the text that is shown and read aloud, its object name, and the
// status whose integer value becomes the button's id in the chip group.
struct Chip
{
    const char *label;
    const char *objectName;
    BookDetailStatus status;
};

// The chips appear left to right in this order. Only the All chip starts checked, which matches
// the default m_statusFilter.
constexpr Chip kChips[] = {
    {"全部", "bookDetailChipAll", BookDetailStatus::All},
    {"已掌握", "bookDetailChipMastered", BookDetailStatus::Mastered},
    {"已移除", "bookDetailChipRemoved", BookDetailStatus::Removed},
    {"未学习", "bookDetailChipUnlearned", BookDetailStatus::Unlearned},
};

// Turns a colour into a style-sheet rgba() term and keeps alpha as a 0–255 integer. For example, a
// primary colour with alpha 32 becomes rgba(r,g,b,32).
QString rgba(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

} // namespace

// In pick mode m_selectMode also starts true, so the page opens in selection mode. All widgets are
// built before the tab order, chip styling and render run, because those steps reach into
// m_multiSelect, m_chips, m_header, m_table, m_addButton and m_searchIcon.
BookDetailScreen::BookDetailScreen(AppProvider *app, qint64 bookId, const QString &bookName,
                                   int wordCount, bool pickMode, QWidget *parent)
    : Page(parent)
    , m_app(app)
    , m_bookId(bookId)
    , m_bookName(bookName)
    , m_expectedWordCount(wordCount)
    , m_pickMode(pickMode)
    , m_selectMode(pickMode)
{
    setObjectName(QStringLiteral("bookDetailScreen"));
    setAccessibleName(QStringLiteral("词书详情"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_appBar = new AppBar(bookName);
    // The title shrinks with the window and elides rather than widening it.
    m_appBar->titleLabel()->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_appBar->titleLabel()->setMinimumWidth(0);
    // The filter is installed before m_table exists. eventFilter therefore returns early while
    // m_table is null, and later calls updateTitle on every resize so the elided name follows the
    // label's width.
    m_appBar->titleLabel()->installEventFilter(this);
    m_selectAllAction = new QToolButton;
    m_selectAllAction->setObjectName(QStringLiteral("bookDetailSelectAll"));
    m_selectAllAction->setToolTip(QStringLiteral("全选/取消全选"));
    m_selectAllAction->setAccessibleName(QStringLiteral("全选/取消全选"));
    m_selectAllAction->setIconSize(QSize(22, 22));
    // A click goes to _selectAll, which does nothing outside selection mode.
    connect(m_selectAllAction, &QToolButton::clicked, this, &BookDetailScreen::_selectAll);
    m_appBar->addAction(m_selectAllAction);
    // Hidden outside selection mode, it still holds its place so the title
    // stays centred.
    QSizePolicy keepPlace = m_selectAllAction->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_selectAllAction->setSizePolicy(keepPlace);
    layout->addWidget(m_appBar);

    auto *body = new QWidget;
    // The three views share one stack. render chooses between them by widget, not by index.
    m_stack = new QStackedLayout(body);
    m_loadingView = buildLoadingView();
    m_errorView = buildErrorView();
    m_contentView = buildContentView();
    m_stack->addWidget(m_loadingView);
    m_stack->addWidget(m_errorView);
    m_stack->addWidget(m_contentView);
    layout->addWidget(body, 1);

    // Tab walks the page top to bottom: search, chips, the header's sort
    // columns, the rows, then the button under them.
    QWidget *previous = m_multiSelect;
    // Chains each chip after the previous widget, starting from the multi-select button, so the
    // chips are visited in their on-screen order.
    for (QAbstractButton *chip : m_chips->buttons()) {
        setTabOrder(previous, chip);
        previous = chip;
    }
    setTabOrder(previous, m_header);
    setTabOrder(m_header, m_table);
    setTabOrder(m_table, m_addButton);

    // The context limits the shortcut to times when focus is inside this page. The search box is
    // only visible while the content view is shown, so during loading or after an error the
    // shortcut does nothing.
    auto *find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        if (m_search->isVisible()) {
            m_search->setFocus(Qt::ShortcutFocusReason);
            m_search->selectAll();
        }
    });

    // The chips and icons are drawn with explicit theme colours, so they are rebuilt here. The
    // table and header viewports are repainted so they redraw with the new theme.
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this, [this] {
        applyChipStyle();
        renderSelection();
        m_table->viewport()->update();
        m_header->viewport()->update();
    });
    // render runs while m_isLoading is still true, so the loading view shows first. The background
    // load then fills in m_words and renders again.
    applyChipStyle();
    render();
    runInBackground(_loadWords(), this, QStringLiteral("[BookDetail] "));
}

QWidget *BookDetailScreen::buildLoadingView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("bookDetailLoading"));
    auto *layout = new QVBoxLayout(view);
    layout->setSpacing(12);
    layout->addStretch();
    layout->addWidget(new Spinner, 0, Qt::AlignCenter);
    QLabel *text =
        UiKit::label(QStringLiteral("bookDetailLoadingText"), QStringLiteral("正在加载词书数据…"));
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    // The count line appears only when the caller passed a count of 1 or more. A zero or negative
    // count leaves just the spinner and the text.
    if (m_expectedWordCount >= 1) {
        QLabel *count = UiKit::label(QStringLiteral("bookDetailLoadingCount"),
                                     QStringLiteral("共 ") + QString::number(m_expectedWordCount) +
                                         QStringLiteral(" 个单词"),
                                     UiKit::TextStyle::Caption);
        UiKit::setTextRole(count, UiKit::TextRole::Secondary);
        count->setAlignment(Qt::AlignCenter);
        layout->addWidget(count);
    }
    layout->addStretch();
    return view;
}

QWidget *BookDetailScreen::buildErrorView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("bookDetailError"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, 24, 24, 24);
    // render fills this label with the load error. The text is selectable so the message can be
    // copied.
    m_errorText = UiKit::label(QStringLiteral("bookDetailErrorText"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    UiKit::setTextRole(m_errorText, UiKit::TextRole::Error);
    layout->addStretch();
    layout->addWidget(m_errorText);
    layout->addStretch();
    return view;
}

QWidget *BookDetailScreen::buildContentView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("bookDetailContent"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);
    layout->addWidget(buildSummaryBar());
    layout->addWidget(buildSearchArea());

    auto *tableHolder = new QWidget;
    // Holds either the table or the empty message; renderTable picks which one is shown.
    m_tableStack = new QStackedLayout(tableHolder);
    m_tableStack->addWidget(buildTable());
    m_emptyText = UiKit::label(QStringLiteral("bookDetailEmpty"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    UiKit::setTextRole(m_emptyText, UiKit::TextRole::Secondary);
    m_tableStack->addWidget(m_emptyText);
    layout->addWidget(tableHolder, 1);

    m_selectionBar = new QWidget;
    m_selectionBar->setObjectName(QStringLiteral("bookDetailSelectionBar"));
    auto *barLayout = new QHBoxLayout(m_selectionBar);
    barLayout->setContentsMargins(0, 4, 0, 0);
    // The button starts with no text. renderSelection sets its text and enabled state, and
    // applyChipStyle sets its icon.
    m_addButton = UiKit::button(QStringLiteral("bookDetailAddButton"), {});
    m_addButton->setIconSize(QSize(20, 20));
    // _addSelectedToPending itself returns early when nothing is selected or an add is already
    // running, so repeated clicks start at most one add.
    connect(m_addButton, &QPushButton::clicked, this, [this] {
        runInBackground(_addSelectedToPending(), this, QStringLiteral("[BookDetail] "));
    });
    barLayout->addWidget(m_addButton);
    layout->addWidget(m_selectionBar);
    return view;
}

QWidget *BookDetailScreen::buildSummaryBar()
{
    QFrame *card = UiKit::card(QStringLiteral("bookDetailSummary"));
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(8, 10, 8, 10);
    // Each entry pairs a value label with the member that receives it, so render can later update
    // the number. The caption's object name is the entry's name plus "Label", for example
    // bookDetailTotalLabel.
    const struct
    {
        const char *objectName;
        const char *label;
        QLabel **value;
    } items[] = {
        {"bookDetailTotal", "总词数", &m_totalCount},
        {"bookDetailMastered", "已掌握", &m_masteredLabel},
        {"bookDetailRemoved", "已移除", &m_removedLabel},
        {"bookDetailUnlearned", "未学习", &m_unlearnedLabel},
    };
    for (const auto &item : items) {
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        QLabel *value = UiKit::label(QString::fromLatin1(item.objectName), QStringLiteral("0"),
                                     UiKit::TextStyle::Title);
        UiKit::setTextStyle(value, UiKit::TextStyle::Title, true);
        UiKit::setTextRole(value, UiKit::TextRole::Primary);
        value->setAlignment(Qt::AlignCenter);
        QLabel *caption =
            UiKit::label(QString::fromLatin1(item.objectName) + QStringLiteral("Label"),
                         QString::fromUtf8(item.label), UiKit::TextStyle::Caption);
        UiKit::setTextRole(caption, UiKit::TextRole::Secondary);
        caption->setAlignment(Qt::AlignCenter);
        column->addWidget(value);
        column->addWidget(caption);
        layout->addLayout(column, 1);
        *item.value = value;
    }
    return card;
}

QWidget *BookDetailScreen::buildSearchArea()
{
    auto *area = new QWidget;
    auto *layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *searchRow = new QHBoxLayout;
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("bookDetailSearch"));
    m_search->setAccessibleName(QStringLiteral("搜索单词"));
    m_search->setPlaceholderText(QStringLiteral("搜索单词"));
    m_search->setClearButtonEnabled(true);
    // The action is kept so applyChipStyle can swap in a recoloured icon when the theme changes.
    m_searchIcon = m_search->addAction(
        BookDetailIcons::icon(BookDetailIcons::Kind::Search, 18, Theme::current().onSurfaceVariant),
        QLineEdit::LeadingPosition);
    m_searchDebounce = new QTimer(this);
    m_searchDebounce->setObjectName(QStringLiteral("bookDetailSearchDebounce"));
    m_searchDebounce->setSingleShot(true);
    m_searchDebounce->setInterval(kSearchDebounceMs);
    // Every keystroke restarts the single-shot 200 ms timer, so applySearch runs once typing
    // pauses. For example, four letters typed 100 ms apart cause one search, 200 ms after the last
    // letter.
    connect(m_search, &QLineEdit::textChanged, m_searchDebounce, qOverload<>(&QTimer::start));
    connect(m_searchDebounce, &QTimer::timeout, this, &BookDetailScreen::applySearch);
    searchRow->addWidget(m_search, 1);

    m_multiSelect = UiKit::button(QStringLiteral("bookDetailMultiSelect"), QStringLiteral("多选"),
                                  UiKit::ButtonVariant::Outlined);
    m_multiSelect->setIconSize(QSize(18, 18));
    connect(m_multiSelect, &QPushButton::clicked, this, &BookDetailScreen::_toggleSelectMode);
    searchRow->addWidget(m_multiSelect);
    layout->addLayout(searchRow);

    m_chipRow = new QWidget;
    m_chipRow->setObjectName(QStringLiteral("bookDetailChips"));
    auto *chipLayout = new QHBoxLayout(m_chipRow);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    chipLayout->setSpacing(8);
    // The group is exclusive and each button's id is its status value. idClicked casts that id
    // back to a StatusFilter for _setStatusFilter.
    m_chips = new QButtonGroup(this);
    m_chips->setExclusive(true);
    for (const Chip &chip : kChips) {
        auto *button = new QPushButton(QString::fromUtf8(chip.label));
        button->setObjectName(QString::fromLatin1(chip.objectName));
        button->setAccessibleName(QString::fromUtf8(chip.label));
        button->setProperty("chip", true);
        button->setCheckable(true);
        button->setChecked(chip.status == BookDetailStatus::All);
        button->setCursor(Qt::PointingHandCursor);
        m_chips->addButton(button, static_cast<int>(chip.status));
        chipLayout->addWidget(button);
    }
    chipLayout->addStretch();
    connect(m_chips, &QButtonGroup::idClicked, this,
            [this](int id) { _setStatusFilter(static_cast<StatusFilter>(id)); });
    layout->addWidget(m_chipRow);
    return area;
}

QWidget *BookDetailScreen::buildTable()
{
    // The model receives the address of m_selectedSet rather than a copy. It also receives the
    // current select mode, which is already true in pick mode.
    m_model = new BookDetailTableModel(this);
    m_model->setSelection(&m_selectedSet);
    m_model->setSelectMode(m_selectMode);
    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("bookDetailTable"));
    m_table->setAccessibleName(QStringLiteral("单词列表"));
    m_table->setProperty("card", true);
    m_header = new BookDetailHeaderView(m_table);
    m_table->setHorizontalHeader(m_header);
    m_table->setModel(m_model);
    m_table->setItemDelegate(new BookDetailRowDelegate(m_table));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Qt's row selection only marks the current row. The words chosen for the queue are tracked
    // separately in m_selectedIds and m_selectedSet through toggleRow.
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setCornerButtonEnabled(false);
    // Tab leaves the table instead of walking its cells, which keeps the tab order set in the
    // constructor.
    m_table->setTabKeyNavigation(false);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->verticalHeader()->hide();
    // The height comes from the delegate's fixed row height, and Fixed mode stops the view from
    // resizing rows itself.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(
        BookDetailRowDelegate::rowHeight(m_table->font()));
    // The small gap that ends the list.
    m_table->setStyleSheet(QStringLiteral("QTableView { padding-bottom: 12px; }"));
    // Column widths change only through layoutColumns, which runs when the viewport is resized.
    m_header->setSectionResizeMode(QHeaderView::Fixed);
    m_header->setMinimumSectionSize(24);
    // The model maps a section to its sort column. _toggleSort then flips the direction when that
    // column is already the sort column.
    connect(m_header, &QHeaderView::sectionClicked, this,
            [this](int section) { _toggleSort(BookDetailTableModel::sortColumnOf(section)); });
    // Outside selection mode a click only moves the current row.
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex &index) {
        if (m_selectMode && index.isValid())
            toggleRow(index.row());
    });
    // The table is watched for key presses and its viewport for resizes, because the viewport's
    // width is what the columns must fill.
    m_table->installEventFilter(this);
    m_table->viewport()->installEventFilter(this);
    return m_table;
}

void BookDetailScreen::applyChipStyle()
{
    const ColorRoles &roles = Theme::current();
    QColor selected = roles.primary;
    // The checked chip's fill is the primary colour at alpha 60 of 255 on a dark theme and 32 on a
    // light one.
    selected.setAlpha(roles.brightness == ThemeBrightness::Dark ? 60 : 32);
    // The focus rule thickens the border by 1px and trims the padding by 1px on each side, so 1+4
    // and 2+3 both give 5px and the text does not shift.
    m_chipRow->setStyleSheet(
        QStringLiteral("QPushButton[chip=\"true\"] { background: transparent; color: %1;"
                       " border: 1px solid %2; border-radius: 14px; padding: 4px 14px; }"
                       "QPushButton[chip=\"true\"]:checked { background: %3; color: %4;"
                       " border-color: %4; font-weight: bold; }"
                       "QPushButton[chip=\"true\"]:focus { border: 2px solid %4;"
                       " padding: 3px 13px; }")
            .arg(rgba(roles.onSurface), rgba(roles.outline), rgba(selected), rgba(roles.primary)));
    // Icons are drawn in a given colour, so each one is rebuilt from the current theme here.
    m_searchIcon->setIcon(
        BookDetailIcons::icon(BookDetailIcons::Kind::Search, 18, roles.onSurfaceVariant));
    m_multiSelect->setIcon(
        BookDetailIcons::icon(BookDetailIcons::Kind::Checklist, 18, roles.primary));
    m_addButton->setIcon(
        BookDetailIcons::icon(BookDetailIcons::Kind::PlaylistAdd, 20, roles.onPrimary));
}

// Each column receives its share of the viewport width, rounded down, and the last column takes
// what remains so the widths add up exactly. For example, at a width of 500 the first five columns
// get 45, 151, 75, 75 and 75, and the last gets 79.
void BookDetailScreen::layoutColumns()
{
    int total = 0;
    for (int share : kColumnShares)
        total += share;
    const int width = m_table->viewport()->width();
    int used = 0;
    for (int column = 0; column < BookDetailTableModel::ColumnCount; ++column) {
        const int size = column == BookDetailTableModel::ColumnCount - 1
                             ? width - used
                             : width * kColumnShares[column] / total;
        m_header->resizeSection(column, size);
        used += size;
    }
}

// In selection mode the title shows the count of selected words. Otherwise it shows the book name
// elided to the label's width, using at least 40 px, so a label that has not been laid out yet
// still gets a short text. The full name goes into the tooltip and the accessible name.
void BookDetailScreen::updateTitle()
{
    QLabel *title = m_appBar->titleLabel();
    if (m_selectMode) {
        title->setText(QStringLiteral("已选 ") + QString::number(m_selectedIds.size()) +
                       QStringLiteral(" 个"));
    } else {
        title->setText(
            title->fontMetrics().elidedText(m_bookName, Qt::ElideRight, qMax(40, title->width())));
    }
    title->setToolTip(m_selectMode ? QString() : m_bookName);
    title->setAccessibleName(m_selectMode ? title->text() : m_bookName);
}

bool BookDetailScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Events arrive while the page is still being built.
    if (!m_table)
        return Page::eventFilter(watched, event);
    // Keeps the columns filling the viewport, including when a vertical scroll bar appears or
    // disappears.
    if (watched == m_table->viewport() && event->type() == QEvent::Resize) {
        layoutColumns();
    } else if (watched == m_appBar->titleLabel() && event->type() == QEvent::Resize) {
        updateTitle();
    } else if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Rows are chosen whole, so Home and End go to the first and last word
        // rather than along the row.
        if ((key->key() == Qt::Key_Home || key->key() == Qt::Key_End) &&
            key->modifiers() == Qt::NoModifier && m_model->rowCount() > 0) {
            const int row = key->key() == Qt::Key_Home ? 0 : m_model->rowCount() - 1;
            const QModelIndex target = m_model->index(row, BookDetailTableModel::WordColumn);
            m_table->setCurrentIndex(target);
            m_table->scrollTo(target);
            return true;
        }
        // Space is consumed in selection mode even when there is no current row. Outside selection
        // mode it passes through to the table.
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier && m_selectMode) {
            const QModelIndex current = m_table->currentIndex();
            if (current.isValid())
                toggleRow(current.row());
            return true;
        }
    }
    return Page::eventFilter(watched, event);
}
