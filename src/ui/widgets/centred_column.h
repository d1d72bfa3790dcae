#pragma once

#include <QMargins>
#include <QString>

class QScrollArea;
class QVBoxLayout;

// A vertically scrolling page whose content is one column of a reading
// width, centred when the window is wider: the shape of the shell's tabs.
namespace CentredColumn {

// The scroll area (named `objectName`, no frame, no horizontal scrolling,
// showing the window's background) and, through `body`, the column's layout
// (no margins, the tabs' spacing) to fill.
QScrollArea *create(const QString &objectName, const QString &accessibleName, int maxWidth,
                    const QMargins &margins, QVBoxLayout **body);

} // namespace CentredColumn
