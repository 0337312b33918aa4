/*
 * Turns a driver's steps into lines of text, and replays such lines over a starting set of notes
 * to work out which rows the data file must hold. A step that changes a note is held as pending
 * from its intent line until its done line applies it. The comparison accepts the file with or
 * without a last pending intent, because a kill can fall on either side of the moment the change
 * is stored. The lists compared are sorted first, so only the rows and their repeats matter, not
 * their order.
 */
#include "PostRecord.h"

#include <algorithm>

namespace {

// Base64 contains no comma, space, line break or hyphen, so a field cannot be mistaken for a
// separator or for the "-" of an absent row. The fields "a" and "b" become "YQ==,Yg==".
QByteArray encodeRow(const std::optional<StoredRow>& row) {
    if (!row) return "-";
    QByteArrayList fields;
    for (const QString& field : *row) fields.append(field.toUtf8().toBase64());
    return fields.join(',');
}

std::optional<StoredRow> decodeRow(const QByteArray& text) {
    if (text == "-") return std::nullopt;
    StoredRow row;
    for (const QByteArray& field : text.split(','))
        row.append(QString::fromUtf8(QByteArray::fromBase64(field)));
    return row;
}

// Removes one row equal to `row`; false when there is none.
bool removeOne(QList<StoredRow>& rows, const StoredRow& row) {
    const qsizetype at = rows.indexOf(row);
    if (at < 0) return false;
    rows.removeAt(at);
    return true;
}

// Without `before` this adds a note, without `after` it deletes one, and with both it edits one.
// The removal comes first, so a false result leaves `notes` unchanged. Sorting again keeps the
// list fit for the direct comparison in compareNotes.
bool apply(QList<StoredRow>& notes, const RecordReplay::Intent& intent) {
    if (intent.before && !removeOne(notes, *intent.before)) return false;
    if (intent.after) notes.append(*intent.after);
    std::sort(notes.begin(), notes.end());
    return true;
}

QString describe(const QList<StoredRow>& rows) {
    QStringList lines;
    for (const StoredRow& row : rows) {
        // Long fields are cut in a copy, for display only.
        StoredRow shown = row;
        for (QString& field : shown)
            if (field.size() > 40) field = field.left(40) + QStringLiteral("…");
        lines.append(QStringLiteral("  [") + shown.join(QStringLiteral(" | ")) + QLatin1Char(']'));
    }
    return lines.join(QLatin1Char('\n'));
}

// The rows of `a` that `b` lacks, counting repeats.
QList<StoredRow> missingFrom(QList<StoredRow> a, QList<StoredRow> b) {
    QList<StoredRow> missing;
    // Each match is used up in the local copy of `b`: with x twice in `a` and once in `b`, one x
    // is reported missing.
    for (const StoredRow& row : a)
        if (!removeOne(b, row)) missing.append(row);
    return missing;
}

}  // namespace

PostRecordWriter::PostRecordWriter(const QString& path) : m_file(path) {
    // Unbuffered keeps no written bytes inside the process, where a kill would lose them.
    if (!m_file.open(QIODevice::Append | QIODevice::Unbuffered))
        qFatal("cannot write the record %s", qPrintable(path));
}

void PostRecordWriter::line(const QByteArray& text) {
    const QByteArray whole = text + '\n';
    // A short write is fatal too, since a partial line would spoil the replay.
    if (m_file.write(whole) != whole.size()) qFatal("cannot write the record");
}

void PostRecordWriter::ready() {
    line("ready");
}

void PostRecordWriter::intent(const std::optional<StoredRow>& before,
                              const std::optional<StoredRow>& after) {
    line("intent " + encodeRow(before) + ' ' + encodeRow(after));
}

void PostRecordWriter::done() {
    line("done");
}

void PostRecordWriter::compacted() {
    line("compacted");
}

RecordReplay replayRecord(const QByteArray& record, QList<StoredRow> notes) {
    RecordReplay replay;
    std::sort(notes.begin(), notes.end());
    replay.notes = notes;
    for (const QByteArray& line : record.split('\n')) {
        // The line break that ends the last line leaves an empty piece after the split.
        if (line.isEmpty()) continue;
        const QByteArrayList words = line.split(' ');
        if (words[0] == "ready") {
            replay.ready = true;
        } else if (words[0] == "intent" && words.size() == 3 && !replay.pending) {
            replay.pending = RecordReplay::Intent{decodeRow(words[1]), decodeRow(words[2])};
        } else if (words[0] == "done" && replay.pending) {
            if (!apply(replay.notes, *replay.pending)) {
                // apply fails only when `before` is set and not found, so it can be dereferenced
                // here.
                replay.error = QStringLiteral("the record changes a note it never made:\n") +
                               describe({*replay.pending->before});
                return replay;
            }
            replay.pending.reset();
            ++replay.acknowledged;
        } else if (words[0] == "compacted") {
            ++replay.compactions;
        } else {
            // An intent that arrives while another is pending, or without exactly two rows, also
            // ends here, as does a done with nothing pending.
            replay.error = QStringLiteral("unexpected record line: ") + QString::fromUtf8(line);
            return replay;
        }
    }
    return replay;
}

QString compareNotes(QList<StoredRow> actual, const RecordReplay& replay) {
    std::sort(actual.begin(), actual.end());
    if (actual == replay.notes) return {};
    if (replay.pending) {
        QList<StoredRow> withPending = replay.notes;
        if (apply(withPending, *replay.pending) && actual == withPending) return {};
    }
    QString text;
    // The differences are taken from the acknowledged notes alone, so a pending change that did
    // reach the file can be listed among them.
    const QList<StoredRow> lost = missingFrom(replay.notes, actual);
    const QList<StoredRow> extra = missingFrom(actual, replay.notes);
    if (!lost.isEmpty()) text += QStringLiteral("acknowledged but missing:\n") + describe(lost);
    if (!extra.isEmpty())
        text += QStringLiteral("\nin the file but never acknowledged:\n") + describe(extra);
    return text;
}
