/*
 * Builds the test tab as a scrolling column of a header card with counts, a row of scope tabs, two
 * mode cards and a rules box, then redraws all the text and styles in render() whenever
 * AppProvider::changed fires. The selected scope in m_scope is the shared state: render,
 * renderModeCard, scopeIndicatorTarget and _startTest all read it. A tab click goes through
 * selectScope, which slides the marker and re-renders. A mode card click goes through onModeCard
 * and _startTest to _open, which shows the reciting page and emits pageClosed afterwards. An event
 * filter on the tab strip and the mode row keeps the marker under its tab and switches the cards
 * between a row and a column.
 */
#include "screens/test_screen.h"

#include "navigation/page.h"
#include "screens/plan_page_opener.h"
#include "screens/study_routes.h"
#include "services/app_provider.h"
#include "widgets/app_bar.h"
#include "widgets/centred_column.h"
#include "widgets/clickable_card.h"
#include "widgets/snack_bar.h"
#include "widgets/ui_kit.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

namespace {

const QString kTeal = QStringLiteral("#00897B");
const QString kAmber = QStringLiteral("#FFA000");
const QString kGrey = QStringLiteral("#9E9E9E");
constexpr int kMaxContentWidth = 760;

// The order here fixes the tab order: m_tabs[i] is built from kScopes[i], and render and
// scopeIndicatorTarget rely on that index match. Any string other than "new" or "review" is
// counted and named as the combined scope.
const QString kScopes[] = {QStringLiteral("all"), QStringLiteral("new"), QStringLiteral("review")};

// Section headings are Title-style labels with the extra style flag set, shared by the scope, mode
// and card titles.
QLabel *heading(const QString &objectName, const QString &text)
{
    QLabel *label = UiKit::label(objectName, text, UiKit::TextStyle::Title);
    UiKit::setTextStyle(label, UiKit::TextStyle::Title, true);
    return label;
}

// Formats a count with the word unit, e.g. 12 becomes "12 词".
QString words(int count)
{
    return QString::number(count) + QStringLiteral(" 词");
}

} // namespace

TestScreen::TestScreen(AppProvider *app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("testScreen"));
    setAccessibleName(QStringLiteral("测试"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new AppBar(QStringLiteral("测试"), false));

    QVBoxLayout *body = nullptr;
    // The content layout comes back through the out-parameter, and every later section is added to
    // body, so it must be set by this call.
    QScrollArea *scroll =
        CentredColumn::create(QStringLiteral("testScroll"), QStringLiteral("测试范围与模式"),
                              kMaxContentWidth, QMargins(16, 16, 16, 24), &body);
    outer->addWidget(scroll, 1);

    // Header card.
    QFrame *header = UiKit::card(QStringLiteral("testHeaderCard"));
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(18, 16, 18, 16);
    headerLayout->setSpacing(14);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_bookName = UiKit::label(QStringLiteral("testBookName"), {}, UiKit::TextStyle::Title);
    UiKit::setTextStyle(m_bookName, UiKit::TextStyle::Title, true);
    m_bookName->setWordWrap(true);
    // Created unconditionally; render shows it only when the current book is a root-and-affix
    // book.
    m_rootBadge = UiKit::label(QStringLiteral("testRootBadge"), QStringLiteral("词根词缀"),
                               UiKit::TextStyle::Caption);
    m_rootBadge->setStyleSheet(
        QStringLiteral("color: %1; border: 1px solid %1; border-radius: 6px; padding: 1px 6px;")
            .arg(kAmber));
    QLabel *source = UiKit::label(QStringLiteral("testSourceLabel"), QStringLiteral("评测词库"),
                                  UiKit::TextStyle::Caption);
    UiKit::setTextRole(source, UiKit::TextRole::Secondary);
    titleRow->addWidget(m_bookName, 1);
    titleRow->addWidget(m_rootBadge);
    titleRow->addWidget(source);
    headerLayout->addLayout(titleRow);
    auto *stats = new QHBoxLayout;
    // Each call stores its value label in the member passed by address; render fills the numbers.
    // An empty colour keeps the default text colour.
    stats->addWidget(_buildStatColumn(QStringLiteral("testStatAll"), QStringLiteral("全部待测"),
                                      &m_allValue, QString()));
    stats->addWidget(_buildStatColumn(QStringLiteral("testStatNew"), QStringLiteral("今日新词"),
                                      &m_newValue, kTeal));
    stats->addWidget(_buildStatColumn(QStringLiteral("testStatReview"), QStringLiteral("到期复习"),
                                      &m_reviewValue, kAmber));
    headerLayout->addLayout(stats);
    body->addWidget(header);

    // Scope.
    auto *scopeRow = new QHBoxLayout;
    scopeRow->addWidget(heading(QStringLiteral("testScopeHeading"), QStringLiteral("测试范围")));
    scopeRow->addStretch();
    m_selected = UiKit::label(QStringLiteral("testSelectedCount"), {}, UiKit::TextStyle::Caption);
    scopeRow->addWidget(m_selected);
    body->addLayout(scopeRow);
    auto *segments = new QFrame;
    segments->setObjectName(QStringLiteral("testScopeSegments"));
    segments->setProperty("card", true);
    // Kept so eventFilter can tell the tab strip apart from the mode row.
    m_segments = segments;
    // The teal selection is one marker behind the tabs that slides to the
    // chosen one.
    m_scopeIndicator = new QFrame(segments);
    m_scopeIndicator->setObjectName(QStringLiteral("testScopeIndicator"));
    // Clicks on the marker's area fall through to the tab underneath.
    m_scopeIndicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_scopeIndicator->setStyleSheet(
        QStringLiteral("QFrame#testScopeIndicator { background: %1; border-radius: 8px; }")
            .arg(kTeal));
    m_scopeAnimation = new QPropertyAnimation(m_scopeIndicator, "geometry", this);
    m_scopeAnimation->setObjectName(QStringLiteral("testScopeAnimation"));
    m_scopeAnimation->setDuration(kScopeAnimationMs);
    m_scopeAnimation->setEasingCurve(QEasingCurve::OutCubic);
    auto *segmentLayout = new QHBoxLayout(segments);
    segmentLayout->setContentsMargins(4, 4, 4, 4);
    segmentLayout->setSpacing(4);
    // QButtonGroup is exclusive by default, so checking one checkable tab unchecks the others.
    auto *group = new QButtonGroup(this);
    for (const QString &scope : kScopes) {
        QPushButton *tab = _buildScopeSegmentTab(scope);
        group->addButton(tab);
        segmentLayout->addWidget(tab);
        m_tabs.append(tab);
    }
    // Puts the marker below the tabs in stacking order; the tabs draw a transparent background, so
    // the marker shows through behind the checked one.
    m_scopeIndicator->lower();
    // Resize and layout-request events on the strip re-place the marker, because tab geometry is
    // only known after layout.
    segments->installEventFilter(this);
    body->addWidget(segments);

    // Modes.
    body->addWidget(heading(QStringLiteral("testModeHeading"), QStringLiteral("评测模式")));
    m_modes = new QWidget;
    m_modes->setObjectName(QStringLiteral("testModes"));
    // A QBoxLayout rather than a fixed row, so eventFilter can flip its direction when the width
    // crosses kSideBySideWidth.
    m_modesLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_modes);
    m_modesLayout->setContentsMargins(0, 0, 0, 0);
    m_modesLayout->setSpacing(12);
    m_quiz = _buildModeCard(QStringLiteral("testQuizCard"), QStringLiteral("⚡"),
                            QStringLiteral("智能速测"));
    m_spelling = _buildModeCard(QStringLiteral("testSpellingCard"), QStringLiteral("✎"),
                                QStringLiteral("默写拼写"));
    m_modesLayout->addWidget(m_quiz.card);
    m_modesLayout->addWidget(m_spelling.card);
    m_modes->installEventFilter(this);
    body->addWidget(m_modes);
    // Both lambdas pass the member card by reference, so onModeCard sees the enabled flag and
    // reason stored by the latest render.
    connect(m_quiz.card, &ClickableCard::clicked, this,
            [this] { onModeCard(m_quiz, QStringLiteral("quiz")); });
    connect(m_spelling.card, &ClickableCard::clicked, this,
            [this] { onModeCard(m_spelling, QStringLiteral("spelling")); });

    // Rules.
    QFrame *rules = UiKit::card(QStringLiteral("testRulesBox"));
    auto *rulesLayout = new QVBoxLayout(rules);
    rulesLayout->setContentsMargins(16, 14, 16, 14);
    rulesLayout->setSpacing(8);
    QLabel *rulesTitle =
        UiKit::label(QStringLiteral("testRulesTitle"), QStringLiteral("测验与排期联动规则"));
    UiKit::setTextStyle(rulesTitle, UiKit::TextStyle::Body, true);
    QLabel *rulesText = UiKit::label(
        QStringLiteral("testRulesText"),
        QStringLiteral("• 范围过滤：支持按【今日新词】、【到期复习】或【全部任务】进行定向测验。\n"
                       "• 循环纠错：答错单词当堂重新加入队列循环测验，直至完全攻克掌握。\n"
                       "• 艾宾浩斯联动：答错将自动重置记忆周期，并在次日优先安排复习巩固。"),
        UiKit::TextStyle::Caption);
    UiKit::setTextRole(rulesText, UiKit::TextRole::Secondary);
    rulesText->setWordWrap(true);
    rulesLayout->addWidget(rulesTitle);
    rulesLayout->addWidget(rulesText);
    body->addWidget(rules);
    body->addStretch();

    // m_app is a QPointer; with no provider the screen is built but never redrawn.
    if (m_app)
        connect(m_app, &AppProvider::changed, this, &TestScreen::render);
    // The first draw uses the default scope "all".
    render();
}

// Reads both list sizes on every call. With 5 new words and 3 due reviews: "new" gives 5, "review"
// gives 3, and "all" or any unknown scope gives 8.
int TestScreen::_getScopeCount(const AppProvider &app, const QString &scope)
{
    const int fresh = int(app.todayLearnedNewWords().size());
    const int due = int(app.reviewQueue().size());
    if (scope == QLatin1String("new"))
        return fresh;
    if (scope == QLatin1String("review"))
        return due;
    return fresh + due;
}

// Unknown scopes get the combined name, matching _getScopeCount.
QString TestScreen::_getScopeName(const QString &scope)
{
    if (scope == QLatin1String("new"))
        return QStringLiteral("今日新词");
    if (scope == QLatin1String("review"))
        return QStringLiteral("到期复习");
    return QStringLiteral("全部任务");
}

// True with no provider, while downloading, or with no current book; _startTest depends on this
// before dereferencing m_app.
bool TestScreen::busy() const
{
    return !m_app || m_app->isDownloading() || !m_app->currentBook();
}

bool TestScreen::rootAffix() const
{
    return m_app && m_app->currentBook() && m_app->currentBook()->isRootAffixBook();
}

bool TestScreen::modesSideBySide() const
{
    // Follows the direction last set by eventFilter; before the first resize it is the LeftToRight
    // set in the constructor.
    return m_modesLayout->direction() == QBoxLayout::LeftToRight;
}

QWidget *TestScreen::_buildStatColumn(const QString &objectName, const QString &label,
                                      QLabel **value, const QString &color)
{
    auto *column = new QWidget;
    column->setObjectName(objectName);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    *value = UiKit::label(objectName + QStringLiteral("Value"), {}, UiKit::TextStyle::Headline);
    UiKit::setTextStyle(*value, UiKit::TextStyle::Headline, true);
    if (!color.isEmpty())
        (*value)->setStyleSheet(QStringLiteral("color: %1;").arg(color));
    QLabel *caption =
        UiKit::label(objectName + QStringLiteral("Label"), label, UiKit::TextStyle::Caption);
    UiKit::setTextRole(caption, UiKit::TextRole::Secondary);
    // Value above caption, both centred in the column.
    for (QLabel *l : {*value, caption}) {
        l->setAlignment(Qt::AlignCenter);
        layout->addWidget(l);
    }
    return column;
}

QPushButton *TestScreen::_buildScopeSegmentTab(const QString &scope)
{
    auto *tab = new QPushButton;
    tab->setObjectName(QStringLiteral("testScope_") + scope);
    tab->setCheckable(true);
    tab->setMinimumHeight(36);
    tab->setCursor(Qt::PointingHandCursor);
    // The scope string is captured by value, so each tab selects its own scope.
    connect(tab, &QPushButton::clicked, this, [this, scope] { selectScope(scope); });
    return tab;
}

TestScreen::ModeCard TestScreen::_buildModeCard(const QString &objectName, const QString &icon,
                                                const QString &title)
{
    ModeCard mode;
    mode.card = new ClickableCard(objectName);
    mode.card->setAccessibleName(title);
    mode.card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(mode.card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    QLabel *iconLabel =
        UiKit::label(objectName + QStringLiteral("Icon"), icon, UiKit::TextStyle::Headline);
    iconLabel->setStyleSheet(QStringLiteral("color: %1;").arg(kTeal));
    QLabel *titleLabel = heading(objectName + QStringLiteral("Title"), title);
    // Empty here; renderModeCard sets the badge text and border colour.
    mode.badge = UiKit::label(objectName + QStringLiteral("Badge"), {}, UiKit::TextStyle::Caption);
    top->addWidget(iconLabel);
    top->addWidget(titleLabel);
    top->addWidget(mode.badge);
    top->addStretch();
    layout->addLayout(top);
    mode.description = UiKit::label(objectName + QStringLiteral("Description"));
    UiKit::setTextRole(mode.description, UiKit::TextRole::Secondary);
    mode.description->setWordWrap(true);
    layout->addWidget(mode.description);
    layout->addStretch();
    auto *footer = new QHBoxLayout;
    mode.scopeText =
        UiKit::label(objectName + QStringLiteral("Scope"), {}, UiKit::TextStyle::Caption);
    mode.action =
        UiKit::label(objectName + QStringLiteral("Action"), {}, UiKit::TextStyle::Caption);
    UiKit::setTextStyle(mode.action, UiKit::TextStyle::Caption, true);
    footer->addWidget(mode.scopeText);
    footer->addStretch();
    footer->addWidget(mode.action);
    layout->addLayout(footer);
    return mode;
}

// Footer text depends on the current scope and its count (0 with no provider). It stores enabled
// and disabledReason on the card for onModeCard. When enabled, a positive count shows the start
// action in teal; a zero count shows the no-words text in grey. When disabled, fixed unavailable
// texts replace both.
void TestScreen::renderModeCard(ModeCard &mode, bool enabled, const QString &subtitle,
                                const QString &description, const QString &disabledReason)
{
    const QString name = _getScopeName(m_scope);
    const int count = m_app ? _getScopeCount(*m_app, m_scope) : 0;
    mode.enabled = enabled;
    mode.disabledReason = disabledReason;
    mode.badge->setText(subtitle);
    const QString badgeColor = enabled ? kTeal : kGrey;
    mode.badge->setStyleSheet(
        QStringLiteral("color: %1; border: 1px solid %1; border-radius: 6px; padding: 1px 6px;")
            .arg(badgeColor));
    mode.description->setText(description);
    if (enabled) {
        mode.scopeText->setText(QStringLiteral("范围: ") + name + QStringLiteral(" (") +
                                QString::number(count) + QStringLiteral(" 词)"));
        mode.action->setText(count > 0 ? QStringLiteral("开始评测 →")
                                       : QStringLiteral("暂无待测词"));
        mode.action->setStyleSheet(QStringLiteral("color: %1;").arg(count > 0 ? kTeal : kGrey));
    } else {
        mode.scopeText->setText(QStringLiteral("词根词书不适用此模式"));
        mode.action->setText(QStringLiteral("⊘ 不可用"));
        mode.action->setStyleSheet(QStringLiteral("color: %1;").arg(kGrey));
    }
    // A disabled card stays focusable and clickable, so that its tap can say
    // why it is unavailable; it is only drawn greyed.
    if (!enabled && !mode.card->graphicsEffect()) {
        auto *effect = new QGraphicsOpacityEffect(mode.card);
        effect->setOpacity(0.5);
        mode.card->setGraphicsEffect(effect);
    } else if (enabled && mode.card->graphicsEffect()) {
        mode.card->setGraphicsEffect(nullptr);
    }
    // Screen readers get the footer text, scope and action, as the card's description.
    mode.card->setAccessibleDescription(mode.scopeText->text() + QLatin1Char(' ') +
                                        mode.action->text());
}

void TestScreen::render()
{
    // Without a provider the labels keep the empty text they were built with.
    if (!m_app)
        return;
    const auto &book = m_app->currentBook();
    m_bookName->setText(book ? book->name : QStringLiteral("尚未选择词书"));
    m_rootBadge->setVisible(rootAffix());
    const int fresh = _getScopeCount(*m_app, QStringLiteral("new"));
    const int due = _getScopeCount(*m_app, QStringLiteral("review"));
    m_allValue->setText(words(fresh + due));
    m_newValue->setText(words(fresh));
    m_reviewValue->setText(words(due));

    // The header hint turns grey when the selected scope has no words.
    const int selected = _getScopeCount(*m_app, m_scope);
    m_selected->setText(QStringLiteral("已选 ") + QString::number(selected) +
                        QStringLiteral(" 词待测"));
    m_selected->setStyleSheet(QStringLiteral("color: %1;").arg(selected < 1 ? kGrey : kTeal));
    // Runs over m_tabs by index and reads kScopes at the same index, so the two must stay the same
    // length and order.
    for (int i = 0; i < m_tabs.size(); ++i) {
        const QString &scope = kScopes[i];
        QPushButton *tab = m_tabs[i];
        tab->setText(_getScopeName(scope) + QStringLiteral(" (") +
                     QString::number(_getScopeCount(*m_app, scope)) + QStringLiteral(")"));
        tab->setAccessibleName(tab->text());
        const bool on = scope == m_scope;
        tab->setChecked(on);
        // Both styles keep the background transparent so the sliding marker is what shows the
        // selection; the checked tab only gets white bold text.
        tab->setStyleSheet(on ? QStringLiteral("QPushButton { background: transparent; "
                                               "color: white; font-weight: bold; border: none; "
                                               "border-radius: 8px; }")
                              : QStringLiteral("QPushButton { background: transparent; "
                                               "border: none; border-radius: 8px; }"));
    }

    // The quiz is always enabled and passes an empty reason. Spelling is disabled for
    // root-and-affix books; its reason is passed every time but only shown when disabled.
    const bool root = rootAffix();
    renderModeCard(m_quiz, true, QStringLiteral("看英选义"),
                   QStringLiteral("4选1快速辨析，考验词汇瞬时辨识能力与反应速度。"), {});
    renderModeCard(m_spelling, !root,
                   root ? QStringLiteral("词根不适用") : QStringLiteral("看义拼词"),
                   root ? QStringLiteral("词根词缀主要用于构词理解与辅助识记，不支持拼写默写。")
                        : QStringLiteral("依据中文词义与词性键入拼写，锻炼主动输出，告别手生。"),
                   QStringLiteral("当前词书为词根词缀词书，不支持默写拼写测试"));
}

void TestScreen::selectScope(const QString &scope)
{
    // Reselecting the current tab neither restarts the animation nor re-renders.
    if (scope == m_scope)
        return;
    m_scope = scope;
    // Stopping and restarting from the marker's present geometry lets a second click during a
    // slide continue from where the marker is.
    m_scopeAnimation->stop();
    m_scopeAnimation->setStartValue(m_scopeIndicator->geometry());
    m_scopeAnimation->setEndValue(scopeIndicatorTarget());
    m_scopeAnimation->start();
    // New tab texts can change the strip's layout, and the layout request then retargets the
    // marker through eventFilter.
    render();
}

QRect TestScreen::scopeIndicatorTarget() const
{
    // Tabs and marker share the strip as parent, so a tab's geometry is directly the marker's
    // target. An empty rect comes back if no tab matches.
    for (int i = 0; i < m_tabs.size(); ++i)
        if (kScopes[i] == m_scope)
            return m_tabs[i]->geometry();
    return {};
}

void TestScreen::onModeCard(const ModeCard &mode, const QString &modeName)
{
    // A card with no stored reason falls back to a generic unavailable message.
    if (!mode.enabled) {
        SnackBar::show(this, mode.disabledReason.isEmpty()
                                 ? QStringLiteral("当前词书暂不支持该模式")
                                 : mode.disabledReason);
        return;
    }
    _startTest(modeName);
}

void TestScreen::_startTest(const QString &mode)
{
    // Checked first, because busy also covers a null provider, and the count below dereferences
    // m_app.
    if (busy()) {
        SnackBar::show(this, QStringLiteral("正在加载词库，请稍候..."));
        return;
    }
    if (_getScopeCount(*m_app, m_scope) > 0) {
        // The empty callback only keeps the task running to completion; nothing is done with its
        // result here.
        QCoro::connect(
            _open(StudyRoutes::recitingPage(m_app, mode, m_scope, QStringLiteral("test"))), this,
            [] {});
        return;
    }
    // For an empty scope, the message names the selected scope so the user knows to switch.
    SnackBar::show(this, QStringLiteral("当前【") + _getScopeName(m_scope) +
                             QStringLiteral("】暂无待测词汇，请切换其他范围或明天再来"));
}

QCoro::Task<> TestScreen::_open(Page *page)
{
    // The screen can be destroyed while the page is open; the guard keeps the signal from being
    // emitted on a deleted object.
    QPointer<TestScreen> self(this);
    // The returned flag tells whether the plan reload was started after the page closed, and
    // pageClosed is emitted only then.
    const bool reloading = co_await PlanPageOpener::open(this, m_app, page);
    if (reloading && self)
        emit pageClosed();
}

bool TestScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The zero-delay timer defers the work until the pending layout has been applied, so the tab
    // geometry is current.
    if (watched == m_segments &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        // The tabs moved (once laid out): a sliding marker heads for the
        // tab's new place, a resting one moves there at once.
        QTimer::singleShot(0, this, [this] {
            const QRect target = scopeIndicatorTarget();
            if (m_scopeAnimation->state() == QAbstractAnimation::Running)
                m_scopeAnimation->setEndValue(target);
            else
                m_scopeIndicator->setGeometry(target);
        });
    }
    if (watched == m_modes && event->type() == QEvent::Resize) {
        // At kSideBySideWidth 600, a width of 599 stacks the cards and 600 puts them side by side.
        const auto direction = m_modes->width() >= kSideBySideWidth ? QBoxLayout::LeftToRight
                                                                    : QBoxLayout::TopToBottom;
        // The direction is set only when it changes, so repeated resizes at the same side of the
        // threshold do not force a relayout.
        if (m_modesLayout->direction() != direction)
            m_modesLayout->setDirection(direction);
    }
    // Always passes events on; the filter only watches and never consumes them.
    return QWidget::eventFilter(watched, event);
}
