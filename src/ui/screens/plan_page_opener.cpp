/*
 * Pushes a page on the navigator found from a widget and, after that push completes, starts a
 * study-queue reload in the background.
 */
#include "screens/plan_page_opener.h"

#include "navigation/navigator.h"
#include "navigation/page.h"
#include "services/app_provider.h"
#include "utils/background_task.h"

namespace PlanPageOpener {

QCoro::Task<bool> open(QWidget *from, QPointer<AppProvider> app, Page *page)
{
    QPointer<QWidget> self(from);
    Navigator *navigator = Navigator::of(from);
    if (!navigator) {
        // The page was never pushed, so nothing else owns it.
        delete page;
        co_return false;
    }
    co_await navigator->push(page);
    if (!self || !app)
        co_return false;
    runInBackground(app->loadStudyQueue(), self,
                    QStringLiteral("[StudyProgress] loadStudyQueue 失败: "));
    co_return true;
}

} // namespace PlanPageOpener
