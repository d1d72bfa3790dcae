#pragma once

#include <QString>

// One diagnostic line on stderr: "[Tag] text values". Never pass a token.
void logLine(const QString &line);
