#include "theme/text_scale.h"

#include <QApplication>

#include <algorithm>

namespace TextScale {

double clamp(double platformFactor)
{
    return std::clamp(platformFactor, kMinimum, kMaximum);
}

double referencePointSize()
{
#ifdef Q_OS_WIN
    return 9.0; // Segoe UI / Microsoft YaHei UI at 100 % text size
#else
    return 10.0; // the common desktop default on Linux
#endif
}

double platformFactor(const QFont &platformFont)
{
    const double size = platformFont.pointSizeF();
    return size > 0 ? size / referencePointSize() : 1.0;
}

QFont scaledFont(const QFont &platformFont)
{
    QFont font = platformFont;
    // Every text is Chinese: prefer a CJK face over whatever the platform's
    // default would fall back to glyph by glyph.
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei UI"),
                      QStringLiteral("Microsoft YaHei"), platformFont.family()});
    font.setPointSizeF(referencePointSize() * clamp(platformFactor(platformFont)));
    return font;
}

void applyToApplication()
{
    QApplication::setFont(scaledFont(QApplication::font()));
}

} // namespace TextScale
