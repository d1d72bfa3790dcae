/*
 * Builds a centred error page: a fixed headline, then two labels that stay empty until setError
 * fills them with the failure reason and the database path. Stretches above and below the labels
 * keep the block vertically centred, and the reason and path can be selected with the mouse so
 * they can be copied.
 */
#include "screens/store_error_page.h"

#include "widgets/ui_kit.h"

#include <QLabel>
#include <QVBoxLayout>

StoreErrorPage::StoreErrorPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("errorPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 48, 48, 48);
    layout->setSpacing(16);
    layout->addStretch();
    QLabel *title = UiKit::label(QStringLiteral("errorTitle"), QStringLiteral("无法打开本地数据库"),
                                 UiKit::TextStyle::Headline);
    UiKit::setTextStyle(title, UiKit::TextStyle::Headline, true);
    UiKit::setTextRole(title, UiKit::TextRole::Error);
    m_reason = UiKit::label(QStringLiteral("errorText"));
    m_file = UiKit::label(QStringLiteral("errorFile"));
    UiKit::setTextRole(m_file, UiKit::TextRole::Secondary);
    // All three labels are centred and word-wrapped, so a long path wraps instead of widening the
    // page.
    for (QLabel *label : {title, m_reason, m_file}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    for (QLabel *label : {m_reason, m_file})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addStretch();
}

void StoreErrorPage::setError(const QString &reason, const QString &databasePath)
{
    m_reason->setText(reason);
    m_file->setText(QStringLiteral("数据库文件：") + databasePath);
}
