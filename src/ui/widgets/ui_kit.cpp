/*
 * Builds labels, buttons, cards and dividers with object names and dynamic properties ("textRole",
 * "variant", "card") that the style sheet can match, and scales fonts from the application font.
 * The anonymous helpers turn each enum into either a font factor or a property string. setTextRole
 * re-polishes the widget so that a changed property takes effect on a widget that is already
 * styled; the factories set their properties without re-polishing.
 */
#include "widgets/ui_kit.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace UiKit {

namespace {

// Multiplier on the application font's point size: for example, a 10 pt base with Headline gives
// 16 pt. The return after the switch covers values outside the listed cases.
double factor(TextStyle style)
{
    switch (style) {
    case TextStyle::Display:
        return 2.2;
    case TextStyle::Headline:
        return 1.6;
    case TextStyle::Title:
        return 1.25;
    case TextStyle::Body:
        return 1.0;
    case TextStyle::Label:
        return 0.95;
    case TextStyle::Caption:
        return 0.85;
    }
    return 1.0;
}

const char *roleName(TextRole role)
{
    switch (role) {
    case TextRole::Normal:
        return "";
    case TextRole::Secondary:
        return "secondary";
    case TextRole::Primary:
        return "primary";
    case TextRole::Error:
        return "error";
    case TextRole::Warning:
        return "warning";
    }
    return "";
}

// Values outside the listed cases fall back to "filled", which is also the default variant.
const char *variantName(ButtonVariant variant)
{
    switch (variant) {
    case ButtonVariant::Filled:
        return "filled";
    case ButtonVariant::Outlined:
        return "outlined";
    case ButtonVariant::Text:
        return "text";
    case ButtonVariant::Danger:
        return "danger";
    }
    return "filled";
}

} // namespace

void setTextStyle(QWidget *widget, TextStyle style, bool bold)
{
    // Starting from the application font rather than the widget's current font keeps repeated
    // calls from compounding: applying Title twice still gives 1.25 times the base size, not
    // 1.5625.
    QFont font = QApplication::font();
    font.setPointSizeF(font.pointSizeF() * factor(style));
    font.setBold(bold);
    widget->setFont(font);
}

void setTextRole(QWidget *widget, TextRole role)
{
    widget->setProperty("textRole", QString::fromLatin1(roleName(role)));
    repolish(widget);
}

QLabel *label(const QString &objectName, const QString &text, TextStyle style,
              Qt::TextFormat format)
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    label->setTextFormat(format);
    label->setText(text);
    // Body with no bold would only copy the application font, so it is skipped and the label keeps
    // inheriting its parent's font.
    if (style != TextStyle::Body)
        setTextStyle(label, style);
    return label;
}

QPushButton *button(const QString &objectName, const QString &text, ButtonVariant variant)
{
    auto *button = new QPushButton(text);
    button->setObjectName(objectName);
    // The accessible name is a copy of the text taken now, so a later setText on the button does
    // not change it.
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setProperty("variant", QString::fromLatin1(variantName(variant)));
    return button;
}

QFrame *card(const QString &objectName)
{
    auto *frame = new QFrame;
    frame->setObjectName(objectName);
    frame->setProperty("card", true);
    return frame;
}

QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

void repolish(QWidget *widget)
{
    // Unpolishing and then polishing makes the style sheet re-evaluate its property selectors;
    // without this, a changed dynamic property keeps the old look.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace UiKit
