#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

class Dialog;
class ModalBarrier;
class Page;
class QStackedLayout;
class RouteCompletion;
class RouteObserver;

// A stack of pages with modal dialogs on top. The bottom page (the home)
// never leaves. Back — Escape, Alt+Left or the mouse back button anywhere in
// the navigator's window — closes the top dialog when it allows that, and
// otherwise pops the top page unless the page refuses (Page::canPop).
//
// push() and showDialog() are awaitable: the pusher gets the result the page
// or dialog finished with, or a null QVariant when it left by a plain back
// or the navigator went away. Code that resumes into a page after such a
// wait must hold the page in a QPointer and stop when it is gone:
//
//     QPointer<MyPage> self(this);
//     const QVariant picked = co_await navigator()->push(new PickerPage);
//     if (!self)
//         co_return;
class Navigator : public QWidget
{
    Q_OBJECT

public:
    explicit Navigator(Page *home, QWidget *parent = nullptr);
    ~Navigator() override;

    // The navigator holding a widget (walks up the parents), or null.
    static Navigator *of(const QWidget *widget);

    // Pages. The navigator takes ownership and deletes a page once popped.
    QCoro::Task<QVariant> push(Page *page);
    void pushPage(Page *page); // when the result does not matter
    bool pop(const QVariant &result = {});
    Page *top() const;
    Page *home() const;
    int depth() const { return m_routes.size(); }

    // Dialogs. The navigator takes ownership and deletes a dialog once it
    // finished.
    QCoro::Task<QVariant> showDialog(Dialog *dialog);
    void openDialog(Dialog *dialog); // when the answer does not matter
    Dialog *topDialog() const;

    // The back action; true when something closed or a page ran its own
    // leave action.
    bool handleBack();

    void setRouteObserver(RouteObserver *observer) { m_observer = observer; }

signals:
    void pagePushed(Page *page);
    void pagePopped(Page *page);
    void dialogShown(Dialog *dialog);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Route
    {
        QPointer<Page> page;
        RouteCompletion *completion = nullptr; // owned by the awaiting push()
    };
    struct DialogEntry
    {
        QPointer<Dialog> dialog;
        ModalBarrier *barrier = nullptr;
        RouteCompletion *completion = nullptr;
    };

    void addRoute(Page *page, RouteCompletion *completion);
    void addDialog(Dialog *dialog, RouteCompletion *completion);
    void onDialogFinished(Dialog *dialog, const QVariant &result);
    bool isBackEvent(QEvent *event) const;
    void restoreFocus();

    QStackedLayout *m_stack = nullptr;
    QWidget *m_pages = nullptr;
    QList<Route> m_routes;
    QList<DialogEntry> m_dialogs;
    RouteObserver *m_observer = nullptr;
};
