#pragma once

#include <QHeaderView>

// The word table's header: clickable columns that sort, 42 px high, and
// reachable by keyboard (Tab onto it, Left/Right to pick a column, Space or
// Enter to sort by it).
class BookDetailHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    explicit BookDetailHeaderView(QWidget *parent = nullptr);

    int focusedSection() const { return m_focused; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    int m_focused = 0;
};
