#pragma once

#include <QFrame>
#include <QVariantMap>

#include <optional>

class QLabel;
class QToolButton;

// The server's announcement at the top of the settings: a megaphone, the
// bold title, a close button, and the body as selectable text.
class SettingsAnnouncementCard : public QFrame
{
    Q_OBJECT

public:
    explicit SettingsAnnouncementCard(QWidget *parent = nullptr);

    // A text field of the announcement; none when absent or not a text.
    static std::optional<QString> textField(const QVariantMap &announcement, const QString &key);
    // Shows the announcement; false (and hidden) when there is nothing to show.
    bool setAnnouncement(const QVariantMap &announcement);

    QLabel *titleLabel() const { return m_title; }
    QLabel *bodyLabel() const { return m_body; }

signals:
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_body = nullptr;
    QToolButton *m_close = nullptr;
};
