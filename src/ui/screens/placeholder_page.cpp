/*
 * Builds a page whose title and explanation sit centred between two stretches, so they stay in the
 * vertical middle at any height; each label's object name is the page's name plus a suffix.
 */
#include "screens/placeholder_page.h"

#include "widgets/ui_kit.h"

#include <QLabel>
#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(const QString &objectName, const QString &title,
                                 const QString &text, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(objectName);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 48, 48, 48);
    layout->setSpacing(16);
    layout->addStretch();
    m_title = UiKit::label(objectName + QStringLiteral("Title"), title, UiKit::TextStyle::Headline);
    UiKit::setTextStyle(m_title, UiKit::TextStyle::Headline, true);
    m_text = UiKit::label(objectName + QStringLiteral("Text"), text);
    UiKit::setTextRole(m_text, UiKit::TextRole::Secondary);
    // Both labels centre and wrap, so long text breaks inside the 48-pixel margins instead of
    // widening the page.
    for (QLabel *label : {m_title, m_text}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    layout->addStretch();
}
