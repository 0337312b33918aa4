/*
 * Runs changing statements singly, or as one transaction that any exception rolls back.
 */
#include "storage/ChangeQuery.h"

#include <optional>

#include "storage/Connection.h"
#include "storage/Statement.h"

void ChangeQuery::execute(const QString& sql, const QVariantList& params) {
    m_connection.execute(sql, params);
}

void ChangeQuery::executeAll(const QList<QPair<QString, QVariantList>>& statements) {
    m_connection.transaction([&] {
        // A statement given again right after itself is prepared once.
        std::optional<Statement> statement;
        // Points into the caller's list. Only the text just before is compared: A, A, B, A is
        // prepared three times.
        const QString* prepared = nullptr;
        for (const auto& [sql, params] : statements) {
            if (prepared && *prepared == sql) {
                // The engine refuses new values on a stepped statement until it is reset.
                statement->reset();
            } else {
                statement.emplace(m_connection, sql);
                prepared = &sql;
            }
            statement->bindAll(params);
            while (statement->step()) {
            }
        }
    });
}
