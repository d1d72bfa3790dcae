#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class AppProvider;
class QStackedWidget;
class QToolButton;
class SettingsView;

// The home of a signed-in or local-mode learner: four tabs ("背词", "测试",
// "统计", "设置") behind a bottom navigation bar. The tab pages are created
// once and stay alive while another tab is shown. The shell also fetches the
// announcement once, shows the sign-in-invalid dialog (at most one at a
// time) and asks for the day-change check whenever the application returns
// to the foreground. Ctrl+1 … Ctrl+4 switch tabs.
class MainShell : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kTabCount = 4;

    explicit MainShell(AppProvider *app, QWidget *parent = nullptr);

    int currentIndex() const { return _currentIndex; }
    void setCurrentIndex(int index);
    QWidget *tabPage(int index) const;
    SettingsView *settingsView() const { return m_settings; }
    // The announcement request has been answered (see announcementSettled).
    bool isAnnouncementSettled() const { return m_announcementSettled; }

signals:
    // The announcement request has been answered (whatever the answer).
    void announcementSettled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void restyle();
    QCoro::Task<> _loadAnnouncement();
    void _showTokenDialog();
    void showAnnouncement();

    QPointer<AppProvider> m_app;
    int _currentIndex = 0;
    bool _tokenDialogShown = false;
    std::optional<QVariantMap> _announcement;
    bool _announcementLoaded = false;
    bool _announcementDismissed = false;
    bool m_announcementSettled = false;

    QStackedWidget *m_stack = nullptr;
    SettingsView *m_settings = nullptr;
    QList<QToolButton *> m_tabButtons;
};
