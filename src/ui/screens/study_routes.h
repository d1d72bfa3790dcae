#pragma once

#include "models/word_models.h"

#include <QString>

class AppProvider;
class Page;

// The pages the study home and the test tab open, one function each, so
// that each page is created in exactly one place.
namespace StudyRoutes {

Page *recitingPage(AppProvider *app, const QString &mode, const QString &scope,
                   const QString &source);
Page *pendingQueuePage(AppProvider *app, const VocabularyBook &book);
Page *reviewQueuePage(const VocabularyBook &book);
// The book's words. In pick mode the page opens in selection mode and
// finishes with the result true once words were added to the new-word queue.
Page *bookDetailPage(AppProvider *app, const VocabularyBook &book, bool pickMode = false);
Page *bookListPage(AppProvider *app);

// A page with a title bar and a note saying what it will show.
Page *placeholderPage(const QString &objectName, const QString &title, const QString &text);

} // namespace StudyRoutes
