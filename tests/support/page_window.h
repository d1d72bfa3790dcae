#pragma once

#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

class Navigator;

// A shown window holding a navigator, as the shell holds its tabs: the home
// page carries the given content (a tab screen), and the pages and dialogs
// the content opens go on top of it.
class PageWindow
{
public:
    ~PageWindow();

    // Opens the window with `content` (or nothing) on a home page named
    // "home"; returns the navigator.
    Navigator *open(QWidget *content, int width, int height);
    // Deletes the window, then waits until the background work it started
    // (plan reloads, session ends) has finished.
    void close();

    QWidget *window() const { return m_window.get(); }
    Navigator *navigator() const { return m_navigator; }

private:
    std::unique_ptr<QWidget> m_window;
    Navigator *m_navigator = nullptr;
};

// The named child of `root`; a test failure when there is none.
template <typename T> T *child(QWidget *root, const char *name)
{
    T *found = root->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The text of the named label or button under `root`.
QString textOf(QWidget *root, const char *name);
