/*
 * Turns familiarity counts into up to three weighted, coloured segments and paints them side by
 * side inside a pill-shaped clip. setCounts stores the segments, lists each key with its count in
 * the accessible description, and schedules a repaint. paintEvent only reads what setCounts
 * stored.
 */
#include "widgets/familiarity_bar.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

FamiliarityBar::FamiliarityBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("familiarityBar"));
    setAccessibleName(QStringLiteral("词书熟悉度"));
    setFixedHeight(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QList<FamiliarityBar::Segment> FamiliarityBar::segments(const WordFamiliarityGroup &group,
                                                        qint64 totalWords)
{
    QList<Segment> shown;
    if (totalWords <= 0)
        return shown;
    const auto add = [&](const char *key, int count, const QColor &color) {
        if (count <= 0)
            return;
        // Weights are thousandths of the book's words, rounded, then clamped between 1 and 1000,
        // so a nonzero count never vanishes. For example, 3 words out of 5000 give 0.6, which
        // becomes 1, and 4000 out of 5000 give 800.
        const double scaled = double(count) / double(totalWords) * 1000.0;
        const int weight = std::clamp(int(std::round(scaled)), 1, 1000);
        shown.append({QString::fromLatin1(key), count, weight, color});
    };
    // The learning, vague and recognized counts are summed into one learned segment.
    add("learned", group.learning + group.vague + group.recognized, QColor(0x81, 0xD4, 0xFA));
    add("removed", group.removed, QColor(0x78, 0x90, 0x9C));
    add("unlearned", group.unlearned, QColor(255, 255, 255, 110));
    return shown;
}

void FamiliarityBar::setCounts(const WordFamiliarityGroup &group, qint64 totalWords)
{
    m_segments = segments(group, totalWords);
    QStringList parts;
    for (const Segment &s : m_segments)
        parts << s.key + QLatin1Char(' ') + QString::number(s.count);
    setAccessibleDescription(parts.join(QStringLiteral(", ")));
    update();
}

void FamiliarityBar::paintEvent(QPaintEvent *)
{
    int sum = 0;
    for (const Segment &s : m_segments)
        sum += s.weight;
    if (sum == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.setClipPath(clip);
    double x = 0;
    for (const Segment &s : m_segments) {
        // Each width is the weight's share of the weights' own sum, not of 1000, so the segments
        // always fill the bar. Weights 1 and 999 on 200 pixels give 0.2 and 199.8 pixels.
        const double w = width() * double(s.weight) / double(sum);
        painter.fillRect(QRectF(x, 0, w, height()), s.color);
        x += w;
    }
}
