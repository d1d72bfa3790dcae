#pragma once

#include <QString>
#include <Qt>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// Small factories for the building blocks every screen uses, so that the
// look comes from the theme's roles and style sheet and every widget gets
// the object and accessible names tests and screen readers rely on.
namespace UiKit {

// Sizes relative to the application font (which carries the text scale).
enum class TextStyle { Display, Headline, Title, Body, Label, Caption };
// Colour roles of the style sheet for text.
enum class TextRole { Normal, Secondary, Primary, Error, Warning };
enum class ButtonVariant { Filled, Outlined, Text, Danger };

void setTextStyle(QWidget *widget, TextStyle style, bool bold = false);
void setTextRole(QWidget *widget, TextRole role);

// A label; texts that come from the server, a book or the learner must keep
// Qt::PlainText (the default) so they are never read as markup.
QLabel *label(const QString &objectName, const QString &text = {},
              TextStyle style = TextStyle::Body, Qt::TextFormat format = Qt::PlainText);
QPushButton *button(const QString &objectName, const QString &text,
                    ButtonVariant variant = ButtonVariant::Filled);
// A rounded surface-coloured frame.
QFrame *card(const QString &objectName);
// A thin horizontal line in the outline colour.
QFrame *divider();

// Re-polishes a widget after one of its style properties changed.
void repolish(QWidget *widget);

} // namespace UiKit
