/*
 * Builds a card that shows an announcement map: an icon, a title, a close button and a selectable
 * body. setAnnouncement reads the title and content fields through textField. When both come out
 * empty it hides the card and returns false; otherwise it fills the labels and the accessible name
 * and description. Clicking the close button, or pressing Return or Enter on it through the event
 * filter, emits closeRequested; the card does not hide itself.
 */
#include "screens/settings_announcement_card.h"

#include "screens/settings_icons.h"
#include "theme/theme.h"
#include "widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

SettingsAnnouncementCard::SettingsAnnouncementCard(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("announcementCard"));
    setProperty("card", true);
    setAccessibleName(QStringLiteral("系统公告"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 8, 14);
    layout->setSpacing(6);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    m_icon = new QLabel;
    m_icon->setObjectName(QStringLiteral("announcementIcon"));
    m_icon->setAccessibleName(QStringLiteral("公告"));
    m_title = UiKit::label(QStringLiteral("announcementTitle"));
    UiKit::setTextStyle(m_title, UiKit::TextStyle::Body, true);
    m_title->setWordWrap(true);
    m_close = new QToolButton;
    m_close->setObjectName(QStringLiteral("announcementClose"));
    m_close->setText(QStringLiteral("✕"));
    m_close->setAccessibleName(QStringLiteral("关闭公告"));
    m_close->setToolTip(QStringLiteral("关闭公告"));
    m_close->setAutoRaise(true);
    m_close->setFocusPolicy(Qt::StrongFocus);
    m_close->setCursor(Qt::PointingHandCursor);
    titleRow->addWidget(m_icon, 0, Qt::AlignTop);
    titleRow->addWidget(m_title, 1);
    titleRow->addWidget(m_close, 0, Qt::AlignTop);
    layout->addLayout(titleRow);

    // Server text: plain, selectable with the mouse and the keyboard.
    m_body = UiKit::label(QStringLiteral("announcementBody"));
    m_body->setWordWrap(true);
    m_body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_body->setFocusPolicy(Qt::StrongFocus);
    m_body->setContentsMargins(0, 0, 8, 0);
    layout->addWidget(m_body);

    connect(m_close, &QToolButton::clicked, this, &SettingsAnnouncementCard::closeRequested);
    // The card filters the button's own key events, so it sees Return and Enter before the button
    // handles them.
    m_close->installEventFilter(this);
}

bool SettingsAnnouncementCard::eventFilter(QObject *watched, QEvent *event)
{
    // Enter closes the card as Space does.
    if (watched == m_close && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // click() emits clicked, which the connection in the constructor forwards as
            // closeRequested. Returning true keeps the key from going any further.
            m_close->click();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

std::optional<QString> SettingsAnnouncementCard::textField(const QVariantMap &announcement,
                                                           const QString &key)
{
    const QVariant value = announcement.value(key);
    // Only a value whose type is QString counts; a number or a list under the key gives none, not
    // its string form.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

bool SettingsAnnouncementCard::setAnnouncement(const QVariantMap &announcement)
{
    // A missing or non-text title falls back to the default title. A title stored as an empty
    // string stays empty, and only that case, with an empty or missing body, hides the card.
    const QString title =
        textField(announcement, QStringLiteral("title")).value_or(QStringLiteral("系统公告"));
    const QString body = textField(announcement, QStringLiteral("content")).value_or(QString());
    if (title.isEmpty() && body.isEmpty()) {
        hide();
        return false;
    }
    // The icon is redrawn on each call, at the title font's line height, in the theme's warning
    // colour, scaled for the screen's pixel ratio.
    m_icon->setPixmap(SettingsIcons::megaphone(QFontMetrics(m_title->font()).height(),
                                               Theme::current().warning, devicePixelRatioF()));
    m_title->setText(title);
    m_body->setText(body);
    // With an empty body the body label is hidden, so the card shows only the title row.
    m_body->setVisible(!body.isEmpty());
    // An empty title falls back to the default accessible name.
    setAccessibleName(title.isEmpty() ? QStringLiteral("系统公告") : title);
    setAccessibleDescription(body);
    return true;
}
