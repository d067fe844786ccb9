#pragma once
// RunExport: one run writes the chosen table twice in one pass over its
// records, as a spreadsheet through an ExcelWrite object and as the text
// export file "./<table>_exp.csv" in the current directory. Only the
// selected fields are written, without gaps; a record goes out only when it
// passes every non-blank filter (the field's label followed by its filter
// text); the reading order is record order or one of the table's keys.
// Every cell is a text label, the header cells in bold. The sheet is a .xls
// through the ExcelWrite object, or an Office Open XML workbook when its name
// ends in ".xlsx" (sheet_sink.h).
//
// A run has three steps so that the window can keep the record loop off the
// GUI thread:
//   begin()        GUI thread: checks the filters, creates the text file,
//                  asks for the sheet's name (the writer's save dialog),
//                  writes fonts, formats and the header row
//   readRecords()  any thread: the record loop; shows nothing
//   finish()       closes both files and says what the user must be told
// run() does all three in the calling thread.
//
// Only one run may be in progress in the whole program: the text file and
// the writer's open sheet exist once. A run that finds another in progress
// does not start. Across processes, the text file is held from begin() to
// finish(): a second run in the same folder gets "Can't create file" and
// writes nothing.
//
// Outputs. Both files are written beside their names and put in place by
// finish(), each only when it was written whole: a run that fails, is
// cancelled or is killed leaves the previous files as they were. Neither
// file is ever the people file (isPeopleFile()).

#include "export/export_lists.h"
#include "export/text_export_file.h"
#include "framework/core/expression.h"
#include "framework/core/picture.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ExcelWrite;

namespace qm {

class SheetSink;

// What the user chose in the window (rows count from 0).
struct ExportChoice {
    int tableRow = 0;     // row of the table list
    int keyRow = 0;       // row of the key list: 0 is "By Record Number"
    // The sheet's file name; empty asks the user through the writer's save
    // dialog, which offers .xls (the default) and .xlsx.
    QString sheetFile;
};

struct ExportOutcome {
    enum class Status {
        Finished,   // both files written (problems may still say what went wrong)
        Cancelled,  // the save dialog was cancelled: the text file is left empty
        NotStarted  // nothing was written (another run, a bad filter, no text file)
    };
    Status status = Status::NotStarted;
    // Notices for the user, in the order they arose ("Export" is their title).
    QStringList problems;
    std::int64_t records = 0;       // records that passed the filters
    std::int64_t rowsLeftOut = 0;   // of those, records the sheet could not hold
    QString sheetFile;              // the sheet's name, given or chosen (empty when cancelled)
    QString textFile;               // the text file's name ("./people_exp.csv")
    // The key the run read was found damaged at its end: nothing the run
    // wrote may be trusted (a problem says so). The caller repairs the keys
    // (FileManager::repairKeys()) and may run again.
    bool keysDamaged = false;
    bool succeeded() const { return status == Status::Finished && problems.isEmpty(); }
};

class ExportEngine {
public:
    // The last row a .xls sheet can hold: row numbers are 16 bits (a .xlsx
    // holds 1,048,576 rows).
    static constexpr std::int32_t LastSheetRow = 65535;
    static QString messageTitle() { return QStringLiteral("Export"); }

    // True while a run is in progress anywhere in the program.
    static bool isRunInProgress();
    // True when path is the program's people file or one of its companions
    // (-wal, -shm, -journal) under any name: another spelling of its folder,
    // a link to it, a hard link. Neither output is ever such a file.
    static bool isPeopleFile(const QString &path);

    // The lists and the writer must outlive the engine; while the run is in
    // progress nothing else may change the lists' record.
    ExportEngine(ExportLists &lists, ExcelWrite &writer, ExportChoice choice);
    ~ExportEngine();
    ExportEngine(const ExportEngine &) = delete;
    ExportEngine &operator=(const ExportEngine &) = delete;

    // Step 1. False when the run is over already (finish() says why).
    bool begin();
    // Step 2. The record loop; safe on a worker thread. Does nothing unless
    // begin() returned true.
    void readRecords();
    // Step 3. Closes the files, ends the run and gives the outcome.
    ExportOutcome finish();

    // All three steps.
    ExportOutcome run();

private:
    struct Column {
        PeopleField field;
        Picture picture;
        // A text picture shows the value as text cut to its width: done here
        // on the stored UTF-8 bytes, without a QString or a QVariant, as the
        // record loop is hot.
        bool plainText = false;
        int width = 0;              // of a text picture, at most an element's
        QString formatted;          // other pictures, and texts the bytes cannot give
    };
    struct Filter {
        Expression expression;
    };

    enum class SheetStart { Open, Cancelled, Refused };
    bool compileFilters();
    // Open also when the sheet could not be created: the text file is still
    // written.
    SheetStart openSheet();
    void writeHeader();
    void fillFilterRecord(const PeopleRowView &row);
    void writeRecord(const PeopleRowView &row);
    QStringView formattedText(Column &column, const PeopleRowView &row);
    bool passesFilters() const;
    void writeCell(int column, QStringView text, bool header);
    void writeCellUtf8(int column, std::string_view utf8);
    bool rowFitsSheet() const;
    void noteSheetError(std::int32_t code);
    void release();

    ExportLists &m_lists;
    ExcelWrite &m_writer;
    ExportChoice m_choice;
    ExportOutcome m_outcome;

    QString m_table;
    std::vector<FieldRow> m_fields;          // the field list as the run started
    std::vector<Column> m_columns;           // the selected fields of the record loop
    std::vector<Filter> m_filters;
    // The texts some filter reads (the Id is always filled in).
    bool m_filtersRead[PeopleSchema.size()] = {};
    PeopleOrder m_order = PeopleOrder::Record;

    TextExportFile m_text;
    std::unique_ptr<SheetSink> m_sheet;
    bool m_holdsRun = false;
    int m_exitHook = -1;
    bool m_begun = false;
    bool m_sheetOpen = false;
    std::int32_t m_sheetError = 0;
    QString m_sheetName;
    QString m_readError;
    std::int32_t m_row = 1;

    // Reused per record.
    std::vector<QString> m_headers;
    std::vector<QStringView> m_views;
};

} // namespace qm
