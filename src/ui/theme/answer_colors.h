#pragma once

#include "theme/color_roles.h"

#include <QColor>

// The verdict colours of the quiz and spelling views for one theme.
struct AnswerColors
{
    QColor correctFill;
    QColor correctBorder;
    QColor correctText;
    QColor wrongFill;
    QColor wrongBorder;
    QColor wrongText;
    QColor correctIcon;
    QColor wrongIcon;

    static AnswerColors forTheme(ThemeBrightness brightness);
};
