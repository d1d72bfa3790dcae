#pragma once

#include "models/word_familiarity_group.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

// A book's words by familiarity as one bar of up to three segments (learned,
// removed, unlearned). A segment is drawn whenever its count is above 0, so
// one learned word among thousands still shows as a sliver.
class FamiliarityBar : public QWidget
{
    Q_OBJECT

public:
    struct Segment
    {
        QString key; // "learned", "removed", "unlearned"
        int count = 0;
        int weight = 0;
        QColor color;
    };

    explicit FamiliarityBar(QWidget *parent = nullptr);

    // The shown segments in order; empty when the book has no words.
    static QList<Segment> segments(const WordFamiliarityGroup &group, qint64 totalWords);

    void setCounts(const WordFamiliarityGroup &group, qint64 totalWords);
    const QList<Segment> &shownSegments() const { return m_segments; }

    QSize sizeHint() const override { return {200, 10}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<Segment> m_segments;
};
