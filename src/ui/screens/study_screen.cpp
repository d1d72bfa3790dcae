/*
 * Builds the study home tab as a two-page stack: index 0 asks the learner to choose a book, and
 * index 1 shows the current book, its familiarity breakdown, today's new-word and review task
 * cards and a start button. render reads all values from the AppProvider and runs again on each
 * changed signal, so one pass picks the page and refreshes every label. Clicks create pages
 * through StudyRoutes and pass them to open, which awaits PlanPageOpener and emits pageClosed when
 * it reports a reload. The study queue load is deferred until after construction, and the sync
 * button runs a coroutine that shows a snack bar on success.
 */
#include "screens/study_screen.h"

#include "navigation/navigator.h"
#include "navigation/page.h"
#include "screens/daily_limit_dialog.h"
#include "screens/plan_page_opener.h"
#include "screens/study_routes.h"
#include "services/app_provider.h"
#include "utils/background_task.h"
#include "widgets/app_bar.h"
#include "widgets/centred_column.h"
#include "widgets/clickable_card.h"
#include "widgets/familiarity_bar.h"
#include "widgets/line_icon.h"
#include "widgets/snack_bar.h"
#include "widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Teal colours the new-word card and the sync icon while syncing, amber colours the review card,
// and grey colours the sync icon when idle.
const QColor kTeal(0x00, 0x89, 0x7B);
const QColor kAmber(0xFF, 0xA0, 0x00);
const QColor kGrey(0x9E, 0x9E, 0x9E);
// Maximum width of both centred columns and of the start button. kMargins pads both columns.
constexpr int kMaxContentWidth = 720;
constexpr QMargins kMargins(16, 16, 16, 16);

// Returns a style-sheet fragment that sets the text colour. HexArgb keeps the alpha channel, which
// the translucent white dot of the unlearned indicator (alpha 180) depends on.
QString colored(const QColor &color)
{
    return QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb));
}

} // namespace

StudyScreen::StudyScreen(AppProvider *app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("studyScreen"));
    setAccessibleName(QStringLiteral("背词"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("岚川词记"), false);
    bar->setObjectName(QStringLiteral("studyAppBar"));
    // render shows this button only when a book is selected, and renderBook tints it by sync
    // state.
    m_sync = new QToolButton;
    m_sync->setObjectName(QStringLiteral("studySync"));
    m_sync->setText(QStringLiteral("⟳"));
    m_sync->setAccessibleName(QStringLiteral("同步"));
    m_sync->setToolTip(QStringLiteral("同步"));
    bar->addAction(m_sync);
    connect(m_sync, &QToolButton::clicked, this, &StudyScreen::onSync);
    outer->addWidget(bar);
    // Page order matters because render switches by index: 0 is the no-book column and 1 is the
    // book view.
    m_stack = new QStackedLayout;
    outer->addLayout(m_stack, 1);

    // No book selected.
    {
        QVBoxLayout *body = nullptr;
        QScrollArea *scroll =
            CentredColumn::create(QStringLiteral("studyNoBook"), QStringLiteral("选择词书"),
                                  kMaxContentWidth, kMargins, &body);
        m_noBookGreeting =
            UiKit::label(QStringLiteral("studyNoBookGreeting"), {}, UiKit::TextStyle::Headline);
        UiKit::setTextStyle(m_noBookGreeting, UiKit::TextStyle::Headline, true);
        body->addWidget(m_noBookGreeting);
        QLabel *motto = UiKit::label(QStringLiteral("studyNoBookMotto"),
                                     QStringLiteral("坚持每天打卡，现在就开始选择一本词书吧！"));
        UiKit::setTextRole(motto, UiKit::TextRole::Secondary);
        motto->setWordWrap(true);
        body->addWidget(motto);
        QFrame *card = UiKit::card(QStringLiteral("studyNoBookCard"));
        auto *cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(24, 28, 24, 24);
        cardLayout->setSpacing(12);
        auto *icon = new LineIcon(LineIcon::Kind::Book, 56);
        icon->setObjectName(QStringLiteral("studyNoBookIcon"));
        cardLayout->addWidget(icon, 0, Qt::AlignCenter);
        QLabel *title = UiKit::label(QStringLiteral("studyNoBookTitle"),
                                     QStringLiteral("暂无选定词书"), UiKit::TextStyle::Title);
        UiKit::setTextStyle(title, UiKit::TextStyle::Title, true);
        QLabel *text = UiKit::label(
            QStringLiteral("studyNoBookText"),
            QStringLiteral("您尚未选择背诵的词书。点击下方按钮去书库挑选一本，即可开启智能 "
                           "SM-2 算法规划的背词计划！"));
        UiKit::setTextRole(text, UiKit::TextRole::Secondary);
        text->setWordWrap(true);
        for (QLabel *label : {title, text}) {
            label->setAlignment(Qt::AlignCenter);
            cardLayout->addWidget(label);
        }
        QPushButton *choose =
            UiKit::button(QStringLiteral("studyChooseBook"), QStringLiteral("去选择词书"));
        cardLayout->addWidget(choose, 0, Qt::AlignCenter);
        connect(choose, &QPushButton::clicked, this,
                [this] { open(StudyRoutes::bookListPage(m_app)); });
        body->addWidget(card);
        body->addStretch();
        // Added first, so this column is index 0 of the stack.
        m_stack->addWidget(scroll);
    }

    // A book selected.
    {
        auto *bookView = new QWidget;
        bookView->setObjectName(QStringLiteral("studyBookView"));
        auto *viewLayout = new QVBoxLayout(bookView);
        viewLayout->setContentsMargins(0, 0, 0, 0);
        viewLayout->setSpacing(0);
        QVBoxLayout *body = nullptr;
        // Stretch 1 gives the scrolling column all the height above the footer, so the start
        // button stays below the scroll area instead of scrolling with the content.
        viewLayout->addWidget(CentredColumn::create(QStringLiteral("studyBookScroll"),
                                                    QStringLiteral("今日学习"), kMaxContentWidth,
                                                    kMargins, &body),
                              1);

        m_greeting = UiKit::label(QStringLiteral("studyGreeting"), {}, UiKit::TextStyle::Headline);
        UiKit::setTextStyle(m_greeting, UiKit::TextStyle::Headline, true);
        body->addWidget(m_greeting);
        QLabel *motto = UiKit::label(QStringLiteral("studyMotto"),
                                     QStringLiteral("坚持每天打卡，记忆终将汇聚成海洋。"));
        UiKit::setTextRole(motto, UiKit::TextRole::Secondary);
        motto->setWordWrap(true);
        body->addWidget(motto);

        // The "card" property is set to false and a local gradient style sheet is applied. Its
        // QLabel rule turns every label inside the card white, including the name, the totals and
        // the today line.
        m_bookCard = new ClickableCard(QStringLiteral("studyBookCard"));
        m_bookCard->setProperty("card", false);
        m_bookCard->setStyleSheet(
            QStringLiteral("#studyBookCard { background: qlineargradient(x1:0, y1:0, x2:1, "
                           "y2:1, stop:0 #00897B, stop:1 #00695C); border-radius: 14px; } "
                           "#studyBookCard QLabel { color: white; background: transparent; }"));
        auto *bookLayout = new QVBoxLayout(m_bookCard);
        bookLayout->setContentsMargins(20, 18, 20, 16);
        bookLayout->setSpacing(10);
        m_bookName = UiKit::label(QStringLiteral("studyBookName"), {}, UiKit::TextStyle::Title);
        UiKit::setTextStyle(m_bookName, UiKit::TextStyle::Title, true);
        m_bookName->setWordWrap(true);
        bookLayout->addWidget(m_bookName);
        m_totalWords = UiKit::label(QStringLiteral("studyTotalWords"));
        bookLayout->addWidget(m_totalWords);

        // renderBook hides this whole block when the provider has no familiarity group.
        m_familiarity = new QWidget;
        m_familiarity->setObjectName(QStringLiteral("studyFamiliarity"));
        auto *famLayout = new QVBoxLayout(m_familiarity);
        famLayout->setContentsMargins(0, 4, 0, 0);
        famLayout->setSpacing(8);
        m_familiarityBar = new FamiliarityBar;
        famLayout->addWidget(m_familiarityBar);
        m_legend = new QWidget;
        auto *legend = new QHBoxLayout(m_legend);
        legend->setContentsMargins(0, 0, 0, 0);
        legend->setSpacing(16);
        // Each indicator returns its widget and writes its count label through the last argument.
        // renderBook later fills these counts.
        m_learnedIndicator =
            _buildFamiliarityIndicator(QStringLiteral("studyLegendLearned"), QStringLiteral("已学"),
                                       QColor(0x81, 0xD4, 0xFA), &m_learnedCount);
        m_removedIndicator = _buildFamiliarityIndicator(QStringLiteral("studyLegendRemoved"),
                                                        QStringLiteral("已移除"),
                                                        QColor(0x78, 0x90, 0x9C), &m_removedCount);
        m_unlearnedIndicator = _buildFamiliarityIndicator(
            QStringLiteral("studyLegendUnlearned"), QStringLiteral("未学习"),
            QColor(255, 255, 255, 180), &m_unlearnedCount);
        legend->addWidget(m_learnedIndicator);
        legend->addWidget(m_removedIndicator);
        legend->addWidget(m_unlearnedIndicator);
        legend->addStretch();
        famLayout->addWidget(m_legend);
        auto *separator = new QFrame;
        separator->setFixedHeight(1);
        separator->setStyleSheet(QStringLiteral("background: rgba(255,255,255,70);"));
        famLayout->addWidget(separator);
        auto *today = new QHBoxLayout;
        m_todayLearned =
            UiKit::label(QStringLiteral("studyTodayLearned"), {}, UiKit::TextStyle::Caption);
        m_estimate = UiKit::label(QStringLiteral("studyEstimate"), {}, UiKit::TextStyle::Caption);
        m_estimate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        today->addWidget(m_todayLearned);
        today->addStretch();
        today->addWidget(m_estimate);
        famLayout->addLayout(today);
        bookLayout->addWidget(m_familiarity);
        body->addWidget(m_bookCard);
        // Each click handler reads currentBook at click time, so it opens the book selected now.
        // It does nothing if the provider is gone or no book is selected.
        connect(m_bookCard, &ClickableCard::clicked, this, [this] {
            if (m_app && m_app->currentBook())
                open(StudyRoutes::bookDetailPage(m_app, *m_app->currentBook()));
        });

        auto *planHeader = new QHBoxLayout;
        QLabel *planTitle = UiKit::label(QStringLiteral("studyPlanHeading"),
                                         QStringLiteral("今日背词计划"), UiKit::TextStyle::Title);
        UiKit::setTextStyle(planTitle, UiKit::TextStyle::Title, true);
        m_limitLink =
            UiKit::button(QStringLiteral("studyLimitLink"), {}, UiKit::ButtonVariant::Text);
        connect(m_limitLink, &QPushButton::clicked, this, &StudyScreen::_showLimitSettingDialog);
        planHeader->addWidget(planTitle);
        planHeader->addStretch();
        planHeader->addWidget(m_limitLink);
        body->addLayout(planHeader);

        auto *tasks = new QHBoxLayout;
        tasks->setSpacing(12);
        // As with the legend, the count and status label pointers come back through out-parameters
        // for renderBook to update.
        m_newCard = _buildTaskCard(QStringLiteral("studyNewCard"), kTeal, LineIcon::Kind::Book,
                                   QStringLiteral("新词"), &m_newCount, &m_newStatus);
        m_reviewCard =
            _buildTaskCard(QStringLiteral("studyReviewCard"), kAmber, LineIcon::Kind::Refresh,
                           QStringLiteral("巩固复习"), &m_reviewCount, &m_reviewStatus);
        tasks->addWidget(m_newCard);
        tasks->addWidget(m_reviewCard);
        body->addLayout(tasks);
        body->addStretch();
        connect(m_newCard, &ClickableCard::clicked, this, [this] {
            if (m_app && m_app->currentBook())
                open(StudyRoutes::pendingQueuePage(m_app, *m_app->currentBook()));
        });
        connect(m_reviewCard, &ClickableCard::clicked, this, [this] {
            if (m_app && m_app->currentBook())
                open(StudyRoutes::reviewQueuePage(*m_app->currentBook()));
        });

        auto *footer = new QHBoxLayout;
        footer->setContentsMargins(16, 8, 16, 16);
        m_start = UiKit::button(QStringLiteral("studyStart"), {});
        m_start->setMinimumHeight(48);
        // Capped at the column width so the button does not stretch past the content on wide
        // windows.
        m_start->setMaximumWidth(kMaxContentWidth);
        UiKit::setTextStyle(m_start, UiKit::TextStyle::Title, true);
        footer->addWidget(m_start);
        viewLayout->addLayout(footer);
        connect(m_start, &QPushButton::clicked, this, &StudyScreen::onStart);
        m_stack->addWidget(bookView);
    }

    // Every provider change rebuilds the visible values. Without this connection the labels would
    // keep the values from construction.
    if (m_app)
        connect(m_app, &AppProvider::changed, this, &StudyScreen::render);
    render();
    // The plan is loaded once the screen is set up, without waiting for it.
    QTimer::singleShot(0, this, [this] {
        // The timer runs after the constructor has returned, so the provider is checked again
        // here. A failed load is handed to runInBackground together with the log prefix.
        if (m_app)
            runInBackground(m_app->loadStudyQueue(), this,
                            QStringLiteral("[StudyProgress] loadStudyQueue 失败: "));
    });
}

// Assembles one task card: an icon and a large coloured count on top, then the title and a
// secondary status caption. The count and status labels are returned through the out-parameters,
// which must point to valid storage.
ClickableCard *StudyScreen::_buildTaskCard(const QString &objectName, const QColor &color,
                                           LineIcon::Kind icon, const QString &title,
                                           QLabel **count, QLabel **status)
{
    auto *card = new ClickableCard(objectName);
    card->setAccessibleName(title);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(4);
    auto *top = new QHBoxLayout;
    auto *iconLabel = new LineIcon(icon, 26, color);
    iconLabel->setObjectName(objectName + QStringLiteral("Icon"));
    *count = UiKit::label(objectName + QStringLiteral("Count"), {}, UiKit::TextStyle::Display);
    UiKit::setTextStyle(*count, UiKit::TextStyle::Display, true);
    (*count)->setStyleSheet(colored(color));
    top->addWidget(iconLabel, 0, Qt::AlignTop);
    top->addStretch();
    top->addWidget(*count);
    layout->addLayout(top);
    QLabel *titleLabel =
        UiKit::label(objectName + QStringLiteral("Title"), title, UiKit::TextStyle::Body);
    UiKit::setTextStyle(titleLabel, UiKit::TextStyle::Body, true);
    layout->addWidget(titleLabel);
    *status = UiKit::label(objectName + QStringLiteral("Status"), {}, UiKit::TextStyle::Caption);
    UiKit::setTextRole(*status, UiKit::TextRole::Secondary);
    layout->addWidget(*status);
    return card;
}

// Builds one legend item: a coloured dot, a caption and a bold count label, which is returned
// through count.
QWidget *StudyScreen::_buildFamiliarityIndicator(const QString &objectName, const QString &label,
                                                 const QColor &color, QLabel **count)
{
    auto *indicator = new QWidget;
    indicator->setObjectName(objectName);
    auto *layout = new QHBoxLayout(indicator);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QLabel *dot = UiKit::label(objectName + QStringLiteral("Dot"), QStringLiteral("●"),
                               UiKit::TextStyle::Caption);
    dot->setStyleSheet(colored(color));
    layout->addWidget(dot);
    layout->addWidget(
        UiKit::label(objectName + QStringLiteral("Label"), label, UiKit::TextStyle::Caption));
    *count = UiKit::label(objectName + QStringLiteral("Count"), {}, UiKit::TextStyle::Caption);
    UiKit::setTextStyle(*count, UiKit::TextStyle::Caption, true);
    layout->addWidget(*count);
    return indicator;
}

QString StudyScreen::estimateText(int unlearned, int dailyLimit)
{
    // A count of zero or less reports the whole book as learned, before any division takes place.
    if (unlearned <= 0)
        return QStringLiteral("已学完全部词书");
    // A limit of 0 cannot finish the book; show the count of a one-a-day plan
    // rather than divide by zero.
    const int limit = dailyLimit > 0 ? dailyLimit : 1;
    // Ceiling division: 95 unlearned words at 20 a day gives (95 + 19) / 20 = 5 days, and 100
    // words also gives 119 / 20 = 5. With a limit of 0, 95 words gives 95 days.
    return QStringLiteral("预计还需 ") + QString::number((unlearned + limit - 1) / limit) +
           QStringLiteral(" 天背完");
}

// Shared by renderBook, which picks the button text, and onStart, which picks the action, so the
// label and the behaviour always agree. Loading or downloading counts as Preparing even when both
// queues are empty.
StudyScreen::StartState StudyScreen::startState() const
{
    if (!m_app || m_app->isLoadingQueue() || m_app->isDownloading())
        return StartState::Preparing;
    // Done only when both the new-word queue and the review queue are empty.
    if (m_app->newWordQueue().isEmpty() && m_app->reviewQueue().isEmpty())
        return StartState::Done;
    return StartState::Ready;
}

void StudyScreen::render()
{
    if (!m_app)
        return;
    const QString greeting = QStringLiteral("你好，") + m_app->nickname() + QStringLiteral("！");
    // Decides which stack page is shown and whether the sync button is visible.
    const bool hasBook = m_app->currentBook().has_value();
    m_sync->setVisible(hasBook);
    if (!hasBook) {
        m_noBookGreeting->setText(greeting);
        m_stack->setCurrentIndex(0);
    } else {
        m_greeting->setText(greeting);
        renderBook();
        m_stack->setCurrentIndex(1);
    }
    // Runs after the text is set, because a new nickname can change the width the greeting needs.
    fitGreeting();
}

// Expects a current book: render calls it only after checking currentBook.
void StudyScreen::renderBook()
{
    const VocabularyBook &book = *m_app->currentBook();
    // render runs on every provider change, so the icon follows isSyncing: teal while a sync runs,
    // grey otherwise.
    m_sync->setStyleSheet(colored(m_app->isSyncing() ? kTeal : kGrey));
    m_bookName->setText(book.name);
    m_bookCard->setAccessibleName(QStringLiteral("词书 ") + book.name);
    m_totalWords->setText(QString::number(book.totalWords) + QStringLiteral(" 总词数"));

    const auto &group = m_app->familiarityGroup();
    m_familiarity->setVisible(group.has_value());
    if (group) {
        // A book with zero words hides the bar and the legend but still shows the today line and
        // the estimate.
        m_familiarityBar->setCounts(*group, book.totalWords);
        m_familiarityBar->setVisible(book.totalWords > 0);
        m_legend->setVisible(book.totalWords > 0);
        // The learned count adds learning, vague and recognized words. Removed and unlearned words
        // are counted separately.
        m_learnedCount->setText(
            QString::number(group->learning + group->vague + group->recognized));
        m_removedCount->setText(QString::number(group->removed));
        m_unlearnedCount->setText(QString::number(group->unlearned));
        m_todayLearned->setText(
            QStringLiteral("今日已学 ") + QString::number(m_app->todayLearnedNewCount()) +
            QStringLiteral(" 新词，复习 ") + QString::number(m_app->todayLearnedReviewCount()) +
            QStringLiteral(" 词"));
        m_estimate->setText(
            estimateText(m_app->unlearnedWordsCount(), m_app->dailyNewWordsLimit()));
    }

    // The link shows the current daily limit, and its accessible name mirrors the visible text so
    // screen readers read the number.
    m_limitLink->setText(QStringLiteral("每日新词数量 (") +
                         QString::number(m_app->dailyNewWordsLimit()) + QStringLiteral(")"));
    m_limitLink->setAccessibleName(m_limitLink->text());

    // A count above zero shows the to-learn status, and zero shows the all-done status. The
    // accessible description joins the count and the status, for example a count of 3 with the
    // to-learn text.
    const auto fill = [](ClickableCard *card, QLabel *count, QLabel *status, int n) {
        count->setText(QString::number(n));
        status->setText(n > 0 ? QStringLiteral("待学单词") : QStringLiteral("全部完成"));
        card->setAccessibleDescription(QString::number(n) + QLatin1Char(' ') + status->text());
    };
    // Queue sizes are narrowed to int for display.
    fill(m_newCard, m_newCount, m_newStatus, int(m_app->newWordQueue().size()));
    fill(m_reviewCard, m_reviewCount, m_reviewStatus, int(m_app->reviewQueue().size()));

    switch (startState()) {
    case StartState::Preparing:
        m_start->setText(QStringLiteral("正在准备词库..."));
        break;
    case StartState::Done:
        m_start->setText(QStringLiteral("今日任务已达标！"));
        break;
    case StartState::Ready:
        m_start->setText(QStringLiteral("开始背单词"));
        break;
    }
    m_start->setAccessibleName(m_start->text());
}

// Preparing ignores the click without feedback, and Done only shows a snack bar. Ready opens the
// reciting page with mode card, scope all and source study.
void StudyScreen::onStart()
{
    switch (startState()) {
    case StartState::Preparing:
        return;
    case StartState::Done:
        SnackBar::show(this, QStringLiteral("太棒了！今天的任务已经全部完成"));
        return;
    case StartState::Ready:
        open(StudyRoutes::recitingPage(m_app, QStringLiteral("card"), QStringLiteral("all"),
                                       QStringLiteral("study")));
        return;
    }
}

void StudyScreen::onSync()
{
    // Starts the coroutine without waiting for it. The empty continuation is bound to this screen.
    QCoro::connect(_sync(), this, [] {});
}

QCoro::Task<> StudyScreen::_sync()
{
    if (!m_app)
        co_return;
    // The guard is taken before the await because the screen can be destroyed while the sync runs;
    // it is checked after the sync resumes.
    QPointer<StudyScreen> self(this);
    try {
        co_await m_app->syncWithServer();
    } catch (...) {
        // A failed manual sync leaves the screen as it was.
        co_return;
    }
    // Confirms success only if the screen still exists and is visible, so no snack bar appears
    // over another tab.
    if (!self || !isVisible())
        co_return;
    SnackBar::show(this, QStringLiteral("同步已完成"));
}

void StudyScreen::open(Page *page)
{
    QCoro::connect(_open(page), this, [] {});
}

QCoro::Task<> StudyScreen::_open(Page *page)
{
    // pageClosed is emitted only when the opener returns true and this screen still exists after
    // the page has closed.
    QPointer<StudyScreen> self(this);
    const bool reloading = co_await PlanPageOpener::open(this, m_app, page);
    if (reloading && self)
        emit pageClosed();
}

void StudyScreen::_showLimitSettingDialog()
{
    Navigator *navigator = Navigator::of(this);
    // Without a Navigator above this widget, or without a provider, no dialog is opened.
    if (!navigator || !m_app)
        return;
    navigator->openDialog(new DailyLimitDialog(m_app));
}

void StudyScreen::resizeEvent(QResizeEvent *event)
{
    // A width change can make the greeting too long or leave room for it to grow back, so it is
    // refitted after the base handling.
    QWidget::resizeEvent(event);
    fitGreeting();
}

void StudyScreen::fitGreeting()
{
    // One line, shrunk to fit: a long nickname makes the text smaller, never
    // wraps or clips it.
    for (QLabel *label : {m_greeting, m_noBookGreeting}) {
        // Resetting to the headline style on every pass restores the full size, so the greeting
        // can grow again after the window widens; otherwise it could only shrink.
        UiKit::setTextStyle(label, UiKit::TextStyle::Headline, true);
        // Measures against the label's parent width, falling back to the screen's own width. Zero
        // width before layout skips the label.
        const int available = label->parentWidget() ? label->parentWidget()->width() : width();
        if (available <= 0)
            continue;
        QFont font = label->font();
        // Shrinks one point at a time: a 24-point greeting that is too wide at 24 and 23 but fits
        // at 22 ends at 22. The loop stops at 8 points even if the text still overflows.
        while (font.pointSizeF() > 8 &&
               QFontMetrics(font).horizontalAdvance(label->text()) > available) {
            font.setPointSizeF(font.pointSizeF() - 1);
        }
        label->setFont(font);
    }
}
