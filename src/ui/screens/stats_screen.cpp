/*
 * Shows study statistics in a two-page QStackedLayout. A spinner page shows until the first load
 * ends, then a scrolling column of total cards, a heatmap, a trend chart and a daily log list.
 * startLoad() runs _loadStats() in the background, which syncs with the server when signed in,
 * reads logs and heatmap data from DbService and calls render(); render() rebuilds every data
 * widget from m_logs and m_heatmap. Loads never overlap: a request during a running load sets
 * m_loadAgain, and the running loop goes round once more. AppProvider notifications reload only
 * when today's learned count changes, and theme changes recolour the accent icons.
 */
#include "screens/stats_screen.h"

#include "services/app_provider.h"
#include "services/db_service.h"
#include "theme/heatmap_scale.h"
#include "theme/theme.h"
#include "theme/theme_controller.h"
#include "utils/background_task.h"
#include "utils/log.h"
#include "widgets/activity_heatmap.h"
#include "widgets/app_bar.h"
#include "widgets/heatmap_legend.h"
#include "widgets/spinner.h"
#include "widgets/study_log_delegate.h"
#include "widgets/trend_bar_chart.h"
#include "widgets/ui_kit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <exception>
#include <optional>

namespace {

// Stored as an int property on each summary icon and read back by applyAccents() to pick its
// colour.
enum Accent { TimeAccent, WordsAccent, DaysAccent };

constexpr int kMaxContentWidth = 760;
// The upper bound on bars in the trend chart; fewer logs give fewer bars.
constexpr int kTrendDays = 7;

QLabel *sectionHeader(const QString &objectName, const QString &text)
{
    QLabel *header = UiKit::label(objectName, text, UiKit::TextStyle::Body);
    UiKit::setTextStyle(header, UiKit::TextStyle::Body, true);
    header->setContentsMargins(4, 8, 0, 0);
    return header;
}

} // namespace

StatsScreen::StatsScreen(AppProvider *app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("statsScreen"));
    setAccessibleName(QStringLiteral("记忆统计与成就"));
    // Widget 0 is the loading page and m_content the second page; render() picks one by
    // m_isLoading.
    m_stack = new QStackedLayout(this);

    // The first load: a spinner and nothing else.
    auto *loading = new QWidget;
    loading->setObjectName(QStringLiteral("statsLoading"));
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *spinner = new Spinner;
    spinner->setObjectName(QStringLiteral("statsSpinner"));
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(loading);

    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("statsContent"));
    auto *contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("记忆统计与成就"), false);
    // The refresh button calls startLoad() directly, so a click during a load only asks the
    // running load to repeat.
    m_refresh = new QToolButton;
    m_refresh->setObjectName(QStringLiteral("statsRefresh"));
    m_refresh->setText(QStringLiteral("↻"));
    m_refresh->setAccessibleName(QStringLiteral("刷新"));
    m_refresh->setToolTip(QStringLiteral("刷新"));
    bar->addAction(m_refresh);
    contentLayout->addWidget(bar);
    connect(m_refresh, &QToolButton::clicked, this, &StatsScreen::startLoad);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("statsScroll"));
    // A tab stop of its own, so the keyboard can scroll the page.
    m_scroll->setAccessibleName(QStringLiteral("记忆统计与成就"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("statsPage"));
    auto *centring = new QHBoxLayout(page);
    centring->setContentsMargins(16, 12, 16, 24);
    auto *column = new QWidget;
    column->setMaximumWidth(kMaxContentWidth);
    auto *body = new QVBoxLayout(column);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(12);
    centring->addStretch();
    // The column has stretch 100 against two stretches of 0, so it takes the spare width up to
    // kMaxContentWidth, and the stretches share what is left, centring it.
    centring->addWidget(column, 100);
    centring->addStretch();
    m_scroll->setWidget(page);
    // The viewport and the page do not paint a background, so the screen's own background shows
    // behind the cards.
    m_scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    contentLayout->addWidget(m_scroll, 1);

    // The error label is shown only when the first load fails; it is hidden again after any
    // successful load.
    m_loadError = UiKit::label(QStringLiteral("statsLoadError"));
    UiKit::setTextRole(m_loadError, UiKit::TextRole::Error);
    m_loadError->setWordWrap(true);
    m_loadError->hide();
    body->addWidget(m_loadError);

    // Totals.
    auto *cards = new QHBoxLayout;
    cards->setSpacing(12);
    cards->addWidget(summaryCard(QStringLiteral("statsTimeCard"), QStringLiteral("◷"),
                                 QStringLiteral("近15天用时"), &m_totalTime, TimeAccent));
    cards->addWidget(summaryCard(QStringLiteral("statsNewWordsCard"), QStringLiteral("✔"),
                                 QStringLiteral("近15天新词"), &m_totalNewWords, WordsAccent));
    body->addLayout(cards);
    body->addWidget(summaryCard(QStringLiteral("statsDaysCard"), QStringLiteral("▦"),
                                QStringLiteral("打卡天数"), &m_dayCount, DaysAccent));

    // Heatmap.
    body->addWidget(sectionHeader(QStringLiteral("statsHeatmapHeader"),
                                  QStringLiteral("学习贡献热力图 (近30天)")));
    m_heatmapCard = UiKit::card(QStringLiteral("statsHeatmapCard"));
    auto *heatmapLayout = new QVBoxLayout(m_heatmapCard);
    heatmapLayout->setContentsMargins(16, 14, 16, 16);
    heatmapLayout->setSpacing(12);
    auto *legendRow = new QHBoxLayout;
    legendRow->setSpacing(4);
    QLabel *distribution = UiKit::label(QStringLiteral("statsHeatmapCaption"),
                                        QStringLiteral("累计热度分布"), UiKit::TextStyle::Caption);
    UiKit::setTextRole(distribution, UiKit::TextRole::Secondary);
    QLabel *less = UiKit::label(QStringLiteral("statsLegendLess"), QStringLiteral("少 "),
                                UiKit::TextStyle::Caption);
    QLabel *more = UiKit::label(QStringLiteral("statsLegendMore"), QStringLiteral(" 多"),
                                UiKit::TextStyle::Caption);
    UiKit::setTextRole(less, UiKit::TextRole::Secondary);
    UiKit::setTextRole(more, UiKit::TextRole::Secondary);
    legendRow->addWidget(distribution);
    legendRow->addStretch();
    legendRow->addWidget(less);
    legendRow->addWidget(new HeatmapLegend);
    legendRow->addWidget(more);
    heatmapLayout->addLayout(legendRow);
    m_heatmapView = new ActivityHeatmap;
    heatmapLayout->addWidget(m_heatmapView);
    body->addWidget(m_heatmapCard);

    // Trend of the newest seven logged days.
    m_trendHeader =
        sectionHeader(QStringLiteral("statsTrendHeader"), QStringLiteral("近七天背词趋势"));
    body->addWidget(m_trendHeader);
    m_trendCard = UiKit::card(QStringLiteral("statsTrendCard"));
    auto *trendLayout = new QVBoxLayout(m_trendCard);
    trendLayout->setContentsMargins(12, 8, 12, 8);
    m_trend = new TrendBarChart;
    trendLayout->addWidget(m_trend);
    body->addWidget(m_trendCard);

    // Daily logs.
    body->addWidget(
        sectionHeader(QStringLiteral("statsLogsHeader"), QStringLiteral("每日打卡日志")));
    m_logsEmpty = new QWidget;
    m_logsEmpty->setObjectName(QStringLiteral("statsLogsEmpty"));
    auto *emptyLayout = new QVBoxLayout(m_logsEmpty);
    emptyLayout->setContentsMargins(0, 24, 0, 24);
    emptyLayout->setSpacing(8);
    QLabel *emptyIcon = UiKit::label(QStringLiteral("statsLogsEmptyIcon"), QStringLiteral("▁▃▅"),
                                     UiKit::TextStyle::Display);
    UiKit::setTextRole(emptyIcon, UiKit::TextRole::Secondary);
    QLabel *emptyTitle = UiKit::label(QStringLiteral("statsLogsEmptyTitle"),
                                      QStringLiteral("暂无背词数据记录"), UiKit::TextStyle::Title);
    QLabel *emptyText = UiKit::label(QStringLiteral("statsLogsEmptyText"),
                                     QStringLiteral("背词结束后，将在此生成统计日志图表"),
                                     UiKit::TextStyle::Caption);
    UiKit::setTextRole(emptyText, UiKit::TextRole::Secondary);
    for (QLabel *label : {emptyIcon, emptyTitle, emptyText}) {
        label->setAlignment(Qt::AlignCenter);
        emptyLayout->addWidget(label);
    }
    body->addWidget(m_logsEmpty);

    // The model is parented to the screen, and renderLogs() clears and refills it on each render.
    m_logModel = new QStandardItemModel(this);
    m_logList = new QListView;
    m_logList->setObjectName(QStringLiteral("statsLogList"));
    m_logList->setAccessibleName(QStringLiteral("每日打卡日志"));
    m_logList->setProperty("card", true);
    m_logList->setModel(m_logModel);
    m_logList->setItemDelegate(new StudyLogDelegate(m_logList));
    // Uniform item sizes match the delegate's single row height, which renderLogs() also uses to
    // size the list.
    m_logList->setUniformItemSizes(true);
    m_logList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_logList->setSelectionMode(QAbstractItemView::SingleSelection);
    // The page scrolls, not the list: it is always as tall as its tiles.
    m_logList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_logList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The vertical policy is Fixed because renderLogs() sets the exact height.
    m_logList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_logList->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                // Keyboard moves through the tiles keep the current one in view.
                const QRect tile = m_logList->visualRect(current);
                // Maps the tile's centre from list coordinates into the scrolled page, then keeps
                // a margin of one tile height around that point in view, so the whole tile is
                // visible.
                const QPoint centre = m_logList->mapTo(m_scroll->widget(), tile.center());
                m_scroll->ensureVisible(centre.x(), centre.y(), 0, tile.height());
            });
    body->addWidget(m_logList);
    body->addStretch();
    m_stack->addWidget(m_content);

    // The accents are coloured once now and again on every theme change.
    applyAccents();
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            &StatsScreen::applyAccents);

    // The load that creating the screen starts is also the one its first
    // look at today's counts would ask for. It starts once the constructor
    // has returned: its synchronisation notifies at once, and whoever is
    // building this screen (the shell, inside the home's reaction to an
    // earlier notification) must not be re-entered half-built.
    if (m_app) {
        connect(m_app, &AppProvider::changed, this, &StatsScreen::onAppChanged);
        // The baseline for onAppChanged(): today's new plus review count at creation, so only a
        // later change triggers a reload.
        m_lastSeenTodayCount = m_app->todayLearnedNewCount() + m_app->todayLearnedReviewCount();
    }
    QTimer::singleShot(0, this, &StatsScreen::startLoad);
}

// The value label is created through the out-parameter, which sets the caller's member such as
// m_totalTime. The icon is added to m_accentIcons so applyAccents() can recolour it.
QFrame *StatsScreen::summaryCard(const QString &objectName, const QString &icon,
                                 const QString &title, QLabel **value, int accent)
{
    QFrame *card = UiKit::card(objectName);
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(12);
    QLabel *mark =
        UiKit::label(objectName + QStringLiteral("Icon"), icon, UiKit::TextStyle::Headline);
    mark->setProperty("accent", accent);
    mark->setAccessibleName(title);
    m_accentIcons.append(mark);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *caption =
        UiKit::label(objectName + QStringLiteral("Title"), title, UiKit::TextStyle::Caption);
    UiKit::setTextRole(caption, UiKit::TextRole::Secondary);
    *value = UiKit::label(objectName + QStringLiteral("Value"), {}, UiKit::TextStyle::Title);
    UiKit::setTextStyle(*value, UiKit::TextStyle::Title, true);
    (*value)->setAccessibleName(title);
    texts->addWidget(caption);
    texts->addWidget(*value);
    layout->addWidget(mark, 0, Qt::AlignVCenter);
    layout->addLayout(texts, 1);
    return card;
}

void StatsScreen::applyAccents()
{
    const ThemeBrightness brightness = Theme::current().brightness;
    for (QLabel *mark : std::as_const(m_accentIcons)) {
        QColor colour;
        // Any accent other than TimeAccent or WordsAccent, DaysAccent included, falls through to
        // the default colour.
        switch (mark->property("accent").toInt()) {
        case TimeAccent:
            colour = HeatmapScale::timeAccent(brightness);
            break;
        case WordsAccent:
            colour = HeatmapScale::wordsAccent(brightness);
            break;
        default:
            colour = HeatmapScale::daysAccent(brightness);
            break;
        }
        // The colour goes into a per-label style sheet, so a theme change only needs this loop to
        // run again.
        mark->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    }
    // The log list's viewport is repainted too, so its delegate draws again after a theme change.
    m_logList->viewport()->update();
}

// Worked values: 45 gives "45秒"; 125 gives 2 minutes and "2分5秒"; 3725 gives 62 minutes and
// "1小时2分", dropping the seconds. A negative input takes the first branch.
QString StatsScreen::_formatDuration(int seconds)
{
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral("秒");
    const int minutes = seconds / 60;
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral("分") + QString::number(seconds % 60) +
               QStringLiteral("秒");
    return QString::number(minutes / 60) + QStringLiteral("小时") + QString::number(minutes % 60) +
           QStringLiteral("分");
}

QString StatsScreen::_heatmapToolTip(const DailyStudyActivity &day)
{
    // The tooltip shows the date, the sum of new and review words, and the formatted study time.
    return day.date + QStringLiteral("\n已学: ") +
           QString::number(day.newWordsCount + day.reviewWordsCount) +
           QStringLiteral("词  用时: ") + _formatDuration(day.studyDurationSeconds);
}

void StatsScreen::onAppChanged()
{
    if (!m_app)
        return;
    const int sum = m_app->todayLearnedNewCount() + m_app->todayLearnedReviewCount();
    // Notifications that leave today's sum unchanged, such as other settings changes, do not
    // reload.
    if (sum == m_lastSeenTodayCount)
        return;
    m_lastSeenTodayCount = sum;
    // After the notification has reached every observer, not inside it.
    QTimer::singleShot(0, this, &StatsScreen::startLoad);
}

void StatsScreen::startLoad()
{
    runInBackground(_loadStats(), this, QStringLiteral("[Stats] "));
}

QCoro::Task<> StatsScreen::_loadStats()
{
    // A call during a running load only asks it to run again; the running loop picks up the
    // request at its while test.
    if (m_loadRunning) {
        m_loadAgain = true;
        co_return;
    }
    // m_loadRunning spans the whole loop, including every await inside it.
    m_loadRunning = true;
    QPointer<StatsScreen> self(this);
    do {
        m_loadAgain = false;
        QPointer<AppProvider> app = m_app;
        if (app && !app->isLocalMode()) {
            try {
                co_await app->syncWithServer();
            } catch (const std::exception &error) {
                // A failed sync is logged, and the local database is read anyway.
                logLine(QStringLiteral("[Stats] 同步失败，使用本地数据: ") +
                        QString::fromUtf8(error.what()));
            }
            // If the screen was destroyed during the await, the coroutine stops without touching
            // any member.
            if (!self)
                co_return;
        }
        QList<DailyStudyLog> logs;
        QList<DailyStudyActivity> heatmap;
        std::optional<QString> failure;
        try {
            // Both reads share one failure: if the heatmap read throws, the logs already read are
            // discarded too.
            logs = co_await DbService::instance().getStudyLogs();
            heatmap = co_await DbService::instance().getStudyHeatmapData();
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!self)
            co_return;
        if (failure) {
            // Later failures keep what is on screen; a first load that fails
            // must not leave the learner behind a spinner without a way to
            // try again.
            if (m_isLoading) {
                m_isLoading = false;
                m_loadError->setText(QStringLiteral("统计数据读取失败：") + *failure);
                m_loadError->show();
                render();
            }
            // In a do-while loop, continue jumps to the while test, so a pending m_loadAgain
            // retries at once and otherwise the loop ends.
            continue;
        }
        // On success the data is replaced whole, the error is hidden, and the screen leaves the
        // spinner for good.
        m_logs = std::move(logs);
        m_heatmap = std::move(heatmap);
        m_isLoading = false;
        m_loadError->hide();
        render();
        // statsLoaded is emitted after render(), so receivers see the updated widgets.
        emit statsLoaded();
    } while (m_loadAgain);
    m_loadRunning = false;
}

void StatsScreen::render()
{
    m_stack->setCurrentWidget(m_isLoading ? m_stack->widget(0) : m_content);

    qint64 seconds = 0;
    qint64 newWords = 0;
    // The totals add up every log held, in qint64; the duration is clamped to INT_MAX before it is
    // passed to _formatDuration().
    for (const DailyStudyLog &log : std::as_const(m_logs)) {
        seconds += log.studyDurationSeconds;
        newWords += log.newWordsCount;
    }
    m_totalTime->setText(_formatDuration(int(std::min<qint64>(seconds, INT_MAX))));
    m_totalNewWords->setText(QString::number(newWords) + QStringLiteral(" 个"));
    m_dayCount->setText(QString::number(m_logs.size()) + QStringLiteral(" 天"));

    QList<ActivityHeatmap::Tile> tiles;
    tiles.reserve(m_heatmap.size());
    for (const DailyStudyActivity &day : std::as_const(m_heatmap))
        tiles.append({day.newWordsCount + day.reviewWordsCount, _heatmapToolTip(day)});
    m_heatmapView->setTiles(std::move(tiles));
    // With no heatmap data the whole card, legend included, is hidden.
    m_heatmapCard->setVisible(!m_heatmap.isEmpty());

    QList<TrendBarChart::Bar> bars;
    // Takes the first kTrendDays logs in reverse. With 10 logs, i runs from 6 down to 0, so bars
    // run from m_logs[6] to m_logs[0]; with 3 logs it runs from 2 down to 0.
    for (int i = int(std::min<qsizetype>(kTrendDays, m_logs.size())) - 1; i >= 0; --i) {
        const DailyStudyLog &log = m_logs[i];
        // The bar label is the text after the last '-' of the date, so a year-month-day date gives
        // its day. A date with no '-' gives the whole string, since lastIndexOf returns -1 and
        // mid(0) returns everything.
        bars.append({log.date.mid(log.date.lastIndexOf(QLatin1Char('-')) + 1),
                     log.newWordsCount + log.reviewWordsCount});
    }
    m_trend->setBars(std::move(bars));
    m_trendHeader->setVisible(!m_logs.isEmpty());
    m_trendCard->setVisible(!m_logs.isEmpty());

    renderLogs();
}

void StatsScreen::renderLogs()
{
    // The model is rebuilt from scratch on every render, so rows never go stale.
    m_logModel->clear();
    m_logsEmpty->setVisible(m_logs.isEmpty());
    m_logList->setVisible(!m_logs.isEmpty());
    for (const DailyStudyLog &log : std::as_const(m_logs)) {
        const QString subtitle = QStringLiteral("新词：") + QString::number(log.newWordsCount) +
                                 QStringLiteral("  复习：") + QString::number(log.reviewWordsCount);
        const QString duration = _formatDuration(log.studyDurationSeconds);
        const QString total = QStringLiteral("共 ") +
                              QString::number(log.newWordsCount + log.reviewWordsCount) +
                              QStringLiteral(" 词");
        // The display text joins every part with commas, giving the whole row as one plain string,
        // while the roles carry the separate parts the delegate draws.
        auto *item =
            new QStandardItem(log.date + QStringLiteral("，") + subtitle + QStringLiteral("，") +
                              duration + QStringLiteral("，") + total);
        item->setData(log.date, StudyLogDelegate::TitleRole);
        item->setData(subtitle, StudyLogDelegate::SubtitleRole);
        item->setData(duration, StudyLogDelegate::DurationRole);
        item->setData(total, StudyLogDelegate::TotalRole);
        item->setEditable(false);
        m_logModel->appendRow(item);
    }
    // The height is the number of rows times the delegate's row height, plus the frame on both
    // sides. For example, 5 logs at 56 px with a 1 px frame give 5 × 56 + 2 = 282. With no logs
    // the list is hidden.
    const int frame = 2 * m_logList->frameWidth();
    m_logList->setFixedHeight(int(m_logs.size()) * StudyLogDelegate::rowHeight(m_logList->font()) +
                              frame);
}
