#include "storage/ChangeQuery.h"

#include "storage/Connection.h"

void ChangeQuery::execute(const QString& sql, const QVariantList& params) {
    m_connection.execute(sql, params);
}

void ChangeQuery::executeAll(const QList<QPair<QString, QVariantList>>& statements) {
    m_connection.transaction([&] {
        for (const auto& [sql, params] : statements) m_connection.execute(sql, params);
    });
}
