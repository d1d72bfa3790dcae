#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class QTimer;

// One square per day, in order, wrapping onto further lines; each square is
// coloured by its day's count on the heatmap scale. Hovering a square, a
// long press on it, or Space/Enter on the square chosen with the arrow keys
// shows its tooltip.
class ActivityHeatmap : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kTileSize = 22;
    static constexpr int kSpacing = 6;
    static constexpr int kLongPressMs = 500;

    struct Tile
    {
        int count = 0;
        QString toolTip;
    };

    explicit ActivityHeatmap(QWidget *parent = nullptr);

    void setTiles(QList<Tile> tiles);
    int tileCount() const { return int(m_tiles.size()); }
    QColor tileColor(int index) const;
    QString tileToolTip(int index) const;
    QRect tileRect(int index) const;
    int tileAt(const QPoint &position) const;
    // The square the keyboard points at, or -1.
    int currentTile() const { return m_current; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    int columns() const;
    void setCurrent(int index);
    void showTileToolTip(int index);

    QList<Tile> m_tiles;
    int m_current = -1;
    int m_pressed = -1;
    QTimer *m_longPress = nullptr;
};
