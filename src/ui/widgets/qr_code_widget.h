#pragma once

#include <QImage>
#include <QString>
#include <QVector>
#include <QWidget>

class QPainter;

// A text drawn as a QR code: 180 logical pixels square with a 10-pixel white
// margin, error correction level L, the smallest version that holds the text
// and square black modules. Every module covers a whole number of device
// pixels, so the code stays sharp at any device pixel ratio; what the modules
// do not fill is spread evenly around them.
class QrCodeWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSide = 180;
    static constexpr int kMargin = 10;

    explicit QrCodeWidget(const QString &text = {}, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }

    // Modules per side; 0 when the text could not be encoded.
    int moduleCount() const { return m_width; }
    bool isDark(int x, int y) const;

    // The code as it is painted at the ratio: kSide * ratio device pixels
    // square, tagged with that ratio.
    QImage render(qreal devicePixelRatio) const;

    // Where the modules start and how large each is, in device pixels.
    struct Geometry
    {
        int side = 0;
        int moduleSize = 0;
        int origin = 0;
    };
    Geometry geometry(qreal devicePixelRatio) const;

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The painter works in device pixels.
    void paintCode(QPainter &painter, qreal devicePixelRatio) const;

    QString m_text;
    int m_width = 0;
    QVector<bool> m_modules;
};
