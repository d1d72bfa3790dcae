/*
 * Shows download progress either as a spinner or as a 56×6 bar with a percentage label under it,
 * switched by setProgress. A negative fraction picks the spinner and any other value picks the
 * bar. The constructor calls setProgress(-1), so a new view starts on the spinner.
 */
#include "widgets/download_progress_view.h"

#include "widgets/spinner.h"
#include "widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

DownloadProgressView::DownloadProgressView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("bookDownloadProgress"));
    setAccessibleName(QStringLiteral("下载进度"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_spinner = new Spinner(20);
    m_spinner->setObjectName(QStringLiteral("bookDownloadSpinner"));
    m_spinner->setAccessibleName(QStringLiteral("正在下载"));
    layout->addWidget(m_spinner, 0, Qt::AlignCenter);

    m_barBox = new QWidget;
    auto *barLayout = new QVBoxLayout(m_barBox);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(2);
    m_bar = new QProgressBar;
    m_bar->setObjectName(QStringLiteral("bookDownloadBar"));
    m_bar->setAccessibleName(QStringLiteral("下载进度"));
    // The bar counts in thousandths, so it moves in finer steps than the whole percent shown in
    // the label.
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setFixedSize(56, 6);
    m_percent = UiKit::label(QStringLiteral("bookDownloadPercent"), {}, UiKit::TextStyle::Caption);
    m_percent->setAlignment(Qt::AlignCenter);
    UiKit::setTextRole(m_percent, UiKit::TextRole::Secondary);
    barLayout->addWidget(m_bar, 0, Qt::AlignCenter);
    barLayout->addWidget(m_percent, 0, Qt::AlignCenter);
    layout->addWidget(m_barBox);
    setProgress(-1);
}

void DownloadProgressView::setProgress(double fraction)
{
    m_showsSpinner = fraction < 0;
    m_spinner->setVisible(m_showsSpinner);
    m_barBox->setVisible(!m_showsSpinner);
    if (m_showsSpinner)
        return;
    // Fractions above 1 show as full, and the label follows the clamped value. For example, 0.4567
    // sets the bar to 456 and the label to "45%".
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    m_bar->setValue(static_cast<int>(clamped * 1000));
    m_percent->setText(percentText(clamped));
    m_bar->setAccessibleDescription(m_percent->text());
}

QString DownloadProgressView::percentText() const
{
    // Empty while the spinner shows, even though the label still holds the last text it was given.
    return m_showsSpinner ? QString() : m_percent->text();
}

QString DownloadProgressView::percentText(double fraction)
{
    return QString::number(static_cast<int>(fraction * 100)) + QLatin1Char('%');
}
