/*
 * Builds a scroll area whose page centres one column, no wider than maxWidth, between two
 * stretches. The column's layout is handed back through body for the caller to fill.
 */
#include "widgets/centred_column.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace CentredColumn {

QScrollArea *create(const QString &objectName, const QString &accessibleName, int maxWidth,
                    const QMargins &margins, QVBoxLayout **body)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(objectName);
    // It takes focus so that the keyboard can scroll it, so it needs a name.
    scroll->setAccessibleName(accessibleName);
    // A resizable widget makes the page follow the viewport's width, which the centring depends
    // on.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *centring = new QHBoxLayout(page);
    centring->setContentsMargins(margins);
    auto *column = new QWidget;
    column->setMaximumWidth(maxWidth);
    *body = new QVBoxLayout(column);
    (*body)->setContentsMargins(0, 0, 0, 0);
    (*body)->setSpacing(14);
    centring->addStretch();
    // With a stretch of 100 against the two stretches, the column takes all the spare width until
    // its maximum stops it. The stretches then share the rest and centre the column.
    centring->addWidget(column, 100);
    centring->addStretch();
    scroll->setWidget(page);
    // Both backgrounds stay unfilled so the window behind shows through.
    scroll->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    return scroll;
}

} // namespace CentredColumn
