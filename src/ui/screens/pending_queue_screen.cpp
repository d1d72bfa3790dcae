/*
 * Builds one book's queue page and drives its loading, editing and feedback. A stacked layout
 * holds a spinner, an empty state and a summary card above the list view, and render picks one
 * from m_isLoading and the model's size. Edits from the view (reorder, skip) and from the app-bar
 * buttons (re-pick, add) each run as a coroutine launched through start: the model changes first,
 * the store is written afterwards, and a failed write shows a message and reloads the queue from
 * the store. Each coroutine keeps a QPointer to the screen and stops after an await once the
 * screen is gone.
 */
#include "screens/pending_queue_screen.h"

#include "navigation/navigator.h"
#include "screens/pending_queue_icons.h"
#include "screens/pending_queue_model.h"
#include "screens/pending_queue_view.h"
#include "screens/settings_confirm_dialog.h"
#include "screens/study_routes.h"
#include "services/app_provider.h"
#include "services/db_service.h"
#include "theme/theme.h"
#include "theme/theme_controller.h"
#include "widgets/app_bar.h"
#include "widgets/line_icon.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"
#include "widgets/ui_kit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

// Upper bound on the width of the list column, in logical pixels.
constexpr int kMaxContentWidth = 640;
constexpr int kActionIcon = 22;
constexpr int kEmptyIcon = 72;
// How long the snack bar shows the re-pick success message, in milliseconds.
constexpr int kRepickMessageMs = 4000;

// The tooltip doubles as the accessible name, and strong focus lets keyboard users tab to the
// button.
QToolButton *actionButton(const QString &objectName, const QString &tip)
{
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setIconSize(QSize(kActionIcon, kActionIcon));
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QString errorText(const std::exception &error)
{
    const QString text = QString::fromUtf8(error.what());
    // Never returns an empty string, which the callers rely on: they treat a non-empty failure
    // text as the sign that the write threw.
    return text.isEmpty() ? QStringLiteral("未知错误") : text;
}

} // namespace

PendingQueueScreen::PendingQueueScreen(AppProvider *app, qint64 bookId, QWidget *parent)
    : Page(parent)
    , m_app(app)
    , m_bookId(bookId)
{
    setObjectName(QStringLiteral("pendingQueueScreen"));
    setAccessibleName(QStringLiteral("新词队列"));
    m_model = new PendingQueueModel(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("新词队列"));
    m_repick = actionButton(QStringLiteral("pendingQueueRepick"), QStringLiteral("重新选词"));
    m_add = actionButton(QStringLiteral("pendingQueueAdd"), QStringLiteral("手动添加"));
    // Hidden for an empty queue, it keeps its room so the title stays centred.
    QSizePolicy keepRoom = m_repick->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    m_repick->setSizePolicy(keepRoom);
    bar->addAction(m_repick);
    bar->addAction(m_add);
    layout->addWidget(bar);
    // start runs the coroutine without waiting, so the click handler returns at once.
    connect(m_add, &QToolButton::clicked, this, [this] { start(_addManually()); });
    connect(m_repick, &QToolButton::clicked, this, [this] { start(_confirmRepick()); });

    // The stack shows exactly one of loading, empty or list; render switches between them.
    auto *bodyHolder = new QWidget;
    m_stack = new QStackedLayout(bodyHolder);
    layout->addWidget(bodyHolder, 1);

    m_loading = new QWidget;
    m_loading->setObjectName(QStringLiteral("pendingQueueLoading"));
    auto *loadingLayout = new QVBoxLayout(m_loading);
    loadingLayout->addWidget(new Spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(m_loading);

    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("pendingQueueEmpty"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(32, 32, 32, 32);
    emptyLayout->setSpacing(12);
    emptyLayout->addStretch();
    m_emptyIcon = new QLabel;
    m_emptyIcon->setObjectName(QStringLiteral("pendingQueueEmptyIcon"));
    m_emptyIcon->setAccessibleName(QStringLiteral("空队列"));
    QLabel *emptyTitle = UiKit::label(QStringLiteral("pendingQueueEmptyTitle"),
                                      QStringLiteral("新词队列为空"), UiKit::TextStyle::Title);
    UiKit::setTextStyle(emptyTitle, UiKit::TextStyle::Title, true);
    QLabel *emptyText = UiKit::label(
        QStringLiteral("pendingQueueEmptyText"),
        QStringLiteral(
            "已无可自动补充的未学新词\n被跳过的词明天会重新可选，也可在词书详情页手动加入"),
        UiKit::TextStyle::Caption);
    UiKit::setTextRole(emptyText, UiKit::TextRole::Secondary);
    emptyText->setWordWrap(true);
    for (QLabel *label : {m_emptyIcon, emptyTitle, emptyText}) {
        label->setAlignment(Qt::AlignCenter);
        emptyLayout->addWidget(label);
    }
    emptyLayout->addStretch();
    m_stack->addWidget(m_empty);

    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("pendingQueueList"));
    auto *centring = new QHBoxLayout(m_list);
    centring->setContentsMargins(16, 12, 16, 0);
    // One centred column, no wider than a comfortable reading width.
    auto *columnHolder = new QWidget;
    columnHolder->setMaximumWidth(kMaxContentWidth);
    auto *column = new QVBoxLayout(columnHolder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    centring->addStretch(1);
    // Stretch factors 1:100:1 let the column take nearly all the width until it reaches
    // kMaxContentWidth, after which the side stretches centre it.
    centring->addWidget(columnHolder, 100);
    centring->addStretch(1);

    QFrame *card = UiKit::card(QStringLiteral("pendingQueueSummaryCard"));
    auto *cardLayout = new QHBoxLayout(card);
    cardLayout->setContentsMargins(16, 12, 16, 12);
    cardLayout->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_summaryCount =
        UiKit::label(QStringLiteral("pendingQueueSummaryCount"), {}, UiKit::TextStyle::Title);
    UiKit::setTextStyle(m_summaryCount, UiKit::TextStyle::Title, true);
    m_summaryQuota =
        UiKit::label(QStringLiteral("pendingQueueSummaryQuota"), {}, UiKit::TextStyle::Caption);
    UiKit::setTextRole(m_summaryQuota, UiKit::TextRole::Secondary);
    m_summaryQuota->setWordWrap(true);
    texts->addWidget(m_summaryCount);
    texts->addWidget(m_summaryQuota);
    cardLayout->addLayout(texts, 1);
    m_summaryGrip = new QLabel;
    m_summaryGrip->setObjectName(QStringLiteral("pendingQueueSummaryGrip"));
    m_summaryGrip->setAccessibleName(QStringLiteral("可拖拽排序"));
    cardLayout->addWidget(m_summaryGrip, 0, Qt::AlignVCenter);
    column->addWidget(card);

    m_view = new PendingQueueView;
    m_view->setObjectName(QStringLiteral("pendingQueueView"));
    m_view->setAccessibleName(QStringLiteral("新词队列"));
    m_view->setAccessibleDescription(QStringLiteral(
        "上下拖动调整顺序，向左滑动跳过；Delete 跳过所选单词，Alt+↑/Alt+↓ 移动所选单词"));
    m_view->setModel(m_model);
    column->addWidget(m_view, 1);
    m_stack->addWidget(m_list);

    connect(m_view, &PendingQueueView::reorderRequested, this,
            [this](int oldIndex, int newIndex) { start(_onReorder(oldIndex, newIndex)); });
    connect(m_view, &PendingQueueView::skipRequested, this,
            [this](int row) { start(_skipWord(row)); });
    // Any change in the app provider re-runs render, which recomputes the today limit and the
    // summary.
    if (m_app)
        connect(m_app, &AppProvider::changed, this, &PendingQueueScreen::render);
    // The icons are painted in theme colours, so they are repainted when the theme changes.
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            &PendingQueueScreen::refreshIcons);

    // render runs while m_isLoading is still true, so the spinner stays until _loadQueue finishes.
    refreshIcons();
    render();
    start(_loadQueue());
}

const QList<LocalWord> &PendingQueueScreen::queue() const
{
    return m_model->words();
}

int PendingQueueScreen::_todayLimit() const
{
    if (!m_app)
        return 0;
    // The daily limit minus what was learned today, clamped at zero: a limit of 10 with 12 learned
    // gives 0, not -2.
    return std::max(0, m_app->dailyNewWordsLimit() - m_app->todayLearnedNewCount());
}

void PendingQueueScreen::start(QCoro::Task<> task)
{
    // The task is handed to QCoro with the screen as context and an empty continuation, so nobody
    // awaits its result.
    QCoro::connect(std::move(task), this, [] {});
}

void PendingQueueScreen::refreshIcons()
{
    const ColorRoles &roles = Theme::current();
    // The painted pixmaps use the screen's current device pixel ratio to stay sharp; the re-pick
    // icon comes from LineIcon, which takes no ratio.
    const qreal ratio = devicePixelRatioF();
    m_add->setIcon(QIcon(PendingQueueIcons::pixmap(PendingQueueIcons::Kind::Add, kActionIcon,
                                                   roles.onAppBar, ratio)));
    m_repick->setIcon(LineIcon::icon(LineIcon::Kind::Refresh, kActionIcon, roles.onAppBar));
    m_emptyIcon->setPixmap(PendingQueueIcons::pixmap(PendingQueueIcons::Kind::EmptyQueue,
                                                     kEmptyIcon, roles.onSurfaceVariant, ratio));
    m_summaryGrip->setPixmap(
        PendingQueueIcons::pixmap(PendingQueueIcons::Kind::DragHandle, 28, roles.primary, ratio));
    // The view's cards also use theme colours, so its viewport is repainted.
    m_view->viewport()->update();
}

void PendingQueueScreen::render()
{
    const int todayLimit = _todayLimit();
    // The limit is pushed into the model on every render, before the early returns, so the today
    // marks stay current even while the list is not shown.
    m_model->setTodayLimit(todayLimit);
    const int count = int(m_model->words().size());
    // Hidden while loading and for an empty queue; its size policy keeps its space in the bar.
    m_repick->setVisible(!m_isLoading && count > 0);
    if (m_isLoading) {
        m_stack->setCurrentWidget(m_loading);
        return;
    }
    if (count == 0) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    const int limit = m_app ? m_app->dailyNewWordsLimit() : 0;
    // Ceiling division: 25 words at 10 a day gives (25 + 9) / 10 = 3 days. A limit below 1 shows 0
    // days instead of dividing by zero.
    const int days = limit < 1 ? 0 : (count + limit - 1) / limit;
    m_summaryCount->setText(QStringLiteral("队列共 ") + QString::number(count) +
                            QStringLiteral(" 词 · 约 ") + QString::number(days) +
                            QStringLiteral(" 天储备"));
    m_summaryQuota->setText(todayLimit < 1
                                ? QStringLiteral("今日新词配额已用完")
                                : QStringLiteral("今日将学前 ") + QString::number(todayLimit) +
                                      QStringLiteral(" 个（拖拽可调整顺序）"));
    m_stack->setCurrentWidget(m_list);
}

QCoro::Task<> PendingQueueScreen::_loadQueue()
{
    // The screen can be destroyed while the database call is pending; self is then null and no
    // member may be touched after the await.
    QPointer<PendingQueueScreen> self(this);
    QList<LocalWord> queue;
    bool failed = false;
    try {
        queue = co_await DbService::instance().getPendingQueue(m_bookId);
    } catch (const std::exception &) {
        // The list stays as it was (empty on the first load); there is no
        // error view for it.
        failed = true;
    }
    if (!self)
        co_return;
    if (!failed) {
        // Keyboard users keep their place on the same word.
        const QModelIndex current = m_view->currentIndex();
        const qint64 currentId =
            current.isValid() ? current.data(PendingQueueModel::WordIdRole).toLongLong() : -1;
        m_model->setWords(std::move(queue));
        // When the word is no longer in the queue, rowOf returns -1 and no current index is set.
        const int row = m_model->rowOf(currentId);
        if (row >= 0)
            m_view->setCurrentIndex(m_model->index(row));
    }
    // Cleared after a failed load too, so the screen leaves the spinner and shows whatever the
    // model holds.
    m_isLoading = false;
    render();
    // Emitted after every load, whether or not it failed.
    emit queueLoaded();
}

QCoro::Task<> PendingQueueScreen::_restoreAfterFailedWrite(QString message)
{
    QPointer<PendingQueueScreen> self(this);
    // The message appears before the reload starts, so the learner sees it even if the reload is
    // slow.
    SnackBar::show(this, message);
    // The reload replaces the change already made on screen with the store's copy; self is checked
    // again because the screen may be gone after it.
    co_await _loadQueue();
    if (self)
        emit writeFinished(false);
}

QCoro::Task<> PendingQueueScreen::_onReorder(int oldIndex, int newIndex)
{
    const int count = int(m_model->words().size());
    // newIndex may equal count, the gap after the last row.
    if (oldIndex < 0 || oldIndex >= count || newIndex < 0 || newIndex > count)
        co_return;
    // The gap index counts the moved word itself when it lies below it.
    if (oldIndex < newIndex)
        newIndex -= 1;
    // E.g. dragging row 0 into gap 3 becomes move(0, 2). move refuses a no-op or an out-of-range
    // index, and then nothing is written.
    if (!m_model->move(oldIndex, newIndex))
        co_return;
    QPointer<PendingQueueScreen> self(this);
    QString failure;
    try {
        // The whole new order, read from the model after the move, is sent to the store.
        co_await DbService::instance().reorderPendingQueue(m_bookId, m_model->wordIds());
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        QString message = QStringLiteral("新顺序未能保存：") + failure;
        co_await _restoreAfterFailedWrite(std::move(message));
        co_return;
    }
    // Only a successful write reports true; the failure path reports false through
    // _restoreAfterFailedWrite.
    emit writeFinished(true);
}

QCoro::Task<> PendingQueueScreen::_skipWord(int row)
{
    // The word leaves the model before the write, and render runs at once so the summary count and
    // the empty state update immediately.
    const std::optional<LocalWord> word = m_model->takeAt(row);
    if (!word)
        co_return;
    render();
    QPointer<PendingQueueScreen> self(this);
    QString failure;
    try {
        QList<qint64> ids;
        // The taken word is held by value in the optional, so its text is still there for the
        // messages after the write.
        ids.append(word->id);
        co_await DbService::instance().removeFromPendingQueue(m_bookId, std::move(ids));
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        // The reload after this message brings the skipped word back from the store.
        QString message =
            QStringLiteral("未能跳过「") + word->word + QStringLiteral("」：") + failure;
        co_await _restoreAfterFailedWrite(std::move(message));
        co_return;
    }
    SnackBar::show(this, QStringLiteral("已跳过「") + word->word +
                             QStringLiteral("」（今日不再自动选入，明天可恢复）"));
    emit writeFinished(true);
}

QCoro::Task<> PendingQueueScreen::_confirmRepick()
{
    // Without a navigator to show the dialog, or an app provider to clear through, nothing
    // happens.
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !m_app)
        co_return;
    QPointer<PendingQueueScreen> self(this);
    // The count in the dialog is the queue size at the moment of asking.
    const QString body =
        QStringLiteral("确定重新选词吗？\n当前队列中的 ") +
        QString::number(m_model->words().size()) +
        QStringLiteral(" 个词将被暂时跳过（今日不再选入），系统会从未学新词中"
                       "重新选入一批词填充队列。\n被跳过的词明天仍可被自动选入学习。");
    auto *dialog =
        new SettingsConfirmDialog(QStringLiteral("pendingQueueRepickDialog"),
                                  QStringLiteral("重新选词"), body, QStringLiteral("清空"));
    const QVariant answer = co_await navigator->showDialog(dialog);
    // Only an explicit true goes on; a dismissed dialog or any non-bool answer cancels.
    if (!self || answer.typeId() != QMetaType::Bool || !answer.toBool())
        co_return;
    QString failure;
    try {
        co_await m_app->clearPendingQueue();
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        // The store rolled the clearing back; show the queue it still holds.
        SnackBar::show(this, QStringLiteral("重新选词失败：") + failure);
        co_await _loadQueue();
        co_return;
    }
    // On success the reload fetches the newly filled queue from the store.
    co_await _loadQueue();
    // _loadQueue returns normally even when the screen died during it, so self is checked again
    // before the message.
    if (!self)
        co_return;
    SnackBar::show(this, QStringLiteral("已重新选词填充"), kRepickMessageMs);
}

QCoro::Task<> PendingQueueScreen::_addManually()
{
    Navigator *navigator = Navigator::of(this);
    // The detail page needs the current book, so nothing opens without one.
    if (!navigator || !m_app || !m_app->currentBook())
        co_return;
    QPointer<PendingQueueScreen> self(this);
    const QVariant result =
        co_await navigator->push(StudyRoutes::bookDetailPage(m_app, *m_app->currentBook(), true));
    if (!self)
        co_return;
    // Only a bool true result from the pushed page triggers a reload; any other result leaves the
    // list as it is.
    if (result.typeId() == QMetaType::Bool && result.toBool())
        co_await _loadQueue();
}
