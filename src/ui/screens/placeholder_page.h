#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// A centred column of a title and an explanation: the stand-in content of a
// screen that is not built yet, and the layout of simple status pages.
class PlaceholderPage : public QWidget
{
    Q_OBJECT

public:
    PlaceholderPage(const QString &objectName, const QString &title, const QString &text,
                    QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *textLabel() const { return m_text; }

private:
    QLabel *m_title = nullptr;
    QLabel *m_text = nullptr;
};
