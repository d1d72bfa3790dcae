/*
 * Pages sit in a QStackedLayout on an inner widget, and dialogs sit in ModalBarrier overlays above
 * it, with m_routes and m_dialogs as their ordered records. The push and showDialog calls park a
 * coroutine on a frame-held RouteCompletion that pop or onDialogFinished completes; the
 * fire-and-forget variants pass null. An application-wide filter turns back input into handleBack.
 */
#include "navigation/navigator.h"

#include "navigation/dialog.h"
#include "navigation/modal_barrier.h"
#include "navigation/page.h"
#include "navigation/route_completion.h"
#include "navigation/route_observer.h"

#include <QApplication>
#include <QCoroSignal>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStackedLayout>

#include <algorithm>
#include <utility>

Navigator::Navigator(Page *home, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
    m_pages = new QWidget(this);
    m_pages->setObjectName(QStringLiteral("navigatorPages"));
    m_stack = new QStackedLayout(m_pages);
    m_stack->setContentsMargins(0, 0, 0, 0);
    // The home goes in without a completion and, with no previous page, emits nothing and tells no
    // observer.
    addRoute(home, nullptr);
    // Filtering the whole application catches back events whatever widget has focus; the
    // destructor removes the filter again.
    qApp->installEventFilter(this);
}

Navigator::~Navigator()
{
    qApp->removeEventFilter(this);
    // Whoever still waits learns that nothing came back. Their pages are
    // about to go with this navigator, which their QPointer guard notices.
    const QList<Route> routes = m_routes;
    const QList<DialogEntry> dialogs = m_dialogs;
    m_routes.clear();
    m_dialogs.clear();
    for (const DialogEntry &entry : dialogs) {
        if (entry.completion)
            entry.completion->complete({});
    }
    for (const Route &route : routes) {
        if (route.completion)
            route.completion->complete({});
    }
}

Navigator *Navigator::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *navigator = qobject_cast<Navigator *>(const_cast<QWidget *>(w)))
            return navigator;
    }
    return nullptr;
}

QCoro::Task<QVariant> Navigator::push(Page *page)
{
    RouteCompletion completion;
    addRoute(page, &completion);
    // The completion lives in this coroutine frame, and the route keeps only a raw pointer until
    // pop or the destructor completes it.
    QVariant result = co_await qCoro(&completion, &RouteCompletion::completed);
    co_return result;
}

void Navigator::pushPage(Page *page)
{
    addRoute(page, nullptr);
}

void Navigator::addRoute(Page *page, RouteCompletion *completion)
{
    Page *previous = top();
    m_routes.append({page, completion});
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    // Focus stays on an open dialog when a page is pushed underneath it.
    if (m_dialogs.isEmpty())
        page->setFocus();
    if (previous) {
        emit pagePushed(page);
        if (m_observer)
            m_observer->didPush(page, previous);
    }
}

bool Navigator::pop(const QVariant &result)
{
    // The home never pops, and the false result lets the back event fall through.
    if (m_routes.size() <= 1)
        return false;
    // The page pointer may already be null if the page was destroyed elsewhere; the entry is still
    // dropped and its completion still fires.
    const Route route = m_routes.takeLast();
    Page *below = top();
    if (route.page) {
        m_stack->removeWidget(route.page);
        route.page->hide();
        route.page->deleteLater();
    }
    m_stack->setCurrentWidget(below);
    restoreFocus();
    emit pagePopped(route.page);
    if (m_observer)
        m_observer->didPop(route.page, below);
    // Last: the pusher resumes right here and may push again.
    if (route.completion)
        route.completion->complete(result);
    return true;
}

Page *Navigator::top() const
{
    return m_routes.isEmpty() ? nullptr : m_routes.last().page.data();
}

Page *Navigator::home() const
{
    return m_routes.isEmpty() ? nullptr : m_routes.first().page.data();
}

QCoro::Task<QVariant> Navigator::showDialog(Dialog *dialog)
{
    RouteCompletion completion;
    addDialog(dialog, &completion);
    QVariant result = co_await qCoro(&completion, &RouteCompletion::completed);
    co_return result;
}

void Navigator::openDialog(Dialog *dialog)
{
    addDialog(dialog, nullptr);
}

void Navigator::addDialog(Dialog *dialog, RouteCompletion *completion)
{
    // The barrier takes the dialog as its child, so deleting the barrier later deletes the dialog
    // too.
    auto *barrier = new ModalBarrier(dialog, this);
    m_dialogs.append({dialog, barrier, completion});
    // The pages below cannot be used until the dialog is answered.
    m_pages->setEnabled(false);
    // With stacked dialogs, only the newest barrier takes input.
    for (const DialogEntry &entry : std::as_const(m_dialogs)) {
        if (entry.barrier != barrier)
            entry.barrier->setEnabled(false);
    }
    // The navigator is the lambda's context, so a finish after the navigator is gone calls
    // nothing.
    connect(dialog, &Dialog::finished, this,
            [this, dialog](const QVariant &result) { onDialogFinished(dialog, result); });
    barrier->relayout();
    barrier->show();
    barrier->raise();
    dialog->setFocus();
    emit dialogShown(dialog);
}

Dialog *Navigator::topDialog() const
{
    return m_dialogs.isEmpty() ? nullptr : m_dialogs.last().dialog.data();
}

void Navigator::onDialogFinished(Dialog *dialog, const QVariant &result)
{
    // Looked up by pointer because a dialog below the top may finish too; a dialog that is unknown
    // or already removed is ignored.
    const auto it = std::find_if(m_dialogs.begin(), m_dialogs.end(),
                                 [dialog](const DialogEntry &e) { return e.dialog == dialog; });
    if (it == m_dialogs.end())
        return;
    const DialogEntry entry = *it;
    m_dialogs.erase(it);
    entry.barrier->hide();
    entry.barrier->deleteLater();
    if (m_dialogs.isEmpty())
        m_pages->setEnabled(true);
    else
        m_dialogs.last().barrier->setEnabled(true);
    restoreFocus();
    // Completed last, once the navigator state is consistent, because the awaiting code resumes
    // inside this call.
    if (entry.completion)
        entry.completion->complete(result);
}

void Navigator::restoreFocus()
{
    if (!m_dialogs.isEmpty()) {
        if (Dialog *dialog = topDialog())
            dialog->setFocus();
    } else if (Page *page = top()) {
        page->setFocus();
    }
}

bool Navigator::handleBack()
{
    if (!m_dialogs.isEmpty()) {
        Dialog *dialog = topDialog();
        if (dialog && dialog->backDismissible()) {
            dialog->finish();
            return true;
        }
        // A dialog that must be answered swallows the back.
        return false;
    }
    // With only the home left there is nothing to pop, so the event continues to the focused
    // widget.
    if (m_routes.size() <= 1)
        return false;
    Page *page = top();
    if (page && !page->canPop()) {
        page->onPopRefused();
        return true;
    }
    return pop();
}

bool Navigator::isBackEvent(QEvent *event) const
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Escape counts only without modifiers, and Left only with Alt alone; Shift+Escape or
        // Ctrl+Alt+Left pass through.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier)
            return true;
        return key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier;
    }
    if (event->type() == QEvent::MouseButtonPress)
        return static_cast<QMouseEvent *>(event)->button() == Qt::BackButton;
    return false;
}

bool Navigator::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType() || !isBackEvent(event))
        return false;
    // Only events aimed at this navigator's window, not at popups or other
    // top-level windows. A back with nothing to close goes on to the widget
    // (a search field may clear itself on Escape); one that closed something
    // is consumed so it does not close the next thing as it propagates.
    if (static_cast<QWidget *>(watched)->window() != window())
        return false;
    return handleBack();
}

void Navigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The pages widget is not in a layout, so it is sized by hand; each barrier follows and
    // recentres its dialog.
    m_pages->setGeometry(rect());
    for (const DialogEntry &entry : std::as_const(m_dialogs))
        entry.barrier->relayout();
}
