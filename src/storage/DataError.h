#pragma once

#include <stdexcept>

#include <QString>

// The one error type of the data layer. Its message is the engine's own text (or the
// layer's, for misuse such as an unknown field), ready to be shown to the user.
class DataError : public std::runtime_error {
public:
    explicit DataError(const QString& message);

    QString message() const { return QString::fromUtf8(what()); }
};
