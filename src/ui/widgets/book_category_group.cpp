/*
 * A collapsible card: a focusable header with the category's icon badge, title, book-count
 * subtitle and a chevron, above a body of rows added through addRow. The header's paint,
 * mouse-release and key events go through eventFilter, and both the mouse and the keyboard toggle
 * through setExpanded. setExpanded shows or hides the body, refreshes the chevron and accessible
 * description, and emits expandedChanged only on a real change.
 */
#include "widgets/book_category_group.h"

#include "widgets/ui_kit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

BookCategoryGroup::BookCategoryGroup(const QString &category, int bookCount, QWidget *parent)
    : QFrame(parent)
    , m_category(category)
    , m_style(BookCategoryStyle::forCategory(category))
{
    setObjectName(QStringLiteral("bookGroup"));
    // Selects the card rule of the theme's style sheet.
    setProperty("card", true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    const QString subtitle = QString::number(bookCount) + QStringLiteral(" 本词书");
    m_header = new QFrame;
    m_header->setObjectName(QStringLiteral("bookGroupHeader"));
    m_header->setFocusPolicy(Qt::StrongFocus);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setAccessibleName(category);
    // Routes the header's events to this group's eventFilter.
    m_header->installEventFilter(this);
    auto *headerLayout = new QHBoxLayout(m_header);
    headerLayout->setContentsMargins(16, 12, 16, 12);
    headerLayout->setSpacing(12);
    headerLayout->addWidget(new CategoryIconBadge(m_style, 40));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *title = UiKit::label(QStringLiteral("bookGroupTitle"), category);
    UiKit::setTextStyle(title, UiKit::TextStyle::Body, true);
    m_subtitle =
        UiKit::label(QStringLiteral("bookGroupSubtitle"), subtitle, UiKit::TextStyle::Caption);
    UiKit::setTextRole(m_subtitle, UiKit::TextRole::Secondary);
    texts->addWidget(title);
    texts->addWidget(m_subtitle);
    headerLayout->addLayout(texts, 1);
    m_chevron = UiKit::label(QStringLiteral("bookGroupChevron"), QStringLiteral("⌄"),
                             UiKit::TextStyle::Title);
    UiKit::setTextRole(m_chevron, UiKit::TextRole::Secondary);
    headerLayout->addWidget(m_chevron);
    layout->addWidget(m_header);

    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("bookGroupBody"));
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 4);
    m_bodyLayout->setSpacing(0);
    layout->addWidget(m_body);
    // Starts collapsed; the call also sets the initial chevron and accessible description.
    setExpanded(false);
}

void BookCategoryGroup::addRow(QWidget *row)
{
    m_bodyLayout->addWidget(row);
}

void BookCategoryGroup::setExpanded(bool expanded)
{
    // Repeated calls with the same state still refresh the texts but do not emit.
    const bool changed = expanded != m_expanded;
    m_expanded = expanded;
    m_body->setVisible(expanded);
    m_chevron->setText(expanded ? QStringLiteral("⌃") : QStringLiteral("⌄"));
    // Screen readers hear the book count followed by the state, for example "3 本词书，已展开".
    m_header->setAccessibleDescription(
        m_subtitle->text() + (expanded ? QStringLiteral("，已展开") : QStringLiteral("，已收起")));
    if (changed)
        emit expandedChanged(expanded);
}

bool BookCategoryGroup::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header) {
        // Returning true skips the header's own paint handling while it has focus, so only the
        // ring is drawn then.
        if (event->type() == QEvent::Paint && m_header->hasFocus()) {
            // The keyboard focus ring.
            QPainter painter(m_header);
            painter.setRenderHint(QPainter::Antialiasing);
            // Highlight comes from the group's palette, which Theme::palette sets to the primary
            // role.
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.drawRoundedRect(QRectF(m_header->rect()).adjusted(2, 2, -2, -2), 10, 10);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // Toggles on release rather than on press.
            setExpanded(!m_expanded);
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // With any modifier held, the key goes on to normal handling.
            if (key->modifiers() == Qt::NoModifier &&
                (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                 key->key() == Qt::Key_Space)) {
                setExpanded(!m_expanded);
                return true;
            }
        }
    }
    // Other events, and those of any other watched object, go to QFrame.
    return QFrame::eventFilter(watched, event);
}
