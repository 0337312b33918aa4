/*
 * Stores the message as UTF-8 in the standard exception base.
 */
#include "data/DataError.h"

DataError::DataError(const QString& message) : std::runtime_error(message.toStdString()) {}
