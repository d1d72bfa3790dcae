#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class AppProvider;
class ListRow;
class QLabel;
class QPushButton;
class QScrollArea;
class SettingsAnnouncementCard;
class ToggleSwitch;

// The fourth tab of the main shell: account and settings. It shows the
// application state as it is at every change notification (refresh()), and
// opens the dialogs and pages of its rows.
class SettingsView : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsView(AppProvider *app, QWidget *parent = nullptr);

    // The announcement to show at the top, or none.
    void setAnnouncement(const std::optional<QVariantMap> &announcement);
    // Reads the application state again.
    void refresh();

    // The first character of the nickname for the avatar, "U" when empty.
    static QString avatarText(const QString &nickname);

signals:
    void announcementClosed();

private:
    QWidget *buildProfileCard();
    QWidget *buildPreferencesCard();
    QWidget *buildAccountCard();
    QLabel *sectionHeader(const QString &objectName, const QString &text);

    void openBookList();
    void openSignIn();
    void openLegalDocuments();
    void chooseStudyOrder();
    void confirmDeleteAccount();
    QCoro::Task<> deleteAccount();
    // "退出登录" signs out at once; "退出本地模式" first asks, naming what
    // will be erased, because local progress exists nowhere else.
    QCoro::Task<> leave();
    void syncAccentButtons();

    QPointer<AppProvider> m_app;
    QScrollArea *m_scroll = nullptr;
    SettingsAnnouncementCard *m_announcement = nullptr;
    QLabel *m_avatar = nullptr;
    QLabel *m_nickname = nullptr;
    QLabel *m_localBadge = nullptr;
    QLabel *m_profileHint = nullptr;
    ListRow *m_bookRow = nullptr;
    ToggleSwitch *m_autoPlay = nullptr;
    QPushButton *m_accentUs = nullptr;
    QPushButton *m_accentUk = nullptr;
    ListRow *m_studyOrderRow = nullptr;
    ListRow *m_signInRow = nullptr;
    ListRow *m_logoutRow = nullptr;
    ListRow *m_deleteRow = nullptr;
    bool m_leaving = false;
};
