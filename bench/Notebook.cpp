/*
 * Builds the encrypted notebooks that the benchmark runs on, filling them with random but
 * repeatable notes. Both writers first create the data file from the first-run rows, then open it
 * with the same password and insert notes through one prepared statement. One generator per
 * notebook feeds the title, body, date and group draws in turn, so adding, dropping or reordering
 * a draw changes every later note made with the same seed.
 */
#include "Notebook.h"

#include <random>

#include <QFile>
#include <QRect>

#include "Deployment.h"
#include "app/FirstRun.h"
#include "storage/Connection.h"
#include "storage/DataFile.h"

namespace bench {

namespace {

// Common characters, so texts look like real notes to the searcher and the sort.
const QString kHanzi = QStringLiteral(
    "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子"
    "说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机"
    "当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心"
    "反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程"
    "展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期"
    "根论运农指几九区强放决西被干做必战先回则任取据处理府研质定");
const char* const kWords[] = {"meeting", "budget", "release", "notes",   "review", "draft",
                              "server",  "backup", "travel",  "invoice", "design", "report"};

QString chinese(std::mt19937_64& random, int characters) {
    QString text;
    std::uniform_int_distribution<int> pick(0, int(kHanzi.size()) - 1);
    // Indexing picks whole characters because each one in kHanzi is a single UTF-16 unit.
    for (int i = 0; i < characters; ++i) text += kHanzi[pick(random)];
    return text;
}

QString body(std::mt19937_64& random) {
    QString text;
    std::uniform_int_distribution<int> kind(0, 2);
    std::uniform_int_distribution<int> word(0, int(std::size(kWords)) - 1);
    std::uniform_int_distribution<int> number(0, 9999);
    // The limit counts UTF-8 bytes, not characters. The longest piece is 21 three-byte characters,
    // 63 bytes, so a body ends between 2048 and 2110 bytes.
    while (text.toUtf8().size() < 2048) {
        switch (kind(random)) {
            case 0:
                text += chinese(random, 20) + QStringLiteral("，");
                break;
            case 1:
                text += QString::fromLatin1(kWords[word(random)]) + QLatin1Char(' ') +
                        QString::number(number(random)) + QStringLiteral(". ");
                break;
            default:
                text += chinese(random, 8) + QStringLiteral("。\n");
        }
    }
    return text;
}

}  // namespace

void writeNotebook(const QString& path, int count, quint64 seed) {
    QList<SeedRow> rows = firstRunRows(QRect(0, 0, 1280, 800));
    // Drops the first-run groups except key 0, so that keys 1 to kGroups added below do not meet
    // existing ones.
    rows.removeIf([](const SeedRow& row) {
        return row.table == QStringLiteral("分组") &&
               row.values.value(QStringLiteral("fz")).toInt() != 0;
    });
    for (int g = 1; g <= kGroups; ++g)
        rows.append(
            {QStringLiteral("分组"), {{"fz", g}, {"分组", QStringLiteral("分组%1").arg(g)}}});
    createDataFile(path, QByteArray(deployment::kDatabasePassword), rows);

    Connection connection;
    connection.open(path, QByteArray(deployment::kDatabasePassword));
    // One transaction holds all the inserts; otherwise SQLite would commit each note separately.
    connection.execute(QStringLiteral("BEGIN"));
    Statement insert(
        connection,
        QStringLiteral("INSERT INTO 备忘录 (日期, 标题, 分组, 筛选, 内容) VALUES (?, ?, ?, 0, ?)"));
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> day(0, 3650);
    std::uniform_int_distribution<int> group(1, kGroups);
    const QDate start(2016, 1, 1);
    for (int i = 0; i < count; ++i) {
        QString title = chinese(random, 15);
        QString text = body(random);
        // Five notes in each size hold each rare word: in the title, the body or both.
        if (i % (count / 5) == 7) {
            // Both positions lie inside the text: the title has 15 characters, and 2048 bytes at
            // three per character make a body of at least 683.
            title.insert(3, kRareChinese);
            text.insert(100, kRareAscii);
        }
        // The braces evaluate left to right, so the day is always drawn before the group. Days 0
        // to 3650 span 2016-01-01 to 2025-12-29.
        insert.bindAll({start.addDays(day(random)).toString(QStringLiteral("yyyy-MM-ddT00:00:00")),
                        title, group(random), text});
        insert.step();
        insert.reset();
    }
    connection.execute(QStringLiteral("COMMIT"));
}

QString largeBody(int lines) {
    QString text;
    // The cast makes the product a qsizetype, so a large line count does not overflow int. Longer
    // lines just make the string grow.
    text.reserve(qsizetype(lines) * 16);
    std::mt19937_64 random(lines);
    std::uniform_int_distribution<int> word(0, int(std::size(kWords)) - 1);
    for (int i = 0; i < lines; ++i) {
        text += QString::number(i + 1) + QLatin1Char(' ') + QLatin1String(kWords[word(random)]) +
                QLatin1Char(' ') + chinese(random, 5);
        // No newline follows the last line: 3 lines get 2 newlines, so the editor shows no empty
        // fourth line.
        if (i + 1 < lines) text += QLatin1Char('\n');
    }
    return text;
}

void writeLargeNoteNotebook(const QString& path, int lines, int titleCharacters) {
    createDataFile(path, QByteArray(deployment::kDatabasePassword),
                   firstRunRows(QRect(0, 0, 1280, 800)));
    Connection connection;
    connection.open(path, QByteArray(deployment::kDatabasePassword));
    Statement insert(
        connection,
        QStringLiteral("INSERT INTO 备忘录 (日期, 标题, 分组, 筛选, 内容) VALUES (?, ?, 1, 0, ?)"));
    std::mt19937_64 random(20261216);
    QString title = QStringLiteral("大笔记");
    if (titleCharacters > 0) title += chinese(random, titleCharacters);
    // Goes in before the ordinary notes, since measureLargeNote() checks the save on the lowest
    // rowid.
    insert.bindAll({QStringLiteral("2026-12-16T00:00:00"), title, largeBody(lines)});
    insert.step();
    for (int i = 0; i < 20; ++i) {
        // The reset comes first here because the statement was just stepped for the large note,
        // and SQLite refuses new bindings until it is reset.
        insert.reset();
        insert.bindAll({QStringLiteral("2026-12-%1T00:00:00").arg(i + 1, 2, 10, QLatin1Char('0')),
                        chinese(random, 15), body(random)});
        insert.step();
    }
}

}  // namespace bench
