/*
 * Shows a speaker icon that reads its text aloud through the shared TTS service. It shows a stop
 * square while the service reports visible speech and a turning arc while its own request is
 * pending. A click runs _onTap() as a coroutine: a tap during speech stops it; otherwise the
 * button marks itself busy, awaits speak(), reports any thrown error in a snack bar and clears
 * busy. The service's changed signal and the busy flag both feed refresh(), which updates the
 * tooltip, the accessible name and the spin timer.
 */
#include "widgets/tts_button.h"

#include "services/tts_service.h"
#include "theme/theme.h"
#include "widgets/snack_bar.h"

#include <QCoroTask>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <exception>

TtsButton::TtsButton(QString text, qreal size, std::optional<QColor> color,
                     std::optional<QMargins> insets, QWidget *parent)
    : QAbstractButton(parent)
    , m_text(std::move(text))
    , m_size(size)
    , m_color(color)
    , m_insets(
          insets.value_or(QMargins(kDefaultInset, kDefaultInset, kDefaultInset, kDefaultInset)))
{
    setObjectName(QStringLiteral("ttsButton"));
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab; a click leaves the focus where it was, so the
    // session's own keys keep working.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_spin = new QTimer(this);
    m_spin->setInterval(40);
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 24) % 360;
        update();
    });
    connect(&TtsService::instance(), &TtsService::changed, this, &TtsButton::refresh);
    // The coroutine is attached to this button, and tapHandled follows the coroutine's completion,
    // not the click.
    connect(this, &QAbstractButton::clicked, this,
            [this] { QCoro::connect(_onTap(), this, [this] { emit tapHandled(); }); });
    refresh();
}

QString TtsButton::iconState() const
{
    // Busy takes precedence over speaking, matching the order in which paintEvent() checks them.
    if (_isBusy)
        return QStringLiteral("busy");
    return TtsService::instance().isSpeakingVisible() ? QStringLiteral("stop")
                                                      : QStringLiteral("speaker");
}

QSize TtsButton::sizeHint() const
{
    // Rounded up so a fractional icon size is never clipped; the insets add space around it.
    const int side = qCeil(m_size);
    return {side + m_insets.left() + m_insets.right(), side + m_insets.top() + m_insets.bottom()};
}

QSize TtsButton::minimumSizeHint() const
{
    return sizeHint();
}

void TtsButton::setKeyHint(const QString &key)
{
    m_keyHint = key;
    refresh();
}

void TtsButton::refresh()
{
    const bool stopping = TtsService::instance().isSpeakingVisible();
    QString tip = stopping ? QStringLiteral("停止") : QStringLiteral("朗读");
    if (!m_keyHint.isEmpty())
        tip += QStringLiteral(" (") + m_keyHint + QLatin1Char(')');
    setToolTip(tip);
    setAccessibleName(tip);
    if (_isBusy)
        m_spin->start();
    else
        m_spin->stop();
    update();
}

QCoro::Task<> TtsButton::_onTap()
{
    TtsService &tts = TtsService::instance();
    // A tap while speech is visible only stops the speech and never enters the busy state.
    if (tts.isSpeakingVisible()) {
        tts.stop();
        co_return;
    }
    // The button may be destroyed while speak() is awaited, so this guard is checked before any
    // member is touched again.
    QPointer<TtsButton> self(this);
    _isBusy = true;
    refresh();
    QString failure;
    try {
        // An exception from speak() is caught and kept as text, so busy is cleared on failure too.
        co_await tts.speak(m_text, true);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        SnackBar::show(this, QStringLiteral("朗读失败: ") + failure);
    _isBusy = false;
    refresh();
}

void TtsButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_color.value_or(Theme::current().primary);
    const QRectF area = QRectF(rect()).marginsRemoved(QMarginsF(m_insets));
    const QPointF centre = area.center();
    if (hasFocus()) {
        p.setPen(QPen(color, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }

    if (_isBusy) {
        // The ring is 80% of the icon size, shrunk by one pixel on each side.
        const qreal side = 0.8 * m_size;
        const QRectF ring(centre.x() - side / 2 + 1, centre.y() - side / 2 + 1, side - 2, side - 2);
        p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(ring, -m_angle * 16, 270 * 16);
        return;
    }

    const QRectF icon(centre.x() - m_size / 2, centre.y() - m_size / 2, m_size, m_size);
    if (TtsService::instance().isSpeakingVisible()) {
        const qreal side = m_size * 0.56;
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side),
                          side * 0.15, side * 0.15);
        return;
    }

    // A speaker cone with two sound waves.
    const qreal u = m_size / 24.0;
    // Shape coordinates are on a 24-unit grid scaled to the icon size. The two waves are
    // 100-degree arcs centred on the cone's front edge at (12, 12).
    QPainterPath cone;
    cone.moveTo(icon.left() + 3 * u, icon.top() + 9 * u);
    cone.lineTo(icon.left() + 7 * u, icon.top() + 9 * u);
    cone.lineTo(icon.left() + 12 * u, icon.top() + 4 * u);
    cone.lineTo(icon.left() + 12 * u, icon.top() + 20 * u);
    cone.lineTo(icon.left() + 7 * u, icon.top() + 15 * u);
    cone.lineTo(icon.left() + 3 * u, icon.top() + 15 * u);
    cone.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(cone);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, qMax(1.2, 2 * u), Qt::SolidLine, Qt::RoundCap));
    const QPointF c(icon.left() + 12 * u, icon.top() + 12 * u);
    p.drawArc(QRectF(c.x() - 4.5 * u, c.y() - 4.5 * u, 9 * u, 9 * u), -50 * 16, 100 * 16);
    p.drawArc(QRectF(c.x() - 8.5 * u, c.y() - 8.5 * u, 17 * u, 17 * u), -50 * 16, 100 * 16);
}
