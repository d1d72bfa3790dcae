/*
 * Builds the three tab screens and the book-list page the main shell shows, each from the shared
 * application provider alone; no parent is passed here, so placing each result in a widget tree is
 * left to the caller.
 */
#include "screens/main_shell_pages.h"

#include "navigation/page.h"
#include "screens/book_list_screen.h"
#include "screens/stats_screen.h"
#include "screens/study_screen.h"
#include "screens/test_screen.h"
#include "widgets/app_bar.h"

#include <QVBoxLayout>

namespace MainShellPages {

QWidget *createStudyPage(AppProvider *app)
{
    return new StudyScreen(app);
}

QWidget *createTestPage(AppProvider *app)
{
    return new TestScreen(app);
}

QWidget *createStatsPage(AppProvider *app)
{
    return new StatsScreen(app);
}

Page *createBookListPage(AppProvider *app)
{
    return new BookListScreen(app);
}

} // namespace MainShellPages
