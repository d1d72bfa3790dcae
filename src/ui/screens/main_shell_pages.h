#pragma once

class AppProvider;
class Page;
class QWidget;

// The pages the main shell shows or opens but does not build itself. Each
// is made in one place, so that putting the real screen in is a one-line
// change here.
namespace MainShellPages {

// The three tab pages, created once per shell in this order.
QWidget *createStudyPage(AppProvider *app);
QWidget *createTestPage(AppProvider *app);
QWidget *createStatsPage(AppProvider *app);

// Pushed by the book row of the settings.
Page *createBookListPage(AppProvider *app);

} // namespace MainShellPages
