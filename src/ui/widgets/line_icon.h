#pragma once

#include <QColor>
#include <QIcon>
#include <QWidget>

// Small outline icons drawn with the painter, so that they follow the theme's
// colours and stay sharp at any device pixel ratio.
class LineIcon : public QWidget
{
    Q_OBJECT

public:
    enum class Kind { Book, CloudUpload, Storage, QrScanner, Refresh };

    // An icon widget in a fixed colour, or in the theme's primary colour when
    // `color` is invalid.
    LineIcon(Kind kind, int size, const QColor &color = {}, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    QSize sizeHint() const override { return {m_size, m_size}; }

    // The same drawing as a button icon.
    static QIcon icon(Kind kind, int size, const QColor &color);
    static void paint(QPainter &painter, Kind kind, const QRectF &box, const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    int m_size;
    QColor m_color;
};
