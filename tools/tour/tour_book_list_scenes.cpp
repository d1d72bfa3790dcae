#include "tour/tour_book_list_scenes.h"

#include "screens/book_list_screen.h"
#include "services/app_provider.h"
#include "tour/tour_stage.h"
#include "widgets/book_category_group.h"
#include "widgets/book_row.h"

#include <QTest>

#include <cstdio>

namespace {

BookListScreen *openExpanded(TourStage &stage, QWidget *&window)
{
    AppProvider &app = stage.localApp();
    auto *screen = new BookListScreen(&app);
    window = stage.pushOnRoot(app, screen);
    if (!QTest::qWaitFor([screen] { return !screen->groups().isEmpty(); }, 10000))
        std::fprintf(stderr, "tour: the book list never filled\n");
    for (BookCategoryGroup *group : screen->groups())
        group->setExpanded(true);
    return screen;
}

} // namespace

namespace TourBookListScenes {

QWidget *bookList(TourStage &stage)
{
    QWidget *window = nullptr;
    openExpanded(stage, window);
    return window;
}

QWidget *bookListDownloading(TourStage &stage)
{
    QWidget *window = nullptr;
    BookListScreen *screen = openExpanded(stage, window);
    // A frozen moment of a download: the page stops following the state so
    // the picture keeps the indicator where a running download puts it.
    QObject::disconnect(&stage.localApp(), nullptr, screen, nullptr);
    for (BookRow *row : screen->rows()) {
        if (!row->book().isDownloaded) {
            row->setDownloading(true);
            row->setProgress(0.376);
            break;
        }
    }
    return window;
}

} // namespace TourBookListScenes
