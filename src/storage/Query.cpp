/*
 * Passes statements on to the connection; a list of them runs in its order inside one transaction.
 */
#include "storage/Query.h"

#include "storage/Connection.h"

void Query::execute(const QString& sql, const QVariantList& params) {
    m_connection.execute(sql, params);
}

void Query::executeAll(const QList<QPair<QString, QVariantList>>& statements) {
    m_connection.transaction([&] {
        for (const auto& [sql, params] : statements) m_connection.execute(sql, params);
    });
}
