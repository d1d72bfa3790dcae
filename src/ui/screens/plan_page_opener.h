#pragma once

#include <QCoroTask>
#include <QPointer>

class AppProvider;
class Page;
class QWidget;

// The tabs of the day's plan open their pages (a session, a queue, a book)
// over the shell, and reload the plan once such a page closes, since what
// happened there may have changed it.
namespace PlanPageOpener {

// Pushes `page` on the navigator of `from` and waits until it is closed;
// then starts the plan reload without waiting for it. True when the reload
// was started; false when there was no navigator (the page is deleted) or
// `from` or the application state went away meanwhile.
QCoro::Task<bool> open(QWidget *from, QPointer<AppProvider> app, Page *page);

} // namespace PlanPageOpener
