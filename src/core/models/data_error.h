#pragma once

#include <QString>

#include <stdexcept>

// A record could not be built from a map: a required key is missing or of
// the wrong kind, or a date-time text does not parse.
class DataError : public std::runtime_error
{
public:
    explicit DataError(const QString &message)
        : std::runtime_error(message.toStdString())
    {}
};
