#pragma once

#include <QVariant>
#include <QWidget>

class Navigator;

// One page (route) of the navigator. A page is pushed with
// Navigator::push and leaves with Navigator::pop, handing its result to
// whoever pushed it.
//
// A page that must do something before it may leave (end a session, confirm
// discarding input) refuses the plain back: it returns false from canPop()
// and runs its own leave action in onPopRefused(), which usually ends in
// navigator()->pop(result).
class Page : public QWidget
{
    Q_OBJECT

public:
    explicit Page(QWidget *parent = nullptr);

    virtual bool canPop() const { return true; }
    virtual void onPopRefused() {}

    // The navigator holding this page, or null before it is pushed.
    Navigator *navigator() const;
};
