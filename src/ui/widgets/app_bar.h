#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// The title bar of a pushed page: an optional back arrow and a centred
// title. The arrow runs the navigator's back action, so a page that refuses
// a plain back gets its own leave action here too.
class AppBar : public QWidget
{
    Q_OBJECT

public:
    explicit AppBar(const QString &title, bool showBack = true, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    // A button at the trailing end (refresh, menu); the title stays centred.
    void addAction(QToolButton *action);
    QLabel *titleLabel() const { return m_title; }
    QToolButton *backButton() const { return m_back; }

private:
    QLabel *m_title = nullptr;
    QToolButton *m_back = nullptr;
    QWidget *m_balance = nullptr;
    int m_actionsWidth = 0;
};
