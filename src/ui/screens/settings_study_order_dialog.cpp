/*
 * Builds the study-order picker as one list row per option, each with a radio mark that only shows
 * state, plus a cancel button. Clicking a row ends the dialog through finish() with that row's
 * value string. Cancelling calls finish() with no value. The currentOrder passed in only decides
 * which mark is checked and which row takes focus first.
 */
#include "screens/settings_study_order_dialog.h"

#include "widgets/list_row.h"
#include "widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// One option. objectName is a Latin-1 literal that also serves as the base of the radio's object
// name, and value is the string the dialog finishes with when the row is chosen.
struct Option
{
    const char *objectName;
    QString value;
    QString title;
    QString subtitle;
};

} // namespace

SettingsStudyOrderDialog::SettingsStudyOrderDialog(const QString &currentOrder, QWidget *parent)
    : Dialog(parent)
{
    setObjectName(QStringLiteral("studyOrderDialog"));
    setAccessibleName(QStringLiteral("设置背词顺序"));
    setMaximumDialogWidth(480);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(12);
    QLabel *title =
        UiKit::label(QStringLiteral("studyOrderDialogTitle"), QStringLiteral("设置背词顺序"));
    UiKit::setTextStyle(title, UiKit::TextStyle::Title, true);
    layout->addWidget(title);

    const Option options[] = {
        {"studyOrderInterleaved", QStringLiteral("interleaved"), QStringLiteral("交错混合（推荐）"),
         QStringLiteral("新词与复习词均匀穿插，温故知新，平滑不疲劳")},
        {"studyOrderNewFirst", QStringLiteral("new_first"), QStringLiteral("新词优先"),
         QStringLiteral("先背完今日新词，再集中复习旧词（适合冲刺刷词）")},
        {"studyOrderReviewFirst", QStringLiteral("review_first"), QStringLiteral("复习优先"),
         QStringLiteral("先清空所有到期复习任务，再学习新词（防遗忘积压）")},
    };
    ListRow *focusRow = nullptr;
    for (const Option &option : options) {
        const QString name = QString::fromLatin1(option.objectName);
        auto *row = new ListRow(name, option.title, option.subtitle);
        auto *mark = new QRadioButton;
        mark->setObjectName(name + QStringLiteral("Radio"));
        mark->setAccessibleName(option.title);
        mark->setAutoExclusive(false); // an unknown order marks none
        mark->setChecked(option.value == currentOrder);
        // The mark takes no focus and lets mouse events pass through to the row, so the row's
        // clicked signal is the only way to choose.
        mark->setFocusPolicy(Qt::NoFocus);
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->setTrailing(mark);
        // The accessible description prefixes the selected marker only on the checked row, so a
        // screen reader hears which order is current.
        row->setAccessibleDescription(
            mark->isChecked() ? QStringLiteral("已选择，") + option.subtitle : option.subtitle);
        layout->addWidget(row);
        // Focus goes to the checked row, otherwise to the first row. When currentOrder matches no
        // value, the first row stays focusRow.
        if (mark->isChecked() || !focusRow)
            focusRow = row;
        // The value is copied so the lambda captures its own string, which outlives the loop and
        // the options array.
        const QString value = option.value;
        connect(row, &ListRow::clicked, this, [this, value] { finish(value); });
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *cancel = UiKit::button(QStringLiteral("studyOrderCancel"), QStringLiteral("取消"),
                                        UiKit::ButtonVariant::Text);
    cancel->setAutoDefault(true); // Enter presses it as Space does
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { finish(); });
    // Focus given to the dialog is passed on to focusRow, which is never null because the options
    // array is not empty.
    setFocusProxy(focusRow);
}
