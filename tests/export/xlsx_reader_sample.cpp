// Writes the workbooks that every reader must read back, and what they
// hold, into FOLDER:
//   export.xlsx     an export of people with awkward names (quotes, ";",
//                   leading blanks, letters code page 1252 lacks, ...)
//   texts.xlsx      255-character texts written through the sheet itself
//                   (the people table's pictures cut names to 30)
//   expected.json   {"export.xlsx": rows, "texts.xlsx": rows}, every row a
//                   list of texts ("" for an empty cell)
// Usage: xlsx_reader_sample FOLDER
#include "export/export_engine.h"
#include "export/export_lists.h"
#include "export/xlsx_sheet.h"
#include "people/people.h"
#include "writer/excel_write.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using namespace qm;

namespace {

const std::vector<PeopleRecord> &awkwardPeople()
{
    static const std::vector<PeopleRecord> people = {
        {1, QStringLiteral("Anna"), QStringLiteral("O\"Brien"), QStringLiteral("F")},
        {2, QStringLiteral("\"Quoted\""), QStringLiteral("Semi;colon"), QStringLiteral("M")},
        {3, QStringLiteral("   Leading"), QStringLiteral("  Blanks"), QStringLiteral("F")},
        {4, QStringLiteral("Zo\u00eb"), QStringLiteral("\u015eahin"), QStringLiteral("F")},
        {5, QStringLiteral("\u0141ukasz"), QStringLiteral("\u017b\u00f3\u0142\u0107"), QStringLiteral("M")},
        {6, QStringLiteral("Smith, Jr."), QStringLiteral("<b>&amp;</b>"), QStringLiteral("M")},
        {7, QStringLiteral("007"), QStringLiteral("=SUM(A1:A2)"), QStringLiteral("F")},
        {8, QStringLiteral("\u4e2d\u6587"), QStringLiteral("\u0391\u03b8\u03ae\u03bd\u03b1 \U0001F600"), QStringLiteral("F")},
        {9, QString(), QStringLiteral("NoFirstName"), QString()},
        {10, QString(30, u'W'), QString(30, u'\u015e'), QStringLiteral("M")},
    };
    return people;
}

QStringList awkwardTexts()
{
    return {
        QString(255, u'A'),
        QString(255, u'\u015e'),
        QStringLiteral("\"q\";").repeated(63) + QStringLiteral("end"),
        QStringLiteral(" ").repeated(10) + QString(245, u'z'),
        QStringLiteral("Zo\u00eb ").repeated(63) + QStringLiteral("Zo\u00eb"),
    };
}

QJsonArray toJson(const QList<QStringList> &rows)
{
    QJsonArray array;
    for (const QStringList &row : rows)
        array.append(QJsonArray::fromStringList(row));
    return array;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: xlsx_reader_sample FOLDER\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(folder);
    QDir::setCurrent(folder);
    for (const QString &old : QDir(folder).entryList({"PEOPLE.sqlite*", "*.xlsx", "people_exp.csv"}, QDir::Files))
        QFile::remove(old);

    PeopleFile &people = PeopleFile::shared();
    people.setPath(QDir(folder).filePath(QStringLiteral("PEOPLE.sqlite")));
    if (!people.open())
        return 1;
    for (const PeopleRecord &person : awkwardPeople()) {
        people.buffer() = person;
        if (people.insert() != FileResult::Ok) {
            std::fprintf(stderr, "storing person %d failed\n", person.id);
            return 1;
        }
    }

    ExportLists lists;
    lists.fill();
    lists.rebuild(lists.tables().front().id);
    ExcelWrite writer;
    ExportChoice choice;
    choice.sheetFile = QDir(folder).filePath(QStringLiteral("export.xlsx"));
    ExportEngine engine(lists, writer, choice);
    const ExportOutcome outcome = engine.run();
    if (!outcome.succeeded()) {
        std::fprintf(stderr, "the export failed: %s\n", outcome.problems.join(u' ').toLocal8Bit().constData());
        return 1;
    }
    QList<QStringList> exported{{"Id", "First Name", "Last Name", "Gender"}};
    for (const PeopleRecord &person : awkwardPeople())
        exported << QStringList{QString::number(person.id), person.firstName, person.lastName, person.gender};

    XlsxSheet sheet;
    QList<QStringList> texts{{"Text", "Characters"}};
    bool ok = sheet.create(QDir(folder).filePath(QStringLiteral("texts.xlsx"))) == 0;
    ok = ok && sheet.writeText(1, 1, texts[0][0], true) == 0 && sheet.writeText(1, 2, texts[0][1], true) == 0;
    std::int32_t row = 2;
    for (const QString &text : awkwardTexts()) {
        const QString count = QString::number(text.toUcs4().size());
        ok = ok && sheet.writeText(row, 1, text, false) == 0 && sheet.writeText(row, 2, count, false) == 0;
        texts << QStringList{text, count};
        ++row;
    }
    ok = sheet.close() == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "texts.xlsx could not be written\n");
        return 1;
    }

    QJsonObject expected;
    expected.insert(QStringLiteral("export.xlsx"), toJson(exported));
    expected.insert(QStringLiteral("texts.xlsx"), toJson(texts));
    QFile json(QDir(folder).filePath(QStringLiteral("expected.json")));
    if (!json.open(QIODevice::WriteOnly) || json.write(QJsonDocument(expected).toJson()) < 0)
        return 1;
    people.close();
    return 0;
}
