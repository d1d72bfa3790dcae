#pragma once

#include "models/word_familiarity_group.h"
#include "widgets/line_icon.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class AppProvider;
class ClickableCard;
class FamiliarityBar;
class Page;
class QFrame;
class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;

// The "背词" tab: the learner's daily dashboard. It keeps no data of its
// own and redraws from AppProvider on every change.
class StudyScreen : public QWidget
{
    Q_OBJECT

public:
    enum class StartState { Preparing, Done, Ready };

    explicit StudyScreen(AppProvider *app, QWidget *parent = nullptr);

    StartState startState() const;
    // "预计还需 N 天背完", or "已学完全部词书" when nothing is left to learn.
    static QString estimateText(int unlearned, int dailyLimit);

    void _showLimitSettingDialog();

signals:
    // A page this screen opened was closed and the plan reload was started.
    void pageClosed();

private:
    void render();
    void renderBook();
    void onStart();
    void onSync();
    QCoro::Task<> _sync();
    // Pushes a page over the shell and reloads the plan once it closes.
    QCoro::Task<> _open(Page *page);
    void open(Page *page);
    ClickableCard *_buildTaskCard(const QString &objectName, const QColor &color,
                                  LineIcon::Kind icon, const QString &title, QLabel **count,
                                  QLabel **status);
    QWidget *_buildFamiliarityIndicator(const QString &objectName, const QString &label,
                                        const QColor &color, QLabel **count);
    void fitGreeting();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<AppProvider> m_app;

    QStackedLayout *m_stack = nullptr;
    QToolButton *m_sync = nullptr;
    QLabel *m_noBookGreeting = nullptr;
    QLabel *m_greeting = nullptr;
    ClickableCard *m_bookCard = nullptr;
    QLabel *m_bookName = nullptr;
    QLabel *m_totalWords = nullptr;
    QWidget *m_familiarity = nullptr;
    FamiliarityBar *m_familiarityBar = nullptr;
    QWidget *m_legend = nullptr;
    QLabel *m_learnedCount = nullptr;
    QLabel *m_removedCount = nullptr;
    QLabel *m_unlearnedCount = nullptr;
    QWidget *m_learnedIndicator = nullptr;
    QWidget *m_removedIndicator = nullptr;
    QWidget *m_unlearnedIndicator = nullptr;
    QLabel *m_todayLearned = nullptr;
    QLabel *m_estimate = nullptr;
    QPushButton *m_limitLink = nullptr;
    ClickableCard *m_newCard = nullptr;
    ClickableCard *m_reviewCard = nullptr;
    QLabel *m_newCount = nullptr;
    QLabel *m_newStatus = nullptr;
    QLabel *m_reviewCount = nullptr;
    QLabel *m_reviewStatus = nullptr;
    QPushButton *m_start = nullptr;
};
