// The statistics tab through its real widgets offscreen: totals, heatmap
// colours and tooltips, trend bars, the log tiles, and when it reloads.
#include "screens/stats_screen.h"
#include "services/app_provider.h"
#include "services/db_service.h"
#include "support/app_provider_test_access.h"
#include "support/await_task.h"
#include "support/log_capture.h"
#include "support/reference_server.h"
#include "support/study_seed.h"
#include "support/sync_devices.h"
#include "support/test_app.h"
#include "support/test_profile.h"
#include "theme/heatmap_scale.h"
#include "theme/theme.h"
#include "utils/background_task.h"
#include "utils/clock.h"
#include "widgets/activity_heatmap.h"
#include "widgets/study_log_delegate.h"
#include "widgets/trend_bar_chart.h"

#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <memory>

using namespace StudySeed;

namespace {

// Book id shared by the local-mode test and by both devices of the signed-in test.
constexpr qint64 kBook = 1;

// Writes one study_logs row as date, new words, reviews and seconds. OR REPLACE lets a second call
// for the same day overwrite the row instead of failing on the date key. The values are
// positional, so their order has to follow the table's columns.
void putLog(const QString &day, int newWords, int reviews, int seconds)
{
    onDb([=](SQLite::Database &db) {
        SQLite::Statement insert(db, "INSERT OR REPLACE INTO study_logs VALUES (?, ?, ?, ?)");
        insert.bind(1, day.toStdString());
        insert.bind(2, newWords);
        insert.bind(3, reviews);
        insert.bind(4, seconds);
        insert.exec();
    });
}

// Builds a day in 2025, the year of the test clock, with month and day padded to two digits:
// dayOf(3, 5) gives "2025-03-05", the form the tests compare against the screen's titles and
// tooltips.
QString dayOf(int month, int day)
{
    return QStringLiteral("2025-%1-%2")
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}

// Looks a widget up by object name. A missing one records a non-fatal failure naming it and comes
// back null.
template <typename T> T *child(QWidget *root, const char *name)
{
    T *found = root->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Gives an empty string when the label is missing, so the comparison fails instead of
// dereferencing null.
QString textOf(QWidget *root, const char *name)
{
    QLabel *label = child<QLabel>(root, name);
    return label ? label->text() : QString();
}

// Fixture for tests that open the screen on the app of a fresh profile.
class StatsScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Today is 30 March: the heatmap runs from 1 March.
        Clock::setNowForTests(local(2025, 3, 30, 10, 0));
    }

    // The screen goes first. The test then waits up to ten seconds for every background task to
    // finish, so none is still running when the fixture's app and profile members are destroyed
    // after this.
    void TearDown() override
    {
        screen.reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return runningBackgroundTasks() == 0; }, 10000));
    }

    // The screen shown, with its first load finished.
    StatsScreen &open(AppProvider &state)
    {
        screen = std::make_unique<StatsScreen>(&state);
        screen->resize(800, 1200);
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        // isLoading turning false marks the end of the first load. The events processed after it
        // let the widgets take up the loaded values before the caller reads them.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !screen->isLoading(); }, 10000));
        QCoreApplication::processEvents();
        return *screen;
    }
    // Opens on the fixture's own app.
    StatsScreen &open() { return open(app); }

    TestProfile profile;
    TestApp app;
    std::unique_ptr<StatsScreen> screen;
};

} // namespace

// Below a minute only seconds show, below an hour minutes and seconds, and from an hour on hours
// and minutes with the seconds dropped. For example, 3725 is 1 h 2 min 5 s and reads "1小时2分".
// Hours do not wrap at a day, so 90061 gives 25 hours.
TEST(StatsFormatting, DurationTexts)
{
    const std::pair<int, const char *> cases[] = {
        {0, "0秒"},         {59, "59秒"},       {60, "1分0秒"},     {61, "1分1秒"},
        {3599, "59分59秒"}, {3600, "1小时0分"}, {3725, "1小时2分"}, {90061, "25小时1分"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(StatsScreen::_formatDuration(seconds), QString::fromUtf8(text)) << seconds;
}

// Each pair sits on one side of a step: up to 0 is grey, and 1–10, 11–25, 26–50 and above 50 take
// the four teal shades. The dark theme only swaps the empty grey, -3 included; active days keep
// the light colours.
TEST(StatsFormatting, HeatmapScaleSteps)
{
    const QColor grey200(0xEE, 0xEE, 0xEE), grey800(0x42, 0x42, 0x42);
    const QColor teal200(0x80, 0xCB, 0xC4), teal400(0x26, 0xA6, 0x9A);
    const QColor teal600(0x00, 0x89, 0x7B), teal800(0x00, 0x69, 0x5C);
    const std::pair<int, QColor> cases[] = {
        {-3, grey200}, {0, grey200},  {1, teal200},  {10, teal200}, {11, teal400},
        {25, teal400}, {26, teal600}, {50, teal600}, {51, teal800}, {5000, teal800},
    };
    for (const auto &[count, colour] : cases) {
        EXPECT_EQ(HeatmapScale::colorFor(count, ThemeBrightness::Light), colour) << count;
        const QColor dark = count <= 0 ? grey800 : colour;
        EXPECT_EQ(HeatmapScale::colorFor(count, ThemeBrightness::Dark), dark) << count;
    }
}

// Heights scale to 120 pixels at the maximum and never drop below 10. So 10 of 30 gives 40, 15 of
// 20 gives 90, 1 of 30 would give 4 and is raised to 10, and a zero maximum yields 10 as well.
TEST(StatsFormatting, BarHeights)
{
    struct Case
    {
        int total, max, height;
    };
    const Case cases[] = {
        {30, 30, 120}, {10, 30, 40}, {1, 30, 10}, {0, 1, 10}, {0, 0, 10}, {15, 20, 90},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrendBarChart::barHeightFor(c.total, c.max), c.height) << c.total << "/" << c.max;
}

// With no rows the cards show zero and the trend card and its header are hidden. The empty-state
// label replaces the list, and all 30 days from 1 to 30 March are grey.
TEST_F(StatsScreenTest, NoLogsShowsZerosThirtyGreyTilesAndTheEmptyState)
{
    StatsScreen &s = open();
    EXPECT_EQ(textOf(&s, "statsTimeCardValue"), QStringLiteral("0秒"));
    EXPECT_EQ(textOf(&s, "statsNewWordsCardValue"), QStringLiteral("0 个"));
    EXPECT_EQ(textOf(&s, "statsDaysCardValue"), QStringLiteral("0 天"));
    EXPECT_FALSE(child<QWidget>(&s, "statsTrendCard")->isVisible());
    EXPECT_FALSE(child<QWidget>(&s, "statsTrendHeader")->isVisible());
    EXPECT_TRUE(child<QWidget>(&s, "statsLogsEmpty")->isVisible());
    EXPECT_FALSE(child<QWidget>(&s, "statsLogList")->isVisible());
    auto *heatmap = child<ActivityHeatmap>(&s, "activityHeatmap");
    ASSERT_EQ(heatmap->tileCount(), 30);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(heatmap->tileColor(i), QColor(0xEE, 0xEE, 0xEE)) << i;
}

TEST_F(StatsScreenTest, CardsAndLogTilesSumEveryStoredDay)
{
    // Time totals 3725 + 59 + 61 = 3845 seconds, shown as 1 h 4 min; new words total 12 + 5 + 3 =
    // 20. The days card counts all three rows, the one from January included.
    putLog(dayOf(3, 30), 12, 8, 3725);
    putLog(dayOf(3, 28), 5, 0, 59);
    putLog(dayOf(1, 2), 3, 40, 61); // older than the heatmap, still a logged day
    StatsScreen &s = open();

    EXPECT_EQ(textOf(&s, "statsTimeCardValue"), QStringLiteral("1小时4分"));
    EXPECT_EQ(textOf(&s, "statsNewWordsCardValue"), QStringLiteral("20 个"));
    EXPECT_EQ(textOf(&s, "statsDaysCardValue"), QStringLiteral("3 天"));
    EXPECT_FALSE(child<QWidget>(&s, "statsLogsEmpty")->isVisible());

    // Tiles come newest first, and each tile's total adds new words and reviews: 3 + 40 gives 43
    // for 2 January.
    auto *list = child<QListView>(&s, "statsLogList");
    ASSERT_TRUE(list->isVisible());
    const QAbstractItemModel *model = list->model();
    ASSERT_EQ(model->rowCount(), 3);
    struct Tile
    {
        QString title, subtitle, duration, total;
    };
    const Tile expected[] = {
        {dayOf(3, 30), QStringLiteral("新词：12  复习：8"), QStringLiteral("1小时2分"),
         QStringLiteral("共 20 词")},
        {dayOf(3, 28), QStringLiteral("新词：5  复习：0"), QStringLiteral("59秒"),
         QStringLiteral("共 5 词")},
        {dayOf(1, 2), QStringLiteral("新词：3  复习：40"), QStringLiteral("1分1秒"),
         QStringLiteral("共 43 词")},
    };
    for (int row = 0; row < 3; ++row) {
        const QModelIndex index = model->index(row, 0);
        EXPECT_EQ(index.data(StudyLogDelegate::TitleRole).toString(), expected[row].title);
        EXPECT_EQ(index.data(StudyLogDelegate::SubtitleRole).toString(), expected[row].subtitle);
        EXPECT_EQ(index.data(StudyLogDelegate::DurationRole).toString(), expected[row].duration);
        EXPECT_EQ(index.data(StudyLogDelegate::TotalRole).toString(), expected[row].total);
        // A screen reader hears the whole tile.
        EXPECT_TRUE(index.data(Qt::DisplayRole).toString().contains(expected[row].total));
    }
    // The list is as tall as its tiles: the page scrolls, not the list.
    EXPECT_GE(list->height(), 3 * StudyLogDelegate::rowHeight(list->font()));
}

TEST_F(StatsScreenTest, HeatmapTilesHaveTheScaleColoursAndTooltips)
{
    // The last eight days of the month carry the counts at the scale's edges.
    const int counts[] = {0, 1, 10, 11, 25, 26, 50, 51};
    // Each count is split into count/2 new words and the rest as reviews, so the sum is exact: 11
    // becomes 5 and 6. Durations are 61 × i seconds, so the first day has 0 s.
    for (int i = 0; i < 8; ++i)
        putLog(dayOf(3, 23 + i), counts[i] / 2, counts[i] - counts[i] / 2, 61 * i);
    StatsScreen &s = open();
    auto *heatmap = child<ActivityHeatmap>(&s, "activityHeatmap");
    ASSERT_EQ(heatmap->tileCount(), 30);

    for (int i = 0; i < 8; ++i) {
        // Tile 0 is 1 March, so day 23 + i sits at tile 22 + i and the last one, tile 29, is
        // today.
        const int tile = 22 + i;
        SCOPED_TRACE(tile);
        EXPECT_EQ(heatmap->tileColor(tile),
                  HeatmapScale::colorFor(counts[i], ThemeBrightness::Light));
        const QString tip = dayOf(3, 23 + i) + QStringLiteral("\n已学: ") +
                            QString::number(counts[i]) + QStringLiteral("词  用时: ") +
                            StatsScreen::_formatDuration(61 * i);
        EXPECT_EQ(heatmap->tileToolTip(tile), tip);

        // Hovering the square shows exactly that text.
        const QPoint centre = heatmap->tileRect(tile).center();
        // The help event goes straight to the widget, as a hover would after its delay, and
        // QToolTip::text then reads what it opened.
        QHelpEvent hover(QEvent::ToolTip, centre, heatmap->mapToGlobal(centre));
        QCoreApplication::sendEvent(heatmap, &hover);
        EXPECT_EQ(QToolTip::text(), tip);
    }
    // The gap between two squares is no day.
    const QRect first = heatmap->tileRect(0);
    // topRight is the last pixel column of tile 0, so half a spacing further right lies between
    // the first two squares.
    EXPECT_EQ(heatmap->tileAt(first.topRight() + QPoint(ActivityHeatmap::kSpacing / 2, 0)), -1);

    // Keyboard: the heatmap takes focus on today, arrows move, Space shows.
    QToolTip::hideText();
    heatmap->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([heatmap] { return heatmap->hasFocus(); }, 2000));
    // Today is the last tile, 29. One Left moves to 28, which is 29 March, and Space shows its
    // tooltip, which also becomes the accessible description.
    EXPECT_EQ(heatmap->currentTile(), 29);
    QTest::keyClick(heatmap, Qt::Key_Left);
    QTest::keyClick(heatmap, Qt::Key_Space);
    EXPECT_EQ(QToolTip::text(), heatmap->tileToolTip(28));
    EXPECT_EQ(heatmap->accessibleDescription(), heatmap->tileToolTip(28));
}

TEST_F(StatsScreenTest, HeatmapDrawsCrispSquaresAtDoubleDensityInTheDarkTheme)
{
    // 60 words lie above 50, so the day takes the darkest teal, which the dark theme keeps for
    // active days.
    putLog(dayOf(3, 30), 60, 0, 0);
    Theme::setCurrent(Theme::dark());
    StatsScreen &s = open();
    auto *heatmap = child<ActivityHeatmap>(&s, "activityHeatmap");
    // The image is twice the widget's size at a device pixel ratio of 2, so every widget
    // coordinate times two is a device pixel.
    QImage image(heatmap->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    heatmap->render(&image);
    // The light theme is restored right after rendering so later tests start in it.
    Theme::setCurrent(Theme::light());

    const QRect today = heatmap->tileRect(29);
    const QRect empty = heatmap->tileRect(0);
    // Straight edges sit on whole device pixels: the first pixel row inside
    // a square is its full colour, the one before it plain background.
    const int midY = 2 * today.center().y();
    // The left column of today's square at double scale must already be the full colour, not a
    // blend with the background.
    EXPECT_EQ(image.pixelColor(2 * today.left(), midY), QColor(0x00, 0x69, 0x5C));
    // The gap is kSpacing wide in widget pixels, so twice that in device pixels, which puts a
    // pixel kSpacing device pixels to the left mid-gap. Matching it shows that the column just
    // outside the square is plain background.
    EXPECT_EQ(image.pixelColor(2 * today.left() - 1, midY),
              image.pixelColor(2 * today.left() - ActivityHeatmap::kSpacing, midY));
    // Tile 0, 1 March, has no log and takes the dark grey.
    EXPECT_EQ(image.pixelColor(2 * empty.center().x(), 2 * empty.center().y()),
              QColor(0x42, 0x42, 0x42));
}

TEST_F(StatsScreenTest, TrendShowsTheNewestSevenLoggedDaysOldestFirst)
{
    // Eight logged days with gaps; the oldest one drops out of the chart.
    const std::pair<int, int> days[] = {{2, 99}, {5, 30},  {9, 10}, {12, 1},
                                        {15, 0}, {20, 15}, {24, 7}, {29, 30}};
    // Only new words are logged, with no reviews or time, so each day's total is the listed
    // number.
    for (const auto &[day, total] : days)
        putLog(dayOf(3, day), total, 0, 0);
    StatsScreen &s = open();
    auto *chart = child<TrendBarChart>(&s, "trendBarChart");
    ASSERT_TRUE(chart->isVisible());
    ASSERT_EQ(chart->bars().size(), 7);
    // Bars scale against the largest total still shown, 30, not the dropped 99: 10 gives 40, 7
    // gives 28, and 1 and 0 are raised to the 10-pixel minimum. Labels are the two-digit day of
    // the month.
    const std::pair<const char *, int> expected[] = {
        {"05", 120}, {"09", 40}, {"12", 10}, {"15", 10}, {"20", 60}, {"24", 28}, {"29", 120}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(chart->bars()[i].label, QString::fromLatin1(expected[i].first)) << i;
        EXPECT_EQ(chart->barHeight(i), expected[i].second) << i;
    }
    // All bars stand on one baseline, 22 pixels wide, evenly spread.
    const int baseline = chart->barRect(0).bottom();
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(chart->barRect(i).bottom(), baseline);
        EXPECT_EQ(chart->barRect(i).width(), TrendBarChart::kBarWidth);
        EXPECT_EQ(chart->barRect(i).height(), expected[i].second);
    }
    // Equal spacing is checked between the first and last pairs, with one pixel allowed for
    // rounding.
    EXPECT_NEAR(chart->barRect(1).center().x() - chart->barRect(0).center().x(),
                chart->barRect(6).center().x() - chart->barRect(5).center().x(), 1);
    EXPECT_EQ(chart->height(), TrendBarChart::kChartHeight);

    // What is drawn matches: inside the 40-pixel bar is bar colour, just above it is not.
    QImage image(chart->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    chart->render(&image);
    // The second bar is 40 pixels tall, so 6 pixels below its top is well inside it and 2 pixels
    // above is outside.
    const QRect second = chart->barRect(1);
    EXPECT_EQ(image.pixelColor(second.center().x(), second.top() + 6), Theme::current().primary);
    EXPECT_NE(image.pixelColor(second.center().x(), second.top() - 2), Theme::current().primary);
}

TEST_F(StatsScreenTest, OneQuietDayDrawsOneMinimumBar)
{
    // A day with 30 seconds but no words totals 0 and still gets a bar, at the minimum height,
    // labelled with its day.
    putLog(dayOf(3, 30), 0, 0, 30);
    StatsScreen &s = open();
    auto *chart = child<TrendBarChart>(&s, "trendBarChart");
    ASSERT_EQ(chart->bars().size(), 1);
    EXPECT_EQ(chart->barHeight(0), TrendBarChart::kMinBarHeight);
    EXPECT_EQ(chart->bars()[0].label, QStringLiteral("30"));
}

TEST_F(StatsScreenTest, GradingReloadsWithoutTheNetworkInLocalMode)
{
    // Book 1 has ten words, all unlearned, so grading one of them makes a new word today.
    onDb([](SQLite::Database &db) {
        addBook(db, kBook, 10);
        addWords(db, kBook, 1, 10);
        putUnlearned(db, kBook, 1, 10);
    });
    awaitTask(app.enterLocalMode());
    VocabularyBook book;
    book.id = kBook;
    book.totalWords = 10;
    AppProviderTestAccess::setCurrentBook(app, book);

    // The capture starts before the screen opens, so the first load is covered by the no-"[Sync]"
    // check as well.
    LogCapture log;
    StatsScreen &s = open();
    // The spy is attached after the first load, so it counts reloads only.
    QSignalSpy loads(&s, &StatsScreen::statsLoaded);
    EXPECT_TRUE(s.logs().isEmpty());

    // A notification that leaves today's counts alone reloads nothing.
    emit app.changed();
    QCoreApplication::processEvents();

    LocalWord word;
    word.id = 3;
    word.bookId = kBook;
    word.word = QStringLiteral("w3");
    // Grade 4 on word 3 of the current book. The reload it triggers must show one log for 30 March
    // with one new word, both in the card and in the last heatmap day.
    awaitTask(app.submitWordGrade(word, 4));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() >= 1; }, 10000));
    QCoreApplication::processEvents();
    // Exactly one load: the empty notification above caused none, and the grade caused this one.
    EXPECT_EQ(loads.count(), 1);
    ASSERT_EQ(s.logs().size(), 1);
    EXPECT_EQ(s.logs().first().date, dayOf(3, 30));
    EXPECT_EQ(textOf(&s, "statsNewWordsCardValue"), QStringLiteral("1 个"));
    EXPECT_EQ(s.heatmap().last().newWordsCount, 1);
    EXPECT_EQ(log.count(QStringLiteral("[Sync]")), 0)
        << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(StatsScreenTest, RefreshButtonReloadsAndKeepsTheContentMeanwhile)
{
    StatsScreen &s = open();
    // The row is written after the first load, and the spy is attached at that point, so only the
    // reload can show the row and be counted.
    QSignalSpy loads(&s, &StatsScreen::statsLoaded);
    putLog(dayOf(3, 30), 4, 4, 100);
    auto *refresh = child<QWidget>(&s, "statsRefresh");
    // The refresh control has to carry an accessible name for screen readers.
    EXPECT_FALSE(refresh->accessibleName().isEmpty());
    QTest::mouseClick(refresh, Qt::LeftButton);
    // The spinner belongs to the first load only.
    EXPECT_FALSE(child<QWidget>(&s, "statsLoading")->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() == 1; }, 10000));
    // One row for today makes the days card read "1 天".
    EXPECT_EQ(textOf(&s, "statsDaysCardValue"), QStringLiteral("1 天"));
}

TEST_F(StatsScreenTest, AFailedFirstReadShowsTheErrorInsteadOfSpinningForever)
{
    // A folder where the database file should be cannot be opened.
    DbService::instance().resetForTests(profile.path());
    screen = std::make_unique<StatsScreen>(&app);
    screen->show();
    // The test waits only for isLoading to fall: a failed read has to end the load just as a
    // successful one does.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !screen->isLoading(); }, 10000));
    QLabel *error = child<QLabel>(screen.get(), "statsLoadError");
    EXPECT_TRUE(error->isVisible());
    // The label carries the fixed read-failure prefix.
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("统计数据读取失败：")));
    EXPECT_TRUE(child<QWidget>(screen.get(), "statsRefresh")->isVisible())
        << "the learner can try again";
}

// Signed in, the tab synchronises before it reads: a day logged on another
// device of the account shows up on this one.
TEST(StatsScreenSignedIn, SynchronisesBeforeReading)
{
    // The test needs the reference server binary; builds without it skip the test.
    if (ReferenceServer::binaryPath().isEmpty())
        GTEST_SKIP() << "this build has no reference server";
    TestProfile profile;
    ReferenceServer server;
    server.exportClientEnvironment();
    const QString account = QStringLiteral("stats-learner");
    SyncDevice other;
    other.use();
    other.addBook(kBook, 1, 10);
    other.signIn(server, account);
    // The day is taken from the other device's app, so the logged row uses that app's form of
    // today's date.
    const QString today = other.app()._getTodayDateStr();
    // The row is written between other.use() and other's sync, and the screen on mine must later
    // find it.
    putLog(today, 2, 7, 300);
    awaitTask(other.app().syncWithServer());
    // Waits for tasks started by the sync before the second device begins.
    EXPECT_TRUE(QTest::qWaitFor([] { return runningBackgroundTasks() == 0; }, 10000));

    SyncDevice mine;
    mine.use();
    mine.addBook(kBook, 1, 10);
    // mine signs in to the same account with its own copy of book 1 and writes no logs of its own.
    mine.signIn(server, account);
    {
        // The screen is never shown, and the test waits only for its load to end. Its single row
        // must be the other device's day with 7 reviews.
        StatsScreen screen(&mine.app());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.isLoading(); }, 15000));
        ASSERT_EQ(screen.logs().size(), 1);
        EXPECT_EQ(screen.logs().first().date, today);
        EXPECT_EQ(screen.logs().first().reviewWordsCount, 7);
    }
    // Closing the scope above destroyed the screen before this last wait for background tasks.
    EXPECT_TRUE(QTest::qWaitFor([] { return runningBackgroundTasks() == 0; }, 10000));
}
