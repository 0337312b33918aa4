/*
 * Turns one long value into text, reading it first through a connection opened for this job when a
 * path is set.
 */
#include "storage/LongText.h"

#include "storage/Connection.h"
#include "storage/DataError.h"
#include "storage/QuotedIdentifier.h"
#include "storage/StoredValue.h"

void LongText::run() {
    QVariant stored = m_stored;
    if (!m_path.isEmpty()) {
        try {
            Connection connection;
            connection.open(m_path, m_key);
            // Every page is read once: a small cache keeps them in the processor's own.
            connection.execute(QStringLiteral("PRAGMA cache_size=-8000"));
            Statement one(connection,
                          QStringLiteral("SELECT %1 FROM %2 WHERE rowid=?")
                              .arg(quotedIdentifier(m_field), quotedIdentifier(m_table)));
            one.bind(1, m_rowid);
            // When the row is gone, the value the job was made with stays and is decoded instead.
            if (one.step()) stored = one.columnRaw(0);
        } catch (const DataError&) {
            // Returns before the decoding, so the text stays empty.
            m_failed = true;
            return;
        }
    }
    m_text = stored::displayed(stored);
}
