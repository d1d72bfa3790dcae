// The book list page through its real widgets offscreen, against the
// reference server on loopback: grouping and category fallbacks, download
// progress (bar, percentage, spinner), the choice flow and its snack bars.
// Waits assert on QTest::qWaitFor: a timed-out QTRY_* ends a GoogleTest case
// without failing it.

#include "navigation/navigator.h"
#include "screens/book_list_screen.h"
#include "services/app_provider.h"
#include "services/db_service.h"
#include "support/app_provider_test_access.h"
#include "support/await_task.h"
#include "support/test_app.h"
#include "test_api_fixture.h"
#include "widgets/book_category_group.h"
#include "widgets/book_row.h"
#include "widgets/download_progress_view.h"
#include "widgets/snack_bar.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Builds a saved book whose word count is ten times its id and whose hash is "h" followed by the
// id. For example, id 3 gives 30 words and hash "h3", which is where the "30 词" label checked
// below comes from.
VocabularyBook localBook(qint64 id, const QString &name, const QString &category)
{
    VocabularyBook b;
    b.id = id;
    b.name = name;
    b.totalWords = 10 * id;
    b.contentHash = QStringLiteral("h%1").arg(id);
    b.category = category;
    return b;
}

QString labelText(const QWidget *parent, const char *objectName)
{
    const auto *label = parent->findChild<QLabel *>(QString::fromLatin1(objectName));
    return label ? label->text() : QStringLiteral("<none>");
}

} // namespace

// Holds the app, the window and the page between helpers. The page is kept in a QPointer so a wait
// can notice when it has been deleted.
class BookList : public ApiFixture
{
protected:
    void TearDown() override
    {
        // The window goes before the app because the page was built with a pointer to the app. The
        // window parents the navigator through its layout.
        window.reset();
        app.reset();
        ApiFixture::TearDown();
    }

    // The page pushed over a home page, or as the navigator's only page.
    BookListScreen &open(bool asHome = false)
    {
        // The app is made here only when absent, so a test may build and prepare it before opening
        // the page.
        if (!app)
            app = std::make_unique<TestApp>();
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        screen = new BookListScreen(app.get());
        // As home, the page itself is the navigator's root. Otherwise a bare page named "home" is
        // the root and the list is pushed over it.
        Page *home = screen;
        if (!asHome) {
            home = new Page;
            home->setObjectName(QStringLiteral("home"));
        }
        navigator = new Navigator(home);
        layout->addWidget(navigator);
        window->resize(480, 720);
        window->show();
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros only work in functions
        // returning void and this one returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The list is pushed only after the window is exposed, so the push happens on a shown
        // navigator.
        if (!asHome)
            navigator->pushPage(screen);
        return *screen;
    }

    // Waits for the catalogue to be on screen and expands every group.
    void waitForRows(int count)
    {
        // The current count goes into the failure message, and -1 there means the page is already
        // gone. A Return key press on each header then opens that group, because groups start
        // collapsed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == count; }, 10000)) << rows();
        for (BookCategoryGroup *group : screen->groups()) {
            group->header()->setFocus();
            QTest::keyClick(group->header(), Qt::Key_Return);
        }
    }
    // Answers -1 once the QPointer has been cleared, so a wait polling this never touches a
    // deleted page.
    int rows() const { return screen ? static_cast<int>(screen->rows().size()) : -1; }

    BookRow *row(qint64 id) const { return screen->rowFor(id); }

    // Taps a row with the keyboard and waits until its choice flow ended.
    void choose(qint64 id)
    {
        // The spy exists before the key press so a choice that ends at once is still counted. The
        // wait covers both the success and the failure endings.
        QSignalSpy finished(screen, &BookListScreen::choiceFinished);
        BookRow *target = row(id);
        ASSERT_TRUE(target);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 10000));
    }

    QString hashOf(qint64 id) const
    {
        // Returns an empty hash for an id the app does not list, which turns the download path
        // into "/books/<id>/".
        for (const VocabularyBook &b : app->books()) {
            if (b.id == id)
                return b.contentHash;
        }
        return {};
    }
    QString downloadPath(qint64 id) const
    {
        // For example, book 11 with hash h gives "/books/11/h". This is the exact path the server
        // is told to delay, chunk or fail.
        return QStringLiteral("/books/%1/%2").arg(id).arg(hashOf(id));
    }
    QString snackText() const
    {
        // With no snack bar on the navigator this returns an empty string, which the reselect case
        // expects.
        SnackBar *bar = SnackBar::current(navigator);
        return bar ? bar->text() : QString();
    }

    std::unique_ptr<TestApp> app;
    std::unique_ptr<QWidget> window;
    Navigator *navigator = nullptr;
    QPointer<BookListScreen> screen;
};

TEST_F(BookList, CategoryColoursAndIconsFollowTheTable)
{
    using Icon = BookCategoryStyle::Icon;
    // Categories must match exactly. "初中 " with a trailing space and the unlisted "托福" both fall
    // back to the same colour and open-book icon. "大学" shares that colour but keeps its own icon.
    const struct
    {
        const char *category;
        QColor color;
        Icon icon;
    } cases[] = {
        {"初中", QColor(0x1E, 0x88, 0xE5), Icon::School},
        {"高中", QColor(0x8E, 0x24, 0xAA), Icon::Education},
        {"大学", QColor(0x00, 0x89, 0x7B), Icon::Institution},
        {"考研", QColor(0xF5, 0x7C, 0x00), Icon::Library},
        {"其他", QColor(0x75, 0x75, 0x75), Icon::OpenBook},
        {"托福", QColor(0x00, 0x89, 0x7B), Icon::OpenBook},
        {"初中 ", QColor(0x00, 0x89, 0x7B), Icon::OpenBook},
    };
    for (const auto &c : cases) {
        const BookCategoryStyle style =
            BookCategoryStyle::forCategory(QString::fromUtf8(c.category));
        // The category string is streamed so a failing row names its entry.
        EXPECT_EQ(style.color, c.color) << c.category;
        EXPECT_EQ(style.icon, c.icon) << c.category;
    }
}

// With the catalogue out of reach the page keeps the local books: an empty
// category joins "其他", an unknown one gets teal and the open book, groups
// follow their first book, and book names are never read as markup.
TEST_F(BookList, LocalBooksAreGroupedWithTheFallbacks)
{
    // The catalogue request fails, so the page can show only the books saved next.
    failNext(QStringLiteral("/api/books"), 500, 10);
    // Saved order decides grouping. Book 1 opens 初中, book 2 with no category opens 其他, and book 3
    // opens 托福. Books 4 and 5 then join 初中 and 其他, giving counts 2, 2 and 1.
    awaitTask(DbService::instance().saveBooks({
        localBook(1, QStringLiteral("<b>初中核心</b>"), QStringLiteral("初中")),
        localBook(2, QStringLiteral("无分类"), QString()),
        localBook(3, QStringLiteral("托福词汇"), QStringLiteral("托福")),
        localBook(4, QStringLiteral("初中进阶"), QStringLiteral("初中")),
        localBook(5, QStringLiteral("杂项"), QStringLiteral("其他")),
    }));
    open();
    waitForRows(5);

    QStringList categories;
    for (BookCategoryGroup *group : screen->groups())
        categories << group->category() + QLatin1Char(':') + group->subtitleLabel()->text();
    EXPECT_EQ(categories,
              (QStringList{QStringLiteral("初中:2 本词书"), QStringLiteral("其他:2 本词书"),
                           QStringLiteral("托福:1 本词书")}));
    // Index 2 is the 托福 group, whose unknown category takes the fallback style.
    const BookCategoryGroup *toefl = screen->groups().at(2);
    EXPECT_EQ(toefl->style().color, QColor(0x00, 0x89, 0x7B));
    EXPECT_EQ(toefl->style().icon, BookCategoryStyle::Icon::OpenBook);

    QList<qint64> inOther;
    // Rows inside a group keep the saved order, so 其他 holds book 2 and then book 5.
    for (BookRow *r : screen->groups().at(1)->findChildren<BookRow *>())
        inOther << r->bookId();
    EXPECT_EQ(inOther, (QList<qint64>{2, 5}));

    QLabel *name = row(1)->nameLabel();
    // The raw name with its tags must appear as literal text, and the tooltip carries the same
    // unrendered string.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->toolTip(), QStringLiteral("<b>初中核心</b>"));
    EXPECT_TRUE(row(1)->isVisible()) << "expanding the group shows its rows";
    EXPECT_EQ(labelText(row(3), "bookDownloadTag"), QStringLiteral("未下载"));
    EXPECT_EQ(labelText(row(3), "bookWordCount"), QStringLiteral("30 词"));
}

TEST_F(BookList, GroupsStartCollapsedAndTheSpinnerWaitsForBooks)
{
    // Only the first catalogue request fails here, so the later refresh succeeds.
    failNext(QStringLiteral("/api/books"), 500, 1);
    open();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return requestsTo(QStringLiteral("/api/books")) > 0; }, 10000));
    // The wait ends once the request reaches the server. One more event pass lets the page handle
    // the failed reply before the spinner is checked.
    QCoreApplication::processEvents();
    auto *loading = screen->findChild<QWidget *>(QStringLiteral("bookListLoading"));
    ASSERT_TRUE(loading);
    EXPECT_TRUE(loading->isVisible()) << "no books at all: the spinner stays";
    EXPECT_EQ(labelText(screen, "bookListLoadingText"), QStringLiteral("正在获取词书列表..."));

    // The refresh button fetches again; the catalogue then fills the page.
    auto *refresh = screen->findChild<QToolButton *>(QStringLiteral("bookListRefresh"));
    server().control(QStringLiteral("reset-stats"));
    QTest::mouseClick(refresh, Qt::LeftButton);
    // The served catalogue has three books, so three rows mean the refresh landed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == 3; }, 10000));
    EXPECT_FALSE(loading->isVisible());
    // Groups built from the refreshed catalogue are closed again, so row 11 is hidden.
    for (BookCategoryGroup *group : screen->groups())
        EXPECT_FALSE(group->isExpanded()) << group->category().toStdString();
    EXPECT_FALSE(row(11)->isVisible());
}

TEST_F(BookList, ProgressShowsTheTruncatedPercentOnTheDownloadingRow)
{
    const struct
    {
        double fraction;
        const char *text;
    } cases[] = {{0.0, "0%"}, {0.376, "37%"}, {0.999, "99%"}, {1.0, "100%"}};
    for (const auto &c : cases)
        EXPECT_EQ(DownloadProgressView::percentText(c.fraction), QString::fromLatin1(c.text));

    open();
    waitForRows(3);
    // Holds back one download of book 11 for 1.5 s, so the row can be inspected while the download
    // runs.
    server().control(QStringLiteral("delay"), {{QStringLiteral("path"), downloadPath(11)},
                                               {QStringLiteral("ms"), 1500},
                                               {QStringLiteral("count"), 1}});
    QSignalSpy finished(screen.data(), &BookListScreen::choiceFinished);
    QTest::mouseClick(row(11), Qt::LeftButton);
    // The mark is set by the click itself, before any reply arrives.
    ASSERT_EQ(screen->downloadingBookId(), 11);
    DownloadProgressView *progress = row(11)->progressView();
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(progress->showsSpinner()) << "nothing received yet";
    EXPECT_FALSE(row(12)->progressView()->isVisible());

    // Forces a known fraction. The spinner gives way to the bar, and 0.999 reads as 99%.
    AppProviderTestAccess::setDownloadProgress(*app, 0.999);
    EXPECT_FALSE(progress->showsSpinner());
    EXPECT_EQ(progress->percentText(), QStringLiteral("99%"));
    EXPECT_TRUE(progress->findChild<QWidget *>(QStringLiteral("bookDownloadBar"))->isVisible());
    // After success the pushed page closes, so either ending stops the wait and the download does
    // not outlive the case.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0 || !screen; }, 10000));
}

// Sent without a length, the download never knows its size: the row shows
// the spinner throughout, then the book is chosen and the page closes.
TEST_F(BookList, ChunkedDownloadShowsTheSpinnerThenChoosesTheBook)
{
    open();
    waitForRows(3);
    // One reply for book 11 is sent in chunks with no length, so the client never learns the total
    // size.
    server().control(QStringLiteral("chunked"),
                     {{QStringLiteral("path"), downloadPath(11)}, {QStringLiteral("count"), 1}});
    int barShown = 0;
    int spinnerShown = 0;
    // The page is the connection's context, so the slot is dropped when the page is deleted. Each
    // change while book 11 downloads counts whether its visible indicator was the spinner or the
    // bar.
    QObject::connect(app.get(), &AppProvider::changed, screen.data(), [&] {
        if (!screen || !app->isDownloading() || !row(11))
            return;
        DownloadProgressView *progress = row(11)->progressView();
        if (progress->isVisible())
            (progress->showsSpinner() ? spinnerShown : barShown) += 1;
    });
    QTest::mouseClick(row(11), Qt::LeftButton);
    // A successful choice pops the pushed page, which clears the QPointer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen; }, 10000)) << "the page closes";

    EXPECT_GT(spinnerShown, 0);
    EXPECT_EQ(barShown, 0);
    ASSERT_TRUE(app->currentBook());
    EXPECT_EQ(app->currentBook()->id, 11);
    EXPECT_TRUE(app->currentBook()->isDownloaded);
    // The snack bar sits on the navigator, which outlives the page, and stays for 4000 ms. Depth 1
    // means only the home page is left.
    EXPECT_EQ(snackText(), QStringLiteral("词书下载并导入成功！已开启离线学习"));
    EXPECT_EQ(SnackBar::current(navigator)->durationMs(), 4000);
    EXPECT_EQ(navigator->depth(), 1);
}

// The current book, already downloaded, is chosen again without a download:
// the study plan is assembled again and the page closes.
TEST_F(BookList, ChoosingTheDownloadedCurrentBookSelectsItAgain)
{
    // The app is prepared before open(), which then reuses it. Book 11 is fetched, downloaded with
    // its hash and selected, so it is current and downloaded when the page appears.
    app = std::make_unique<TestApp>();
    awaitTask(app->fetchBooksFromServer());
    awaitTask(app->downloadBook(11, hashOf(11)));
    VocabularyBook downloaded;
    for (const VocabularyBook &b : app->books()) {
        if (b.id == 11)
            downloaded = b;
    }
    ASSERT_TRUE(downloaded.isDownloaded);
    awaitTask(app->selectBook(downloaded));
    open();
    waitForRows(3);
    EXPECT_EQ(labelText(row(11), "bookCurrentTag"), QStringLiteral("当前"));
    EXPECT_EQ(labelText(row(11), "bookDownloadTag"), QStringLiteral("已下载"));
    // The current book's row hides its arrow while other rows keep theirs.
    EXPECT_FALSE(row(11)->findChild<QLabel *>(QStringLiteral("bookArrow"))->isVisible());
    EXPECT_TRUE(row(12)->findChild<QLabel *>(QStringLiteral("bookArrow"))->isVisible());

    // Clears the server counters, so the download path count afterwards covers only the
    // reselection.
    server().control(QStringLiteral("reset-stats"));
    // Any change signal counts; rebuilding the study plan raises at least one.
    QSignalSpy queueLoads(app.get(), &AppProvider::changed);
    row(11)->setFocus();
    QTest::keyClick(row(11), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen; }, 10000));
    EXPECT_EQ(requestsTo(downloadPath(11)), 0) << "no second download";
    EXPECT_GT(queueLoads.count(), 0);
    EXPECT_FALSE(app->newWordQueue().isEmpty());
    EXPECT_EQ(snackText(), QString());
}

TEST_F(BookList, FailedDownloadKeepsThePageWithTheErrorSnackBar)
{
    open();
    waitForRows(3);
    // Only the download of book 12 fails.
    failNext(downloadPath(12), 500);
    choose(12);

    ASSERT_TRUE(screen);
    // On failure the page stays on top of the navigator.
    EXPECT_EQ(navigator->top(), screen.data());
    const QString text = snackText();
    // The snack text is the fixed prefix followed by the error's own text, so it must be longer
    // than the prefix alone.
    EXPECT_TRUE(text.startsWith(QStringLiteral("下载失败，请检查网络或后端服务: ")))
        << text.toStdString();
    EXPECT_GT(text.size(), QStringLiteral("下载失败，请检查网络或后端服务: ").size())
        << "the error text follows";
    EXPECT_FALSE(screen->downloadingBookId());
    // The failed row loses its indicator and still reads as not downloaded.
    EXPECT_FALSE(row(12)->progressView()->isVisible());
    EXPECT_EQ(labelText(row(12), "bookDownloadTag"), QStringLiteral("未下载"));
    EXPECT_FALSE(app->currentBook() && app->currentBook()->id == 12);
}

// As the navigator's first page the list stays open, so two books are
// downloaded one after the other.
TEST_F(BookList, TwoDownloadsInTurn)
{
    // As the root the page is never popped, so a second choice can follow the first on the same
    // page.
    open(/*asHome=*/true);
    waitForRows(3);
    choose(11);
    choose(12);
    ASSERT_TRUE(screen) << "the first page never closes";
    EXPECT_EQ(app->currentBook()->id, 12);
    EXPECT_EQ(labelText(row(11), "bookDownloadTag"), QStringLiteral("已下载"));
    EXPECT_EQ(labelText(row(12), "bookCurrentTag"), QStringLiteral("当前"));
    // Each book was fetched exactly once, so the second choice did not fetch book 11 again.
    EXPECT_EQ(requestsTo(downloadPath(11)), 1);
    EXPECT_EQ(requestsTo(downloadPath(12)), 1);
}

// A tap during a download moves the indicator to the later book; the first
// download ending must not take the indicator off the one still running.
TEST_F(BookList, OverlappingDownloadsKeepTheIndicatorOnTheLaterTap)
{
    open(/*asHome=*/true);
    waitForRows(3);
    // Book 11 answers after 300 ms and book 12 after 2500 ms, so the first tap's download ends
    // while the second is still running.
    server().control(QStringLiteral("delay"), {{QStringLiteral("path"), downloadPath(11)},
                                               {QStringLiteral("ms"), 300},
                                               {QStringLiteral("count"), 1}});
    server().control(QStringLiteral("delay"), {{QStringLiteral("path"), downloadPath(12)},
                                               {QStringLiteral("ms"), 2500},
                                               {QStringLiteral("count"), 1}});
    QSignalSpy finished(screen.data(), &BookListScreen::choiceFinished);
    QTest::mouseClick(row(11), Qt::LeftButton);
    // Two taps with no wait between them. The indicator follows the later tap at once.
    QTest::mouseClick(row(12), Qt::LeftButton);
    EXPECT_EQ(screen->downloadingBookId(), 12);
    EXPECT_FALSE(row(11)->progressView()->isVisible()) << "the indicator moved";
    EXPECT_TRUE(row(12)->progressView()->isVisible());

    // The first finish belongs to book 11, which becomes current while the mark stays on 12.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
    EXPECT_EQ(app->currentBook()->id, 11);
    EXPECT_EQ(screen->downloadingBookId(), 12)
        << "the first download ending leaves the second's mark";
    EXPECT_TRUE(row(12)->progressView()->isVisible());

    // The second finish clears the mark and makes book 12 current.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 10000));
    EXPECT_FALSE(screen->downloadingBookId());
    EXPECT_EQ(app->currentBook()->id, 12);
}
