/*
 * Finish reports a result only once; any later barrier click or back is ignored.
 */
#include "navigation/dialog.h"

Dialog::Dialog(QWidget *parent)
    : QFrame(parent)
{
    setAttribute(Qt::WA_StyledBackground);
}

void Dialog::finish(const QVariant &result)
{
    if (m_finished)
        return;
    m_finished = true;
    emit finished(result);
}
