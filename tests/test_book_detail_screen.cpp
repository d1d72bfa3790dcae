// lexdrill-test: time-zones
// The book detail page through its real widgets offscreen: the status
// chips, the debounced search and the sortable columns as a table of cases,
// the selection mode with select-all by counts, adding words to the
// new-word queue (pick mode leaves with true), and its empty, loading and
// error states. Waits assert on QTest::qWaitFor: a timed-out QTRY_* ends a
// GoogleTest case without failing it.
#include "navigation/navigator.h"
#include "screens/book_detail_header_view.h"
#include "screens/book_detail_screen.h"
#include "screens/book_detail_table_model.h"
#include "screens/study_routes.h"
#include "services/db_service.h"
#include "support/app_provider_test_access.h"
#include "support/page_window.h"
#include "support/study_seed.h"
#include "support/test_app.h"
#include "support/test_profile.h"
#include "widgets/app_bar.h"
#include "widgets/snack_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <SQLiteCpp/Statement.h>

#include <functional>
#include <memory>

using namespace StudySeed;

namespace {

// Used both as the seeded book's id and as the current book set in SetUp.
constexpr qint64 kBook = 5;

// id, word, stored status (-1: no progress row), forget, vague, recognised,
// removed count, last reviewed.
struct SeedWord
{
    qint64 id;
    const char *word;
    // -1 means no progress row is written for the word.
    int status;
    int forget;
    int vague;
    int recognized;
    int removed;
    // nullptr leaves the progress row's lastReviewed unset.
    const char *lastReviewed;
};

// Apple is capitalised, so word sorting must ignore case. The dates mix local, UTC, offset and
// free-text forms. Status 4 counts as unlearned in the chip, while the summary counts only status
// 0 and words without progress. Removed counts differ in size (1, 2, 5).
const SeedWord kWords[] = {
    {1, "banana", 1, 2, 0, 1, 0, "2025-03-07T14:05:09.123"},
    {2, "Apple", 2, 0, 3, 5, 5, "2025-03-07T23:30:00.000Z"},
    {3, "cherry", -1, 0, 0, 0, 0, nullptr},
    {4, "apricot", 0, 0, 0, 0, 1, nullptr},
    {5, "date", 4, 0, 0, 0, 0, "yesterday, around noon"},
    {6, "elder", 3, 1, 0, 0, 2, "2025-03-01T01:00:00+08:00"},
    {7, "fig", 2, 4, 0, 0, 0, "soon"},
    {8, "grape", 1, 0, 1, 0, 0, nullptr},
};

// For wordCount 0 only the book row is added. Otherwise the generic words are renamed by id and
// given progress rows, and the loop walks all eight entries of kWords.
void seedBook(qint64 bookId, int wordCount)
{
    onDb([bookId, wordCount](SQLite::Database &db) {
        addBook(db, bookId, wordCount);
        if (wordCount == 0)
            return;
        addWords(db, bookId, 1, wordCount);
        // Book order from 0, as a download stores it.
        SQLite::Statement rename(
            db, "UPDATE words SET word = ?, order_index = ? WHERE id = ? AND book_id = ?");
        for (const SeedWord &w : kWords) {
            rename.bind(1, w.word);
            // Zero-based order_index, so id 1 gets 0 and id 8 gets 7.
            rename.bind(2, static_cast<int64_t>(w.id - 1));
            rename.bind(3, static_cast<int64_t>(w.id));
            rename.bind(4, static_cast<int64_t>(bookId));
            rename.exec();
            // A SQLite statement must be reset before it can be bound and executed again on the
            // next pass.
            rename.reset();
            if (w.status < 0)
                continue;
            Progress row;
            row.wordId = w.id;
            row.bookId = bookId;
            row.status = w.status;
            // Every row gets the same next review, since no test here reads it.
            row.nextReview = QStringLiteral("2025-03-08T00:00:00.000");
            row.forgetCount = w.forget;
            row.vagueCount = w.vague;
            row.recognizedCount = w.recognized;
            row.removedCount = w.removed;
            if (w.lastReviewed)
                row.lastReviewed = QString::fromUtf8(w.lastReviewed);
            putProgress(db, row);
        }
    });
}

VocabularyBook bookRecord(qint64 id, int words)
{
    VocabularyBook book;
    book.id = id;
    // The markup in the name lets tests check that it is shown as plain text.
    book.name = QStringLiteral("测试词书 <b>not bold</b>");
    book.totalWords = words;
    book.isDownloaded = true;
    return book;
}

QList<qint64> ids(std::initializer_list<qint64> list)
{
    return QList<qint64>(list);
}

class BookDetail : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = std::make_unique<TestApp>();
        // The current book is set before any page is opened.
        AppProviderTestAccess::setCurrentBook(*app, bookRecord(kBook, 8));
    }

    void TearDown() override
    {
        pageWindow.close();
        TestApp::settleBackground();
        // The app is released last, after the window holding pages built on it is closed.
        app.reset();
    }

    void showWindow() { navigator = pageWindow.open(nullptr, 640, 720); }

    // The page pushed over a home page, loaded and with its list shown.
    BookDetailScreen &open(bool pickMode = false, int wordCount = 8)
    {
        // Seeding happens once per test, so the loop in FiltersAndSortsTableOfCases, which calls
        // open for each case, reuses the same rows.
        if (!seeded)
            seedBook(kBook, wordCount);
        seeded = true;
        showWindow();
        screen = static_cast<BookDetailScreen *>(
            StudyRoutes::bookDetailPage(app.get(), bookRecord(kBook, wordCount), pickMode));
        finished = false;
        // The push's coroutine lives on in waiterTask after open returns; when the page pops, it
        // writes the page's result and sets finished.
        waiterTask.emplace(awaitPush(navigator, screen, &result, &finished));
        settle();
        return *screen;
    }

    // Writes through pointers into fixture fields, so the fixture must outlive the pushed page.
    static QCoro::Task<> awaitPush(Navigator *navigator, Page *page, QVariant *result,
                                   bool *finished)
    {
        *result = co_await navigator->push(page);
        *finished = true;
    }

    // Waits until the load, a pending search and any filter job are over.
    void settle()
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [this] {
                // A page that has already been deleted counts as settled.
                if (!screen)
                    return true;
                auto *timer =
                    screen->findChild<QTimer *>(QStringLiteral("bookDetailSearchDebounce"));
                // All three must be idle: the load, a filter job and the debounce timer.
                return !screen->isLoading() && !screen->isFiltering() && !timer->isActive();
            },
            10000));
        // One extra event pass lets the view update after the last job.
        QCoreApplication::processEvents();
    }

    QTableView *table() const { return child<QTableView>(screen, "bookDetailTable"); }

    void clickHeader(int column)
    {
        QHeaderView *header = table()->horizontalHeader();
        // The centre of the section, in the header viewport's coordinates.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        settle();
    }

    void clickRow(int row)
    {
        QTableView *view = table();
        // Column 1 holds the word. Scrolling first makes sure later rows, such as row 7, are
        // visible before the click.
        view->scrollTo(view->model()->index(row, 1));
        const QRect cell = view->visualRect(view->model()->index(row, 1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    }

    void search(const QString &text)
    {
        auto *field = child<QLineEdit>(screen, "bookDetailSearch");
        field->clear();
        QTest::keyClicks(field, text);
        settle();
    }

    QString text(const char *name) const
    {
        auto *label = child<QLabel>(screen, name);
        // Returns an empty text when no label has that name.
        return label ? label->text() : QString();
    }
    QString title() const { return screen->findChild<AppBar *>()->titleLabel()->text(); }
    QString snack() const
    {
        // Looked up on the navigator, so a snack bar shown after the page has popped is still
        // found.
        SnackBar *bar = SnackBar::current(navigator);
        return bar ? bar->text() : QString();
    }

    TestProfile profile;
    std::unique_ptr<TestApp> app;
    PageWindow pageWindow;
    Navigator *navigator = nullptr;
    // Becomes null when the page is deleted, which settle and the Back checks rely on.
    QPointer<BookDetailScreen> screen;
    QVariant result;
    bool finished = false;
    bool seeded = false;
    std::optional<QCoro::Task<>> waiterTask;
};

} // namespace

TEST(BookDetailDates, LastReviewedShowsTheWrittenDate)
{
    struct Case
    {
        const char *stored;
        const char *shown;
    };
    const Case cases[] = {
        {"2025-03-07T14:05:09.123", "2025-03-07"},
        // No zone conversion: the day as written, in every zone.
        {"2025-03-07T23:30:00.000Z", "2025-03-07"},
        {"2025-03-01T01:00:00+08:00", "2025-03-01"},
        // Not a date-time: the first ten characters, or all of a shorter text.
        {"yesterday, around noon", "yesterday,"},
        {"soon", "soon"},
        {"2025-13-45T99:00:00", "2025-13-45"},
        {"", ""},
    };
    // The stored text is printed with any failing case.
    for (const Case &c : cases)
        EXPECT_EQ(BookDetailTableModel::_formatDate(QString::fromUtf8(c.stored)),
                  QString::fromUtf8(c.shown))
            << c.stored;
}

TEST_F(BookDetail, SummaryRowsAndDefaultsForDataThatDoesNotFit)
{
    BookDetailScreen &s = open();
    // The first load sorts by # ascending and shows all eight words.
    EXPECT_EQ(s.shownIds(), ids({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(text("bookDetailTotal"), QStringLiteral("8"));
    EXPECT_EQ(text("bookDetailMastered"), QStringLiteral("2"));
    EXPECT_EQ(text("bookDetailRemoved"), QStringLiteral("1"));
    // The store's summary counts status 0 and words without progress.
    EXPECT_EQ(text("bookDetailUnlearned"), QStringLiteral("2"));
    // Book text is never read as markup.
    QLabel *titleLabel = s.findChild<AppBar *>()->titleLabel();
    EXPECT_EQ(titleLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(titleLabel->accessibleName(), QStringLiteral("测试词书 <b>not bold</b>"));

    const QAbstractItemModel *model = table()->model();
    struct Row
    {
        const char *number;
        const char *word;
        const char *counters[4];
        const char *badge;
        const char *reviewed;
    };
    // Counter columns 2 to 5 are forget, vague, recognised and removed, and removed shows only 0
    // or 1: Apple, removed 5 times, shows 1. Date's status 4 shows the unlearned badge; elder's
    // status 3 shows the removed badge.
    const Row expected[] = {
        {"1", "banana", {"2", "0", "1", "0"}, "学习中", "最近复习: 2025-03-07"},
        {"2", "Apple", {"0", "3", "5", "1"}, "已掌握", "最近复习: 2025-03-07"},
        {"3", "cherry", {"0", "0", "0", "0"}, "未学习", "未复习"},
        {"4", "apricot", {"0", "0", "0", "1"}, "未学习", "未复习"},
        {"5", "date", {"0", "0", "0", "0"}, "未学习", "最近复习: yesterday,"},
        {"6", "elder", {"1", "0", "0", "1"}, "已移除", "最近复习: 2025-03-01"},
        {"7", "fig", {"4", "0", "0", "0"}, "已掌握", "最近复习: soon"},
    };
    for (int row = 0; row < int(std::size(expected)); ++row) {
        const Row &e = expected[row];
        EXPECT_EQ(model->index(row, 0).data().toString(), QString::fromUtf8(e.number));
        EXPECT_EQ(model->index(row, 1).data().toString(), QString::fromUtf8(e.word));
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(model->index(row, 2 + c).data().toString(), QString::fromUtf8(e.counters[c]))
                << e.word << " column " << 2 + c;
        const auto status = static_cast<BookDetailStatus>(
            model->index(row, 1).data(BookDetailTableModel::StatusRole).toInt());
        EXPECT_EQ(BookDetailTableModel::statusLabel(status), QString::fromUtf8(e.badge)) << e.word;
        EXPECT_EQ(model->index(row, 1).data(BookDetailTableModel::ReviewedTextRole).toString(),
                  QString::fromUtf8(e.reviewed));
    }
    // The active column carries the arrow.
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("# ↑"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("单词"));
    // Pins the header height at 42.
    EXPECT_EQ(table()->horizontalHeader()->height(), 42);
}

TEST_F(BookDetail, FiltersAndSortsTableOfCases)
{
    using Step = std::function<void()>;
    // Steps are stored as closures, so each case replays them on a freshly opened page.
    const auto chip = [this](const char *name) -> Step {
        return [this, name] {
            QTest::mouseClick(child<QPushButton>(screen, name), Qt::LeftButton);
            settle();
        };
    };
    const auto header = [this](int column) -> Step {
        return [this, column] {
            clickHeader(column);
        };
    };
    const auto typed = [this](const char *text) -> Step {
        return [this, text] {
            search(QString::fromUtf8(text));
        };
    };
    struct Case
    {
        const char *name;
        QList<Step> steps;
        QList<qint64> shown;
        const char *arrowHeader; // header text of the active column
        int arrowColumn;
    };
    // Worked cases: "  AP " trims and lowers to ap, matching Apple, apricot and grape (2, 4, 8).
    // Lower-case word order is apple, apricot, banana, cherry, date, elder, fig, grape. Forget
    // descending puts fig 4, banana 2 and elder 1 first, then ties in # order. Recognised
    // descending puts Apple 5, then banana 1, then the rest.
    const Case cases[] = {
        // Status null, 0 and 4 all count as unlearned.
        {"unlearned chip", {chip("bookDetailChipUnlearned")}, ids({3, 4, 5}), "# ↑", 0},
        {"mastered chip", {chip("bookDetailChipMastered")}, ids({2, 7}), "# ↑", 0},
        {"removed chip", {chip("bookDetailChipRemoved")}, ids({6}), "# ↑", 0},
        {"choosing the chosen chip keeps it",
         {chip("bookDetailChipRemoved"), chip("bookDetailChipRemoved")},
         ids({6}),
         "# ↑",
         0},
        {"search is case-insensitive and trimmed", {typed("  AP ")}, ids({2, 4, 8}), "# ↑", 0},
        {"search within a chip",
         {typed("ap"), chip("bookDetailChipUnlearned")},
         ids({4}),
         "# ↑",
         0},
        {"word ascending by lower case", {header(1)}, ids({2, 4, 1, 3, 5, 6, 7, 8}), "单词 ↑", 1},
        {"word descending", {header(1), header(1)}, ids({8, 7, 6, 5, 3, 1, 4, 2}), "单词 ↓", 1},
        // "#" is active from the start: a tap reverses, then a new column
        // starts ascending.
        {"# reversed", {header(0)}, ids({8, 7, 6, 5, 4, 3, 2, 1}), "# ↓", 0},
        {"# reversed then word",
         {header(0), header(1)},
         ids({2, 4, 1, 3, 5, 6, 7, 8}),
         "单词 ↑",
         1},
        // Only whether a word was ever removed counts, not how often.
        {"removed ascending", {header(5)}, ids({1, 3, 5, 7, 8, 2, 4, 6}), "移除 ↑", 5},
        {"removed descending", {header(5), header(5)}, ids({2, 4, 6, 1, 3, 5, 7, 8}), "移除 ↓", 5},
        {"forget descending", {header(2), header(2)}, ids({7, 1, 6, 2, 3, 4, 5, 8}), "忘光了 ↓", 2},
        {"vague ascending in the mastered chip",
         {chip("bookDetailChipMastered"), header(3)},
         ids({7, 2}),
         "模糊 ↑",
         3},
        {"recognised descending",
         {header(4), header(4)},
         ids({2, 1, 3, 4, 5, 6, 7, 8}),
         "认识 ↓",
         4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a new page over a fresh window and closes it at the end, so no sort or
        // chip carries over.
        open();
        for (const Step &step : c.steps)
            step();
        EXPECT_EQ(screen->shownIds(), c.shown);
        EXPECT_EQ(table()->model()->headerData(c.arrowColumn, Qt::Horizontal).toString(),
                  QString::fromUtf8(c.arrowHeader));
        pageWindow.close();
    }
}

TEST_F(BookDetail, SearchWaitsForAPauseAndEmptyResultsSayWhy)
{
    BookDetailScreen &s = open();
    auto *field = child<QLineEdit>(&s, "bookDetailSearch");
    auto *timer = s.findChild<QTimer *>(QStringLiteral("bookDetailSearchDebounce"));
    // Search is applied 200 ms after the last keystroke.
    EXPECT_EQ(timer->interval(), 200);
    QTest::keyClicks(field, QStringLiteral("zz"));
    // Nothing applied while typing.
    EXPECT_TRUE(timer->isActive());
    // All eight words are still shown because the timer has not fired yet.
    EXPECT_EQ(s.shownIds().size(), 8);
    settle();
    EXPECT_TRUE(s.shownIds().isEmpty());
    EXPECT_TRUE(child<QLabel>(&s, "bookDetailEmpty")->isVisible());
    EXPECT_EQ(text("bookDetailEmpty"), QStringLiteral("没有符合条件的单词"));
    // The table is hidden while the empty message is shown.
    EXPECT_FALSE(table()->isVisible());

    field->clear();
    settle();
    EXPECT_EQ(s.shownIds().size(), 8);
    EXPECT_TRUE(table()->isVisible());
}

TEST_F(BookDetail, ABookWithoutWords)
{
    // With zero words, seedBook adds only the book row, so the no-words message replaces the
    // table.
    BookDetailScreen &s = open(false, 0);
    EXPECT_TRUE(child<QLabel>(&s, "bookDetailEmpty")->isVisible());
    EXPECT_EQ(text("bookDetailEmpty"), QStringLiteral("词书暂无单词数据"));
    EXPECT_EQ(text("bookDetailTotal"), QStringLiteral("0"));
}

TEST_F(BookDetail, LoadingShowsTheCountThenAFailureItsError)
{
    seedBook(kBook, 8);
    // Dropping progress makes the page's load fail with an error naming that table.
    onDb([](SQLite::Database &db) { db.exec("DROP TABLE progress"); });
    seeded = true;
    showWindow();
    // The store's thread is held busy, so the page is seen loading.
    QSemaphore gate;
    // Blocks the store's worker on the semaphore until release; it returns 0 only so the job has a
    // result type.
    auto hold = [&gate](SQLite::Database &) {
        gate.acquire();
        return 0;
    };
    // held must stay alive until the gate is released, or the worker stays blocked.
    QCoro::Task<int> held = DbService::instance().run(std::move(hold));
    screen = new BookDetailScreen(app.get(), kBook, QStringLiteral("词书"), 8, false);
    navigator->pushPage(screen);
    // Checked before any event loop has run; the blocked worker keeps the page loading anyway.
    EXPECT_TRUE(screen->isLoading());
    EXPECT_TRUE(child<QWidget>(screen, "bookDetailLoading")->isVisible());
    EXPECT_EQ(text("bookDetailLoadingText"), QStringLiteral("正在加载词书数据…"));
    EXPECT_EQ(text("bookDetailLoadingCount"), QStringLiteral("共 8 个单词"));
    // Releasing the gate lets the held job finish and the page's load run.
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !screen->isLoading(); }, 10000));
    QLabel *error = child<QLabel>(screen, "bookDetailErrorText");
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(error->text().startsWith(QStringLiteral("加载失败：")));
    EXPECT_TRUE(error->text().contains(QStringLiteral("progress"))) << error->text().toStdString();
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    EXPECT_FALSE(child<QTableView>(screen, "bookDetailTable")->isVisible());
    // Select-all stays hidden when the load has failed.
    EXPECT_FALSE(child<QToolButton>(screen, "bookDetailSelectAll")->isVisible());
}

TEST_F(BookDetail, SelectAllComparesCountsOnly)
{
    BookDetailScreen &s = open();
    QTest::mouseClick(child<QPushButton>(&s, "bookDetailMultiSelect"), Qt::LeftButton);
    ASSERT_TRUE(s.selectMode());
    auto *selectAll = child<QToolButton>(&s, "bookDetailSelectAll");
    EXPECT_TRUE(selectAll->isVisible());
    EXPECT_EQ(selectAll->toolTip(), QStringLiteral("全选/取消全选"));
    // The multi-select button hides once selection mode is on.
    EXPECT_FALSE(child<QPushButton>(&s, "bookDetailMultiSelect")->isVisible());

    // Three learned words selected, then a chip showing three other words.
    for (int row : {0, 1, 5})
        clickRow(row);
    EXPECT_EQ(s.selectedIds(), ids({1, 2, 6}));
    EXPECT_EQ(title(), QStringLiteral("已选 3 个"));
    QTest::mouseClick(child<QPushButton>(&s, "bookDetailChipUnlearned"), Qt::LeftButton);
    settle();
    ASSERT_EQ(s.shownIds(), ids({3, 4, 5}));
    // With 3 selected and 3 shown, only the counts are compared: equal counts clear the whole
    // selection, even though none of the shown words were selected.
    QTest::mouseClick(selectAll, Qt::LeftButton);
    EXPECT_TRUE(s.selectedIds().isEmpty());
    EXPECT_EQ(title(), QStringLiteral("已选 0 个"));

    // Fewer selected than shown: every shown word is added, in list order.
    QTest::mouseClick(child<QPushButton>(&s, "bookDetailChipAll"), Qt::LeftButton);
    settle();
    // Row 7 is grape, id 8. The unlearned chip then shows 3 words, more than the 1 selected, so
    // select-all appends 3, 4 and 5 after 8.
    clickRow(7);
    QTest::mouseClick(child<QPushButton>(&s, "bookDetailChipUnlearned"), Qt::LeftButton);
    settle();
    QTest::mouseClick(selectAll, Qt::LeftButton);
    EXPECT_EQ(s.selectedIds(), ids({8, 3, 4, 5}));
    EXPECT_EQ(child<QPushButton>(&s, "bookDetailAddButton")->text(),
              QStringLiteral("加入新词队列 (4)"));

    // Leaving selection mode empties the selection; back stays on the page.
    QTest::keyClick(table(), Qt::Key_Escape);
    EXPECT_FALSE(s.selectMode());
    EXPECT_TRUE(s.selectedIds().isEmpty());
    EXPECT_EQ(navigator->top(), screen.data());
    EXPECT_EQ(title(), QStringLiteral("测试词书 <b>not bold</b>"));
    // Outside selection mode a tap on a row does nothing.
    clickRow(0);
    EXPECT_TRUE(s.selectedIds().isEmpty());
    QTest::keyClick(table(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !screen; }, 5000));
}

TEST_F(BookDetail, PickModeAddsThreeWordsAndClosesWithTrue)
{
    BookDetailScreen &s = open(true);
    EXPECT_TRUE(s.selectMode());
    EXPECT_EQ(title(), QStringLiteral("已选 0 个"));
    // The first column shows the selection circles from the start.
    EXPECT_EQ(table()->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("未选"));
    auto *add = child<QPushButton>(&s, "bookDetailAddButton");
    EXPECT_TRUE(add->isVisible());
    EXPECT_EQ(add->text(), QStringLiteral("请选择单词"));
    EXPECT_FALSE(add->isEnabled());

    // By keyboard: Space toggles the current row.
    QTableView *view = table();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End);
    // End moves to row 7, which is id 8; Home and Down then reach ids 2, 3 and 4. The selection
    // keeps the order of toggling.
    QTest::keyClick(view, Qt::Key_Space); // 8
    QTest::keyClick(view, Qt::Key_Home);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Space); // 2
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Space); // 3
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Space); // 4 …
    QTest::keyClick(view, Qt::Key_Space); // … and off again
    EXPECT_EQ(s.selectedIds(), ids({8, 2, 3}));
    EXPECT_EQ(add->text(), QStringLiteral("加入新词队列 (3)"));
    ASSERT_TRUE(add->isEnabled());

    add->setFocus();
    // Space on the focused button adds the words, and in pick mode the page pops with true.
    QTest::keyClick(add, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([this] { return finished; }, 10000));
    EXPECT_EQ(result, QVariant(true));
    EXPECT_EQ(navigator->top(), navigator->home());
    EXPECT_EQ(snack(), QStringLiteral("已将 3 个词加入新词队列"));
    // Queued in selection order as chosen words, their progress reset.
    const QList<QueueEntry> queue = onDb([](SQLite::Database &db) { return queueOf(db, kBook); });
    ASSERT_EQ(queue.size(), 3);
    EXPECT_EQ(queue[0].wordId, 8);
    EXPECT_EQ(queue[1].wordId, 2);
    EXPECT_EQ(queue[2].wordId, 3);
    for (const QueueEntry &entry : queue)
        EXPECT_EQ(entry.source, QStringLiteral("manual"));
    // Apple had status 2 and is reset to 0 when queued.
    EXPECT_EQ(onDb([](SQLite::Database &db) { return progressText(db, 2, kBook, "status"); }),
              QStringLiteral("0"));
}

TEST_F(BookDetail, BrowsingAddStaysAndReloadsTheTable)
{
    BookDetailScreen &s = open();
    QTest::mouseClick(child<QPushButton>(&s, "bookDetailMultiSelect"), Qt::LeftButton);
    clickRow(1); // Apple, mastered
    clickRow(6); // fig, mastered
    QTest::mouseClick(child<QPushButton>(&s, "bookDetailAddButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return text("bookDetailMastered") == QStringLiteral("0"); }, 10000));
    settle();
    EXPECT_EQ(snack(), QStringLiteral("已将 2 个词加入新词队列"));
    EXPECT_FALSE(s.selectMode());
    EXPECT_EQ(navigator->top(), screen.data());
    EXPECT_FALSE(finished);
    // No loading view on the reload; the words now count as unlearned.
    EXPECT_TRUE(table()->isVisible());
    // 2 unlearned before the add plus the 2 reset words gives 4.
    EXPECT_EQ(text("bookDetailUnlearned"), QStringLiteral("4"));
    QTest::mouseClick(child<QPushButton>(&s, "bookDetailChipUnlearned"), Qt::LeftButton);
    settle();
    // Apple (2) and fig (7) now join 3, 4 and 5 in the unlearned chip.
    EXPECT_EQ(s.shownIds(), ids({2, 3, 4, 5, 7}));
}

TEST_F(BookDetail, KeyboardReachesSearchChipsAndHeader)
{
    BookDetailScreen &s = open();
    table()->setFocus();
    // Ctrl+F moves focus from the table to the search field.
    QTest::keyClick(table(), Qt::Key_F, Qt::ControlModifier);
    auto *field = child<QLineEdit>(&s, "bookDetailSearch");
    EXPECT_TRUE(field->hasFocus());

    auto *chip = child<QPushButton>(&s, "bookDetailChipMastered");
    chip->setFocus();
    QTest::keyClick(chip, Qt::Key_Space);
    settle();
    EXPECT_EQ(s.shownIds(), ids({2, 7}));

    // The header: Right twice to "忘光了", Space sorts by it.
    auto *header = static_cast<BookDetailHeaderView *>(table()->horizontalHeader());
    // The header accepts Tab focus, so it sits in the tab chain between the chips and the rows.
    EXPECT_TRUE((header->focusPolicy() & Qt::TabFocus) != 0);
    // Tab goes from the last chip to the header, then to the rows.
    auto *lastChip = child<QPushButton>(&s, "bookDetailChipUnlearned");
    lastChip->setFocus();
    QTest::keyClick(lastChip, Qt::Key_Tab);
    EXPECT_TRUE(header->hasFocus());
    QTest::keyClick(header, Qt::Key_Tab);
    EXPECT_TRUE(table()->hasFocus());
    header->setFocus();
    QTest::keyClick(header, Qt::Key_Right);
    QTest::keyClick(header, Qt::Key_Right);
    // Two Right presses reach column 2, the forget count. Space sorts it ascending, which leaves
    // Apple 0 before fig 4; Return then reverses the order to 7, 2.
    QTest::keyClick(header, Qt::Key_Space);
    settle();
    EXPECT_EQ(s.shownIds(), ids({2, 7}));
    QTest::keyClick(header, Qt::Key_Return);
    settle();
    EXPECT_EQ(s.shownIds(), ids({7, 2}));
    EXPECT_EQ(table()->model()->headerData(2, Qt::Horizontal).toString(),
              QStringLiteral("忘光了 ↓"));
}
