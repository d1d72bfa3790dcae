/*
 * Writes the line at info level, unquoted, through Qt's logging.
 */
#include "utils/log.h"

#include <QDebug>

void logLine(const QString &line)
{
    qInfo().noquote() << line;
}
