/*
 * Builds a confirmation dialog with a warning icon, an error-styled title, a body text, a cancel
 * button and a danger-styled confirm button. Cancel ends the dialog with finish() and confirm ends
 * it with finish(true). Each child's object name is the dialog's name plus a suffix, so separate
 * dialogs keep distinct names. Cancel is the default button and the focus proxy, so focus starts
 * on it.
 */
#include "screens/settings_confirm_dialog.h"

#include "screens/settings_icons.h"
#include "theme/theme.h"
#include "widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SettingsConfirmDialog::SettingsConfirmDialog(const QString &objectName, const QString &title,
                                             const QString &body, const QString &confirmText,
                                             QWidget *parent)
    : Dialog(parent)
{
    setObjectName(objectName);
    setAccessibleName(title);
    setAccessibleDescription(body);
    setMaximumDialogWidth(440);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    QLabel *titleLabel = UiKit::label(objectName + QStringLiteral("Title"), title);
    UiKit::setTextStyle(titleLabel, UiKit::TextStyle::Title, true);
    UiKit::setTextRole(titleLabel, UiKit::TextRole::Error);
    auto *icon = new QLabel;
    icon->setObjectName(objectName + QStringLiteral("Icon"));
    icon->setAccessibleName(QStringLiteral("警告"));
    // The icon is sized to the title font's line height, drawn in the theme's error colour, and
    // scaled for the screen's pixel ratio.
    icon->setPixmap(SettingsIcons::warning(QFontMetrics(titleLabel->font()).height(),
                                           Theme::current().error, devicePixelRatioF()));
    titleRow->addWidget(icon);
    titleRow->addWidget(titleLabel, 1);
    layout->addLayout(titleRow);

    QLabel *text = UiKit::label(objectName + QStringLiteral("Body"), body);
    text->setWordWrap(true);
    layout->addWidget(text);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    m_cancel = UiKit::button(objectName + QStringLiteral("Cancel"), QStringLiteral("取消"),
                             UiKit::ButtonVariant::Text);
    m_confirm = UiKit::button(objectName + QStringLiteral("Confirm"), confirmText,
                              UiKit::ButtonVariant::Danger);
    for (QPushButton *button : {m_cancel, m_confirm}) {
        button->setAutoDefault(true);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    // With cancel as the default, pressing Enter before focus moves cancels instead of confirming.
    m_cancel->setDefault(true);
    setFocusProxy(m_cancel);

    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(); });
    connect(m_confirm, &QPushButton::clicked, this, [this] { finish(true); });
}
