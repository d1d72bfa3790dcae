#pragma once

#include <QFrame>

class QHBoxLayout;
class QLabel;

// A tappable row of a settings-style list: a title, an optional subtitle
// below it and an optional trailing widget (a switch, a mark, a value).
// Clicking it, or Space/Enter while it has focus, emits clicked().
class ListRow : public QFrame
{
    Q_OBJECT

public:
    ListRow(const QString &objectName, const QString &title, const QString &subtitle = {},
            QWidget *parent = nullptr);

    void setTrailing(QWidget *widget);
    void setTrailingText(const QString &text); // a small mark or value in the primary colour
    void setSubtitle(const QString &subtitle);
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QHBoxLayout *m_layout = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
};
