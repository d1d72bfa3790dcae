#include "navigation/page.h"

#include "navigation/navigator.h"

Page::Page(QWidget *parent)
    : QWidget(parent)
{
    // The style sheet paints the page background.
    setAttribute(Qt::WA_StyledBackground);
}

Navigator *Page::navigator() const
{
    return Navigator::of(this);
}
