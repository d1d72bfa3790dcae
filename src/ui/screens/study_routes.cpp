/*
 * One factory function per study page, each returning a new Page built from its arguments. The
 * book pages pass on only the VocabularyBook fields that their screen constructors take.
 */
#include "screens/study_routes.h"

#include "navigation/page.h"
#include "screens/book_detail_screen.h"
#include "screens/book_list_screen.h"
#include "screens/pending_queue_screen.h"
#include "screens/placeholder_page.h"
#include "screens/reciting_screen.h"
#include "screens/review_queue_screen.h"
#include "widgets/app_bar.h"

#include <QVBoxLayout>

namespace StudyRoutes {

Page *placeholderPage(const QString &objectName, const QString &title, const QString &text)
{
    auto *page = new Page;
    page->setObjectName(objectName);
    page->setAccessibleName(title);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(title));
    // Stretch factor 1 lets the note fill all the height below the title bar. Its object name is
    // the page's object name with "Body" appended.
    layout->addWidget(new PlaceholderPage(objectName + QStringLiteral("Body"), title, text), 1);
    return page;
}

Page *recitingPage(AppProvider *app, const QString &mode, const QString &scope,
                   const QString &source)
{
    return new RecitingScreen(app, mode, scope, source);
}

Page *pendingQueuePage(AppProvider *app, const VocabularyBook &book)
{
    return new PendingQueueScreen(app, book.id);
}

Page *reviewQueuePage(const VocabularyBook &book)
{
    return new ReviewQueueScreen(book.id);
}

Page *bookDetailPage(AppProvider *app, const VocabularyBook &book, bool pickMode)
{
    // The book's totalWords is narrowed to int for the screen constructor.
    return new BookDetailScreen(app, book.id, book.name, static_cast<int>(book.totalWords),
                                pickMode);
}

Page *bookListPage(AppProvider *app)
{
    return new BookListScreen(app);
}

} // namespace StudyRoutes
