#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class AppProvider;
class ClickableCard;
class Page;
class QBoxLayout;
class QLabel;
class QPropertyAnimation;
class QPushButton;

// The "测试" tab: a quiz or a spelling test over today's new words, today's
// due reviews or both, run in the reciting session with source "test".
class TestScreen : public QWidget
{
    Q_OBJECT

public:
    // The mode cards stand side by side from this available width on.
    static constexpr int kSideBySideWidth = 600;
    // How long the selection slides from one scope tab to another.
    static constexpr int kScopeAnimationMs = 180;

    explicit TestScreen(AppProvider *app, QWidget *parent = nullptr);

    static int _getScopeCount(const AppProvider &app, const QString &scope);
    static QString _getScopeName(const QString &scope);

    const QString &scope() const { return m_scope; }
    bool busy() const;
    bool rootAffix() const;
    bool modesSideBySide() const;
    void _startTest(const QString &mode);

signals:
    // A test page closed and the plan reload was started.
    void pageClosed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct ModeCard
    {
        ClickableCard *card = nullptr;
        QLabel *badge = nullptr;
        QLabel *description = nullptr;
        QLabel *scopeText = nullptr;
        QLabel *action = nullptr;
        bool enabled = true;
        QString disabledReason;
    };

    void render();
    void selectScope(const QString &scope);
    // Where the selection marker belongs: under the selected scope's tab.
    QRect scopeIndicatorTarget() const;
    QWidget *_buildStatColumn(const QString &objectName, const QString &label, QLabel **value,
                              const QString &color);
    QPushButton *_buildScopeSegmentTab(const QString &scope);
    ModeCard _buildModeCard(const QString &objectName, const QString &icon, const QString &title);
    void renderModeCard(ModeCard &card, bool enabled, const QString &subtitle,
                        const QString &description, const QString &disabledReason);
    void onModeCard(const ModeCard &card, const QString &mode);
    QCoro::Task<> _open(Page *page);

    QPointer<AppProvider> m_app;
    QString m_scope = QStringLiteral("all");

    QLabel *m_bookName = nullptr;
    QLabel *m_rootBadge = nullptr;
    QLabel *m_allValue = nullptr;
    QLabel *m_newValue = nullptr;
    QLabel *m_reviewValue = nullptr;
    QLabel *m_selected = nullptr;
    QList<QPushButton *> m_tabs;
    QWidget *m_segments = nullptr;
    QWidget *m_scopeIndicator = nullptr;
    QPropertyAnimation *m_scopeAnimation = nullptr;
    QWidget *m_modes = nullptr;
    QBoxLayout *m_modesLayout = nullptr;
    ModeCard m_quiz;
    ModeCard m_spelling;
};
