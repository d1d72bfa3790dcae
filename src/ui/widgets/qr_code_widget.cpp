/*
 * Encodes text into a grid of dark and light modules with libqrencode and paints it on a white
 * square, onto the widget or into an image. setText rebuilds the grid. geometry turns the side,
 * margin and module count into an integer module size and origin in device pixels, and paintCode,
 * shared by paintEvent and render, draws with them on a painter that works in device pixels.
 */
#include "widgets/qr_code_widget.h"

#include <QPainter>

#include <qrencode.h>

#include <cmath>

QrCodeWidget::QrCodeWidget(const QString &text, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("qrCode"));
    setFixedSize(kSide, kSide);
    setAccessibleName(QStringLiteral("登录二维码"));
    setText(text);
}

void QrCodeWidget::setText(const QString &text)
{
    m_text = text;
    m_width = 0;
    // Cleared first, so empty text or a failed encode leaves moduleCount 0 and nothing but the
    // white square.
    m_modules.clear();
    if (!text.isEmpty()) {
        const QByteArray bytes = text.toUtf8();
        // Version 0 asks for the smallest version that holds the text.
        if (QRcode *code = QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1)) {
            m_width = code->width;
            m_modules.resize(m_width * m_width);
            for (int i = 0; i < m_width * m_width; ++i)
                m_modules[i] = (code->data[i] & 1) != 0;
            QRcode_free(code);
        }
    }
    update();
}

bool QrCodeWidget::isDark(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_width)
        return false;
    return m_modules[y * m_width + x];
}

QrCodeWidget::Geometry QrCodeWidget::geometry(qreal devicePixelRatio) const
{
    Geometry g;
    // Example: ratio 1.5 gives side 270, margin 15 and room 240; a 25-module code gets 9-pixel
    // modules (225 pixels) and origin 15 + 15/2 = 22.
    g.side = int(std::lround(kSide * devicePixelRatio));
    const int margin = int(std::ceil(kMargin * devicePixelRatio));
    const int room = g.side - 2 * margin;
    if (m_width <= 0 || room <= 0)
        return g;
    // At least 1 pixel per module, so a code wider than the room overflows rather than vanishing;
    // its leftover is clamped to 0 and the origin is the margin.
    g.moduleSize = qMax(1, room / m_width);
    g.origin = margin + qMax(0, room - g.moduleSize * m_width) / 2;
    return g;
}

void QrCodeWidget::paintCode(QPainter &painter, qreal devicePixelRatio) const
{
    const Geometry g = geometry(devicePixelRatio);
    // A white ground whatever the theme: scanners need the contrast.
    painter.fillRect(QRect(0, 0, g.side, g.side), Qt::white);
    if (g.moduleSize == 0)
        return;
    for (int y = 0; y < m_width; ++y) {
        for (int x = 0; x < m_width; ++x) {
            if (m_modules[y * m_width + x])
                painter.fillRect(QRect(g.origin + x * g.moduleSize, g.origin + y * g.moduleSize,
                                       g.moduleSize, g.moduleSize),
                                 Qt::black);
        }
    }
}

QImage QrCodeWidget::render(qreal devicePixelRatio) const
{
    // Same rounding as geometry, so the image side equals g.side.
    const int side = int(std::lround(kSide * devicePixelRatio));
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The image is tagged only after painting, so the painter still works in raw image pixels
    // here.
    paintCode(painter, devicePixelRatio); // before the ratio is set: device pixels
    painter.end();
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

void QrCodeWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    // Device pixels from here on, so module edges fall on pixel boundaries.
    painter.scale(1.0 / ratio, 1.0 / ratio);
    paintCode(painter, ratio);
}
