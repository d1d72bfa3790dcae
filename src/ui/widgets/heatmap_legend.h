#pragma once

#include <QWidget>

// The small squares of the heatmap legend, from least to most activity.
class HeatmapLegend : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSwatchSize = 12;
    static constexpr int kSpacing = 3;

    explicit HeatmapLegend(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};
