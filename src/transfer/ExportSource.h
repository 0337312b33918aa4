#pragma once

#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The notes an export writes, as plain values: read from a source one at a time, so that
// writing them holds no more than one note's text at once.

struct ExportNote {
    QString title;
    QDateTime date;   // invalid when the note has none
    QByteArray body;  // UTF-8
    int group = -1;   // index into ExportSet::groups; -1 when the note's group is not there
};

// The notes of an export, read one at a time. May be read from any thread, as long as what it
// reads stays as it is.
class ExportSource {
public:
    virtual ~ExportSource() = default;
    // Group names in group order (names may repeat).
    virtual QStringList groups() const = 0;
    // How many notes, in the order they are listed.
    virtual qsizetype size() const = 0;
    // The group of note `index`: an index into groups(), -1 when the note's group is not there.
    // Reads no text.
    virtual int groupOf(qsizetype index) const = 0;
    virtual ExportNote note(qsizetype index) const = 0;
    // Note `index` without its body, which it need not read.
    virtual ExportNote brief(qsizetype index) const {
        ExportNote brief = note(index);
        brief.body.clear();
        return brief;
    }
    // The indexes of every note in the order in which they are read quickest, when that is
    // not the order they are listed in; nothing when any order is as quick.
    virtual std::vector<qsizetype> readingOrder() const { return {}; }
};

// Notes held in memory.
struct ExportSet {
    QStringList groups;       // group names in group order (names may repeat)
    QList<ExportNote> notes;  // in the order they are listed
};

// An ExportSet read as a source; the set must outlive it.
class ExportSetSource : public ExportSource {
public:
    explicit ExportSetSource(const ExportSet& set) : m_set(set) {}
    QStringList groups() const override { return m_set.groups; }
    qsizetype size() const override { return m_set.notes.size(); }
    int groupOf(qsizetype index) const override { return m_set.notes[index].group; }
    ExportNote note(qsizetype index) const override { return m_set.notes[index]; }

private:
    const ExportSet& m_set;
};
