/*
 * Lets the learner edit the daily new-word limit with minus and plus buttons that step by kStep
 * and a slider covering kMinimum to kMaximum. The draft starts from the provider's stored limit;
 * every change goes through setDraft and render, which update the value label, the slider position
 * and the estimate of days left for the current book's unlearned words. Save sends the draft to
 * the provider in the background and closes the dialog with the draft at once without waiting;
 * cancel closes it without one.
 */
#include "screens/daily_limit_dialog.h"

#include "services/app_provider.h"
#include "utils/background_task.h"
#include "widgets/ui_kit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

// Reads the limit and the unlearned count through app at once, so app must not be null when the
// dialog is constructed.
DailyLimitDialog::DailyLimitDialog(AppProvider *app, QWidget *parent)
    : Dialog(parent)
    , m_app(app)
    , m_draft(app->dailyNewWordsLimit())
    , m_unlearned(app->unlearnedWordsCount())
{
    setObjectName(QStringLiteral("dailyLimitDialog"));
    setAccessibleName(QStringLiteral("设置每日新词数量"));
    setMaximumDialogWidth(440);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);

    QLabel *title = UiKit::label(QStringLiteral("dailyLimitTitle"),
                                 QStringLiteral("设置每日新词数量"), UiKit::TextStyle::Title);
    UiKit::setTextStyle(title, UiKit::TextStyle::Title, true);
    layout->addWidget(title);
    QLabel *hint = UiKit::label(QStringLiteral("dailyLimitHint"),
                                QStringLiteral("适当的每日新词量有助于保持长期的记忆效果。"));
    UiKit::setTextRole(hint, UiKit::TextRole::Secondary);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    QFrame *info = UiKit::card(QStringLiteral("dailyLimitInfo"));
    auto *infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(14, 10, 14, 10);
    infoLayout->setSpacing(6);
    auto infoRow = [&](const QString &name, const QString &caption, QLabel *value) {
        auto *row = new QHBoxLayout;
        QLabel *left = UiKit::label(name + QStringLiteral("Caption"), caption);
        UiKit::setTextRole(left, UiKit::TextRole::Secondary);
        row->addWidget(left);
        row->addStretch();
        UiKit::setTextStyle(value, UiKit::TextStyle::Body, true);
        row->addWidget(value);
        infoLayout->addLayout(row);
    };
    infoRow(QStringLiteral("dailyLimitUnlearned"), QStringLiteral("当前词书未学新词"),
            UiKit::label(QStringLiteral("dailyLimitUnlearned"),
                         QString::number(m_unlearned) + QStringLiteral(" 词")));
    m_estimate = UiKit::label(QStringLiteral("dailyLimitEstimate"));
    infoRow(QStringLiteral("dailyLimitEstimate"), QStringLiteral("预计背完本书还需"), m_estimate);
    layout->addWidget(info);

    auto *stepper = new QHBoxLayout;
    stepper->setSpacing(16);
    m_minus = UiKit::button(QStringLiteral("dailyLimitMinus"), QStringLiteral("−"),
                            UiKit::ButtonVariant::Outlined);
    m_minus->setAccessibleName(QStringLiteral("减少5个"));
    m_plus = UiKit::button(QStringLiteral("dailyLimitPlus"), QStringLiteral("+"),
                           UiKit::ButtonVariant::Outlined);
    m_plus->setAccessibleName(QStringLiteral("增加5个"));
    m_value = UiKit::label(QStringLiteral("dailyLimitValue"), {}, UiKit::TextStyle::Headline);
    UiKit::setTextStyle(m_value, UiKit::TextStyle::Headline, true);
    UiKit::setTextRole(m_value, UiKit::TextRole::Primary);
    m_value->setAlignment(Qt::AlignCenter);
    // Wide enough for five digits, so the stepper does not shift when the value grows to 1000.
    m_value->setMinimumWidth(m_value->fontMetrics().horizontalAdvance(QStringLiteral("00000")));
    stepper->addStretch();
    stepper->addWidget(m_minus);
    stepper->addWidget(m_value);
    stepper->addWidget(m_plus);
    stepper->addStretch();
    layout->addLayout(stepper);

    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setObjectName(QStringLiteral("dailyLimitSlider"));
    m_slider->setAccessibleName(QStringLiteral("每日新词数量"));
    m_slider->setRange(kMinimum, kMaximum);
    m_slider->setSingleStep(kStep);
    // A page step moves by four steps, 20 in the limit's units.
    m_slider->setPageStep(kStep * 4);
    layout->addWidget(m_slider);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *cancel = UiKit::button(QStringLiteral("dailyLimitCancel"), QStringLiteral("取消"),
                                        UiKit::ButtonVariant::Text);
    QPushButton *save = UiKit::button(QStringLiteral("dailyLimitSave"), QStringLiteral("保存"));
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);

    connect(m_minus, &QPushButton::clicked, this, [this] {
        // The buttons only step while the draft is strictly inside the range.
        if (m_draft > kMinimum)
            setDraft(m_draft - kStep);
    });
    connect(m_plus, &QPushButton::clicked, this, [this] {
        if (m_draft < kMaximum)
            setDraft(m_draft + kStep);
    });
    // Only a move by the learner changes the draft: render() positions the
    // slider with its signals blocked.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        // Keyboard and wheel steps land on the step already; a drag may not.
        const int snapped = std::clamp((value + kStep / 2) / kStep * kStep, kMinimum, kMaximum);
        setDraft(snapped);
    });
    connect(cancel, &QPushButton::clicked, this, [this] { finish(); });
    connect(save, &QPushButton::clicked, this, [this] {
        if (m_app)
            runInBackground(m_app->updateDailyNewWordsLimit(m_draft), m_app,
                            QStringLiteral("[Settings] 更新每日新词数量失败: "));
        // The dialog closes with the draft at once; a failed save is only reported through
        // runInBackground's prefix.
        finish(m_draft);
    });
    render();
    m_slider->setFocus();
}

int DailyLimitDialog::sliderValueFor(int draft)
{
    // Clamps first, then rounds to the nearest step: 13 becomes 15, 12 becomes 10, 2000 becomes
    // 1000 and 3 becomes 5.
    const int clamped = std::clamp(draft, kMinimum, kMaximum);
    return std::clamp((clamped + kStep / 2) / kStep * kStep, kMinimum, kMaximum);
}

QString DailyLimitDialog::estimateText(int unlearned, int limit)
{
    // No words left gives an empty string; render shows its own text for that case.
    if (unlearned <= 0)
        return {};
    // Ceiling division: 23 words at 5 a day take (23 + 4) / 5 = 5 days; a limit of 0 or below
    // gives 0 days.
    const int days = limit > 0 ? (unlearned + limit - 1) / limit : 0;
    return QString::number(days) + QStringLiteral(" 天");
}

void DailyLimitDialog::setDraft(int draft)
{
    m_draft = draft;
    render();
}

void DailyLimitDialog::render()
{
    m_value->setText(QString::number(m_draft));
    {
        // Without the blocker, positioning the slider would fire valueChanged and overwrite an
        // off-step draft: a stored 12 would become 10 just by opening the dialog.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(sliderValueFor(m_draft));
    }
    // The unlearned count is read once in the constructor, so this branch does not change while
    // the dialog is open.
    if (m_unlearned <= 0) {
        m_estimate->setText(QStringLiteral("已全部学完"));
        m_estimate->setStyleSheet(QStringLiteral("color: #43A047;"));
    } else {
        m_estimate->setText(estimateText(m_unlearned, m_draft));
        m_estimate->setStyleSheet({});
    }
    m_minus->setEnabled(true);
    m_plus->setEnabled(true);
}
