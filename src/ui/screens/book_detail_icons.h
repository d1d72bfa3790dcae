#pragma once

#include <QColor>
#include <QIcon>

// The outline icons of the book detail, drawn with the painter so they take
// the theme's colours and stay sharp at any device pixel ratio.
namespace BookDetailIcons {

enum class Kind { Search, Checklist, SelectAll, Deselect, PlaylistAdd };

QIcon icon(Kind kind, int size, const QColor &color);

} // namespace BookDetailIcons
