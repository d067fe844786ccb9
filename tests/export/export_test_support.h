#pragma once
// What the export tests share: a working folder of their own (the text
// export file goes to the current directory), a small people file, the
// writer's save dialog answered by the test, and the sheet read back by xlrd.

#include "people/people.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace qm::test {

// A temporary folder that is the current directory while the object lives,
// with the people file PEOPLE.sqlite in it.
class WorkFolder {
public:
    WorkFolder();
    ~WorkFolder();
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    // "./people_exp.csv" as the export names it, in this folder.
    QString textFile() const { return file(QStringLiteral("people_exp.csv")); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// Six people: an empty first name, a double quote, letters outside ASCII
// (one that code page 1252 lacks), two last names differing only in case.
// Record order is this order.
const std::vector<PeopleRecord> &samplePeople();
// The sample's ids in the order of each key.
std::vector<int> sampleIds(PeopleOrder order);
const PeopleRecord &samplePerson(int id);

// Opens the shared people file in `folder` and stores `people` through it;
// false (with the reason in *why) when that fails. The file stays open.
bool openPeople(const WorkFolder &folder, const std::vector<PeopleRecord> &people, QString *why = nullptr);
// Closes every use of the shared people file.
void closePeople();

// Answers the writer's save dialog for the lifetime of the object.
class SaveDialogScript {
public:
    SaveDialogScript();
    ~SaveDialogScript();
    // The name the next dialogs return; nullopt cancels them.
    void answer(std::optional<QString> name) { m_answer = std::move(name); }
    int calls() const { return m_startNames.size(); }
    // The name each dialog started from.
    QStringList startNames() const { return m_startNames; }

private:
    std::optional<QString> m_answer;
    QStringList m_startNames;
};

struct SheetCell {
    QString text;       // the label's text
    int kind = 0;       // xlrd's cell type: 1 text
    bool bold = false;
    QString fontName;
    int fontHeight = 0; // twips
    int alignment = 0;  // 1 left
};

struct Sheet {
    QString error;      // empty when xlrd read the file
    QString encoding;
    int biff = 0;
    int rows = 0;
    int columns = 0;
    QList<QList<std::optional<SheetCell>>> cells;
    QMap<QString, double> columnWidths;   // of a .xlsx: "A" -> characters
    // The texts of a row (empty cells as empty texts).
    QStringList rowTexts(int row) const;
};

// Reads a sheet with xlrd (/usr/bin/python3).
Sheet readSheet(const QString &path);
// Reads a .xlsx workbook with openpyxl (/usr/bin/python3): texts, kinds,
// bold and column widths (no encoding, BIFF version or alignment).
Sheet readXlsx(const QString &path);

// The text file's line for a list of elements, as the export must write it:
// 40 quoted elements, quotes doubled, trailing spaces removed, CR LF.
QByteArray textLine(const QStringList &elements);
QByteArray readBytes(const QString &path);

// The values the export writes for a person, one per field in field order
// (PEO:Id, PEO:FirstName, PEO:LastName, PEO:Gender).
QStringList exportedValues(const PeopleRecord &person);

// A limit on the size of every file this process writes, for the life of
// the object: a write beyond it fails with EFBIG ("File too large"), as on
// a full disk, instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    unsigned long long m_previous[2] = {};
    void (*m_handler)(int) = nullptr;
};

} // namespace qm::test
