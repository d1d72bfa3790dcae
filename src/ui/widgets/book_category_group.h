#pragma once

#include "widgets/book_category_style.h"

#include <QFrame>

class QLabel;
class QVBoxLayout;

// An expandable group of books of one category, collapsed at first: the
// category icon, the category and "N 本词书"; expanding it shows the rows.
// The header toggles on a click or Enter/Space.
class BookCategoryGroup : public QFrame
{
    Q_OBJECT

public:
    BookCategoryGroup(const QString &category, int bookCount, QWidget *parent = nullptr);

    const QString &category() const { return m_category; }
    const BookCategoryStyle &style() const { return m_style; }
    void addRow(QWidget *row);
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QWidget *header() const { return m_header; }
    QLabel *subtitleLabel() const { return m_subtitle; }

signals:
    void expandedChanged(bool expanded);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_category;
    BookCategoryStyle m_style;
    QFrame *m_header = nullptr;
    QLabel *m_subtitle = nullptr;
    QLabel *m_chevron = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    bool m_expanded = false;
};
