#pragma once

#include <QString>
#include <QVariantList>

class Connection;

// Runs statements that change the data file (INSERT, UPDATE, DELETE) on a connection; it reads
// nothing back. Open table cursors see the rows a statement changed only after they are
// reopened. Values are always bound, never written into the statement's text.
class ChangeQuery {
public:
    explicit ChangeQuery(Connection& connection) : m_connection(connection) {}

    void execute(const QString& sql, const QVariantList& params = {});
    // Runs the statements as one transaction: all of them take effect, or none. A statement
    // given many times in a row, with other values, is prepared once.
    void executeAll(const QList<QPair<QString, QVariantList>>& statements);

private:
    Connection& m_connection;
};
