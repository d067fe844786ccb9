/*
 * Gives the export tests a folder, known people, scripted dialog answers and ways to read back
 * what was written. A test makes a WorkFolder first, which points the shared people file into it;
 * openPeople() then fills that file, SaveDialogScript answers while the export runs, and the
 * readers return the results for comparison with textLine() and exportedValues(). The current
 * directory, the people file, the dialog hook and the file size limit belong to the whole process,
 * so the helper objects must live around the export and end before another test relies on that
 * state.
 */
#include "export_test_support.h"

#include <signal.h>
#include <sys/resource.h>

#include "writer/save_dialog.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>

namespace qm::test {

// The old directory is noted before the body changes it. Without a valid temporary folder the
// current directory stays as it was, and the test finds out through isValid().
WorkFolder::WorkFolder() : m_previous(QDir::currentPath())
{
    if (m_dir.isValid())
        QDir::setCurrent(m_dir.path());
    // This sets the path only; opening the file is left to openPeople() or the test.
    PeopleFile::shared().setPath(m_dir.filePath(QStringLiteral("PEOPLE.sqlite")));
}

WorkFolder::~WorkFolder()
{
    // The temporary folder is removed after this body, when the members are destroyed, so the file
    // must be closed and the current directory moved away first.
    closePeople();
    QDir::setCurrent(m_previous);
}

const std::vector<PeopleRecord> &samplePeople()
{
    // Built once and kept until the program ends, so the references samplePerson() returns stay
    // valid. The ids are out of order so that record order and id order differ.
    static const std::vector<PeopleRecord> people = {
        {5, QStringLiteral("Anna"), QStringLiteral("Smith"), QStringLiteral("F")},
        {2, QString(), QStringLiteral("O\"Brien"), QStringLiteral("M")},
        {7, QStringLiteral("\u00c9mile"), QStringLiteral("zola"), QStringLiteral("M")},
        {3, QStringLiteral("Bob"), QStringLiteral("Adams"), QStringLiteral("M")},
        {10, QStringLiteral("Zo\u00eb"), QStringLiteral("\u0141ukasz"), QStringLiteral("F")},
        {1, QStringLiteral("Dana"), QStringLiteral("smith"), QStringLiteral("F")},
    };
    return people;
}

std::vector<int> sampleIds(PeopleOrder order)
{
    // By last name the ids stand for Adams, the name with the stroked L, O"Brien, Smith, smith and
    // zola; 5 comes before 1 because Smith was stored before smith.
    switch (order) {
    case PeopleOrder::Record: return {5, 2, 7, 3, 10, 1};
    case PeopleOrder::KeyId: return {1, 2, 3, 5, 7, 10};
    // Names equal but for case keep their record order; the L with stroke
    // sorts among the L's.
    case PeopleOrder::KeyLastName: return {3, 10, 2, 5, 1, 7};
    }
    return {};
}

const PeopleRecord &samplePerson(int id)
{
    const auto &people = samplePeople();
    // The id must be one of the sample's, because the search result is dereferenced without a test
    // for the end.
    return *std::find_if(people.begin(), people.end(), [id](const PeopleRecord &p) { return p.id == id; });
}

bool openPeople(const WorkFolder &folder, const std::vector<PeopleRecord> &people, QString *why)
{
    PeopleFile &file = PeopleFile::shared();
    file.setPath(folder.file(QStringLiteral("PEOPLE.sqlite")));
    if (!file.open()) {
        if (why)
            *why = QStringLiteral("the people file did not open");
        return false;
    }
    for (const PeopleRecord &person : people) {
        // insert() takes no argument: the record to store is passed through the shared buffer.
        file.buffer() = person;
        if (file.insert() != FileResult::Ok) {
            if (why)
                *why = QStringLiteral("storing %1 failed").arg(person.id);
            // The file stays open here with the people stored so far; closePeople(), also called
            // by WorkFolder's destructor, closes it.
            return false;
        }
    }
    // Otherwise the last person stored would still be in the buffer when the test begins.
    file.buffer().clear();
    return true;
}

void closePeople()
{
    // The file counts its uses, so after several opens a single close() may not be enough.
    while (PeopleFile::shared().useCount() > 0)
        PeopleFile::shared().close();
}

SaveDialogScript::SaveDialogScript()
{
    // The hook holds a pointer to this object, so it must be taken out before the object goes. The
    // destructor sets an empty hook, not an earlier one, so scripts cannot be nested.
    tabulon::setSaveDialogHook([this](const tabulon::SaveDialogRequest &request) -> std::optional<std::string> {
        // Noted before the answer is looked at, so calls() counts cancelled dialogs too.
        m_startNames << QFile::decodeName(QByteArray::fromStdString(request.startName));
        if (!m_answer)
            return std::nullopt;
        return QFile::encodeName(*m_answer).toStdString();
    });
}

SaveDialogScript::~SaveDialogScript() { tabulon::setSaveDialogHook({}); }

QStringList Sheet::rowTexts(int row) const
{
    QStringList texts;
    // A row outside the sheet gives an empty list, so a test fails on the comparison instead of
    // reading out of range.
    if (row < 0 || row >= cells.size())
        return texts;
    for (const std::optional<SheetCell> &cell : cells[row])
        texts << (cell ? cell->text : QString());
    return texts;
}

namespace {

// Runs a reader script that prints the sheet as JSON.
Sheet readWith(const char *script, const QString &reader, const QString &path)
{
    Sheet sheet;
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {QString::fromUtf8(script), path});
    // waitForFinished() is also false when python did not start or took over 60 seconds. The exit
    // status is checked before the exit code, which means nothing after a crash.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        sheet.error = QStringLiteral("%1 could not read %2: %3").arg(reader, path, QString::fromUtf8(process.readAllStandardError()));
        return sheet;
    }
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(process.readAllStandardOutput(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        sheet.error = parseError.errorString();
        return sheet;
    }
    const QJsonObject book = json.object();
    // A key missing from the JSON reads as an empty text or 0, which lets one parser serve both
    // scripts.
    sheet.encoding = book.value(u"encoding").toString();
    sheet.biff = book.value(u"biff").toInt();
    sheet.rows = book.value(u"nrows").toInt();
    sheet.columns = book.value(u"ncols").toInt();
    for (const QJsonValue &rowValue : book.value(u"rows").toArray()) {
        QList<std::optional<SheetCell>> row;
        for (const QJsonValue &cellValue : rowValue.toArray()) {
            // A null keeps its place in the row, so the cells after it stay in their columns.
            if (cellValue.isNull()) {
                row.append(std::nullopt);
                continue;
            }
            const QJsonObject cell = cellValue.toObject();
            const QJsonObject font = cell.value(u"font").toObject();
            row.append(SheetCell{cell.value(u"text").toString(), cell.value(u"kind").toInt(),
                                 font.value(u"bold").toInt() != 0, font.value(u"name").toString(),
                                 font.value(u"height").toInt(), cell.value(u"align").toInt()});
        }
        sheet.cells.append(row);
    }
    const QJsonObject widths = book.value(u"widths").toObject();
    for (auto it = widths.begin(); it != widths.end(); ++it)
        sheet.columnWidths.insert(it.key(), it.value().toDouble());
    return sheet;
}

} // namespace

Sheet readSheet(const QString &path)
{
    return readWith(QM_EXPORT_READ_SHEET, QStringLiteral("xlrd"), path);
}

Sheet readXlsx(const QString &path)
{
    return readWith(QM_EXPORT_READ_XLSX, QStringLiteral("openpyxl"), path);
}

QByteArray textLine(const QStringList &elements)
{
    QByteArray line;
    for (int i = 0; i < 40; ++i) {
        if (i > 0)
            line += ';';
        // Missing elements become empty ones, and elements after the fortieth are left out.
        QString element = i < elements.size() ? elements[i] : QString();
        // Trimming comes before quoting, since the closing quote would hide the spaces; an element
        // of spaces alone ends up as "".
        while (element.endsWith(u' '))
            element.chop(1);
        line += '"' + element.toUtf8().replace("\"", "\"\"") + '"';
    }
    return line + "\r\n";
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened looks the same as an empty one to the caller.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList exportedValues(const PeopleRecord &person)
{
    return {QString::number(person.id), person.firstName, person.lastName, person.gender};
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    m_previous[0] = previous.rlim_cur;
    m_previous[1] = previous.rlim_max;
    // Ignored before the limit is lowered, because the signal's default action ends the process.
    m_handler = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered; a process without privileges could not raise the hard limit
    // again afterwards.
    const rlimit limit{rlim_t(bytes), previous.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    const rlimit previous{rlim_t(m_previous[0]), rlim_t(m_previous[1])};
    // The limit goes back before the handler, so the low limit is never in force with the old
    // handler.
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, m_handler);
}

} // namespace qm::test
