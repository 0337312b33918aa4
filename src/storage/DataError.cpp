/*
 * Keeps the message as UTF-8, the encoding message() decodes from.
 */
#include "storage/DataError.h"

DataError::DataError(const QString& message) : std::runtime_error(message.toStdString()) {}
