/*
 * Builds a clickable list row as a horizontal layout whose stretching first item is a
 * title-over-subtitle column, with trailing widgets appended to its right in the order they are
 * set. The subtitle label always exists but stays hidden while its text is empty, so setSubtitle
 * can reveal it later. A left press followed by a release inside the row, or Space, Return or
 * Enter, emits clicked.
 */
#include "widgets/list_row.h"

#include "widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

ListRow::ListRow(const QString &objectName, const QString &title, const QString &subtitle,
                 QWidget *parent)
    : QFrame(parent)
{
    setObjectName(objectName);
    setAccessibleName(title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(16, 12, 16, 12);
    m_layout->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = UiKit::label(objectName + QStringLiteral("Title"), title);
    UiKit::setTextStyle(m_title, UiKit::TextStyle::Body, true);
    m_subtitle =
        UiKit::label(objectName + QStringLiteral("Subtitle"), subtitle, UiKit::TextStyle::Caption);
    UiKit::setTextRole(m_subtitle, UiKit::TextRole::Secondary);
    m_subtitle->setWordWrap(true);
    m_subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // Stretch 1 gives the text column all spare width, which pushes trailing widgets against the
    // right edge.
    m_layout->addLayout(texts, 1);
}

void ListRow::setTrailing(QWidget *widget)
{
    // Each call appends one more widget and removes none, so two calls show both widgets side by
    // side.
    m_layout->addWidget(widget, 0, Qt::AlignVCenter);
}

void ListRow::setTrailingText(const QString &text)
{
    // Named after the row, e.g. a row "syncRow" gives "syncRowTrailing".
    QLabel *mark =
        UiKit::label(objectName() + QStringLiteral("Trailing"), text, UiKit::TextStyle::Title);
    UiKit::setTextRole(mark, UiKit::TextRole::Primary);
    setTrailing(mark);
}

void ListRow::setSubtitle(const QString &subtitle)
{
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

void ListRow::mousePressEvent(QMouseEvent *event)
{
    // Accepted, so the release comes back here.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void ListRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a release still inside the row counts, so dragging off the row before letting go emits
    // nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QFrame::mouseReleaseEvent(event);
}

void ListRow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        // Returning without the base call keeps the key from reaching the parent; held keys also
        // send auto-repeats here, each emitting clicked.
        emit clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}
