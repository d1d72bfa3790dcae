#pragma once

#include <QList>
#include <QString>
#include <QWidget>

// Bars of words studied per day, oldest on the left: the total above each
// bar, the day's label below, all bars standing on one baseline and spread
// evenly over the width. The tallest total fills the bar height; every bar
// keeps a small minimum height so that a quiet day stays visible.
class TrendBarChart : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kChartHeight = 180;
    static constexpr int kBarWidth = 22;
    static constexpr int kMaxBarHeight = 120;
    static constexpr int kMinBarHeight = 10;

    struct Bar
    {
        QString label;
        int total = 0;
    };

    explicit TrendBarChart(QWidget *parent = nullptr);

    void setBars(QList<Bar> bars);
    const QList<Bar> &bars() const { return m_bars; }
    // The drawn height of a bar, in logical pixels.
    int barHeight(int index) const;
    // Where a bar is drawn.
    QRect barRect(int index) const;
    static int barHeightFor(int total, int max);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int maxTotal() const;
    int baseline() const;

    QList<Bar> m_bars;
};
