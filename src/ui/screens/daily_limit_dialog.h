#pragma once

#include "navigation/dialog.h"

#include <QPointer>

class AppProvider;
class QLabel;
class QPushButton;
class QSlider;

// Sets how many new words the day's plan takes from the pending queue. The
// draft starts at the stored limit, which a server may have set outside the
// slider's range or off its step: the slider then sits at the nearest valid
// position while the draft keeps the stored value until the learner changes it.
class DailyLimitDialog : public Dialog
{
    Q_OBJECT

public:
    static constexpr int kMinimum = 5;
    static constexpr int kMaximum = 1000;
    static constexpr int kStep = 5;

    DailyLimitDialog(AppProvider *app, QWidget *parent = nullptr);

    int draft() const { return m_draft; }
    // The slider position (in limit units) that shows a draft.
    static int sliderValueFor(int draft);
    // "N 天" for the unlearned words at a daily limit; "" when none are left.
    static QString estimateText(int unlearned, int limit);

private:
    void setDraft(int draft);
    void render();

    QPointer<AppProvider> m_app;
    int m_draft = 0;
    int m_unlearned = 0;
    QLabel *m_value = nullptr;
    QLabel *m_estimate = nullptr;
    QPushButton *m_minus = nullptr;
    QPushButton *m_plus = nullptr;
    QSlider *m_slider = nullptr;
};
