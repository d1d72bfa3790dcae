#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// The colour and icon of a catalogue category. The colour tints the
// category's icon and the covers of its books.
struct BookCategoryStyle
{
    enum class Icon { School, Education, Institution, Library, OpenBook };

    QColor color;
    Icon icon = Icon::OpenBook;

    // Categories outside the known table get teal and the open book.
    static BookCategoryStyle forCategory(const QString &category);
    // The group key of a book: its category, or "其他" without one.
    static QString groupKey(const QString &category);

    static void paintIcon(QPainter &painter, Icon icon, const QRectF &box, const QColor &color);
};

// A category icon in its colour on a light tint of that colour.
class CategoryIconBadge : public QWidget
{
    Q_OBJECT

public:
    CategoryIconBadge(const BookCategoryStyle &style, int size, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_size, m_size}; }
    const BookCategoryStyle &style() const { return m_style; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BookCategoryStyle m_style;
    int m_size;
};

// A book cover: a vertical block in a gradient of the category colour with a
// white open book on it.
class BookCover : public QWidget
{
    Q_OBJECT

public:
    explicit BookCover(const QColor &color, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {36, 48}; }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};
