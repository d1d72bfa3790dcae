#include "screens/main_shell_pages.h"

#include "navigation/page.h"
#include "screens/book_list_screen.h"
#include "screens/placeholder_page.h"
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

QWidget *createStatsPage(AppProvider *)
{
    return new PlaceholderPage(QStringLiteral("statsTabPage"), QStringLiteral("统计"),
                               QStringLiteral("30 天学习热力图、最近七个学习日的图表与每日记录"));
}

Page *createBookListPage(AppProvider *app)
{
    return new BookListScreen(app);
}

} // namespace MainShellPages
