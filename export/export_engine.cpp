#include "export/export_engine.h"

#include "export/code_page.h"
#include "framework/core/error_manager.h"
#include "export/sheet_sink.h"
#include "people/people_parts.h"
#include "writer/excel_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <sys/stat.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace qm {

namespace {

std::atomic<bool> s_runInProgress{false};
// The sheet's name of the last run, given or chosen: the next save dialog
// starts from it. Only the run in progress touches it.
QString s_lastSheetName;

// The stored bytes of a text field.
std::string_view storedText(const PeopleRowView &row, PeopleField field)
{
    const PeopleFieldInfo &info = peopleFieldInfo(field);
    return info.stored ? row.*info.stored : std::string_view();
}

QString decoded(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// The Id's decimal digits, as QVariant would give them, written backwards
// from `end`; returns where they start.
char *decimalDigits(std::int32_t id, char *end)
{
    char *at = end;
    std::int64_t value = id;
    const bool negative = value < 0;
    if (negative)
        value = -value;
    do {
        *--at = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    if (negative)
        *--at = '-';
    return at;
}

// A field under a text picture of `width` positions as the bytes the text
// file gets (UTF-8, cut, without trailing spaces), when the stored bytes give
// them as they are; nullopt when the text must go through QString.
std::optional<std::string_view> plainBytes(const PeopleRowView &row, PeopleField field, int width, char (&digits)[12])
{
    if (field == PeopleField::Id) {
        char *end = digits + sizeof digits;
        return std::string_view(decimalDigits(row.id, end), end).substr(0, std::size_t(width));
    }
    if (const std::optional<std::string_view> prefix = utf8Prefix(storedText(row, field), width))
        return withoutTrailingBlanks(*prefix);
    return std::nullopt;
}

// Reads the rows of a selection on threads of their own and hands them over
// in batches of copied bytes: SQLite's stepping through the file overlaps
// the formatting and writing of the rows before. A batch is only bytes and
// numbers in buffers that are used again, so nothing is allocated or freed
// per row on either side.
//
// The whole table is read by two readers at once (three along a key or
// from the server), in one snapshot (people_parts.h): each reader has its lane of batches, and the runs of
// the order are taken from the lanes in turn, which gives the rows in
// order. A key that must be walked to be trusted, like any other
// selection, is one cursor in one lane.
class RowReader {
public:
    explicit RowReader(PeopleSelection selection)
    {
        if (readsInParts(selection))
            m_parts = PeopleParts::start(selection.order, selection.order == PeopleOrder::Record
                                                                  && !PeopleFile::shared().isOnServer()
                                                              ? FileRecordParts
                                                              : MoreParts);
        const std::size_t lanes = m_parts ? std::size_t(m_parts->parts()) : 1;
        m_lanes = std::vector<Lane>(lanes);
        for (Lane &lane : m_lanes) {
            for (std::size_t i = 0; i < BatchesPerLane; ++i) {
                Batch batch;
                batch.rows.reserve(BatchRows);
                batch.bytes.reserve(BatchBytes + 3 * 1024);
                lane.free.push_back(std::move(batch));
            }
        }
        if (!m_parts) {
            m_cursor = std::make_unique<PeopleCursor>(std::move(selection));
            m_cursor->setQuiet(true);
            // A run that reads a whole key trusts it only once it has checked it.
            m_cursor->setKeyCheck(true);
        }
        for (std::size_t i = 0; i < lanes; ++i)
            m_lanes[i].thread = std::thread([this, i] { read(i); });
    }
    ~RowReader()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        for (Lane &lane : m_lanes)
            lane.thread.join();
    }
    RowReader(const RowReader &) = delete;
    RowReader &operator=(const RowReader &) = delete;

    // The next row; its texts stay valid until the next call. False at the
    // end of the rows: result() and errorText() then say how they ended.
    bool next(PeopleRowView &row)
    {
        while (m_at >= m_current.rows.size()) {
            if (!takeBatch())
                return false;
        }
        const Row &r = m_current.rows[m_at++];
        const char *text = m_current.bytes.data() + r.offset;
        row.position = r.position;
        row.id = r.id;
        row.firstName = std::string_view(text, r.sizes[0]);
        row.lastName = std::string_view(text + r.sizes[0], r.sizes[1]);
        row.gender = std::string_view(text + r.sizes[0] + r.sizes[1], r.sizes[2]);
        return true;
    }
    FileResult result() const { return m_result; }
    QString errorText() const { return m_errorText; }
    bool foundDamagedKey() const { return m_damagedKey; }

private:
    struct Row {
        std::int64_t position;
        std::int32_t id;
        std::uint32_t sizes[3];
        std::size_t offset;
    };
    struct Batch {
        std::vector<Row> rows;
        std::vector<char> bytes;
        bool runEnds = false;   // the last rows of a run of the order
    };
    // One reading thread with its batches.
    struct Lane {
        std::thread thread;
        std::deque<Batch> free;     // empty batches for the reading thread
        std::deque<Batch> full;     // read batches, in order
        bool done = false;          // the lane's last batch is in `full`
        FileResult result = FileResult::Ok;
        QString errorText;
        bool damagedKey = false;
    };
    static constexpr std::size_t BatchRows = 8192;
    static constexpr std::size_t BatchBytes = 256 * 1024;
    // A lane holds a run of the order (some 16,384 rows) and more,
    // so that each reader reads its next run while the rows of the others
    // are written.
    static constexpr std::size_t BatchesPerLane = 4;
    // Readers of the file's record order, and of the rest: a key's index
    // holds more bytes a row than the table (the key beside the fields), so
    // its reading would outweigh the writing with two readers; the server
    // scans each reader's runs on a backend of its own.
    static constexpr int FileRecordParts = 2;
    static constexpr int MoreParts = 3;

    static bool readsInParts(const PeopleSelection &s)
    {
        return !s.backward && s.conditions.empty() && !s.startKey && !s.startAfterPosition && !s.limit;
    }

    // Gives the batch read to its end back and waits for the next one of
    // the lane whose run comes next.
    bool takeBatch()
    {
        std::unique_lock lock(m_mutex);
        if (m_finished)
            return false;
        if (m_holdsBatch) {
            const bool runEnds = m_current.runEnds;
            m_current.rows.clear();
            m_current.bytes.clear();
            m_current.runEnds = false;
            m_lanes[m_lane].free.push_back(std::move(m_current));
            m_holdsBatch = false;
            if (runEnds)
                m_lane = (m_lane + 1) % m_lanes.size();
            m_changed.notify_all();
        }
        Lane &lane = m_lanes[m_lane];
        m_changed.wait(lock, [&lane] { return !lane.full.empty() || lane.done; });
        if (lane.full.empty()) {
            // The lane whose run comes next has no more runs: the rows are
            // all read, unless a lane stopped on a failure.
            m_finished = true;
            m_result = FileResult::EndOfFile;
            for (std::size_t i = 0; i < m_lanes.size(); ++i) {
                const Lane &l = m_lanes[(m_lane + i) % m_lanes.size()];
                if (l.done && l.result != FileResult::EndOfFile) {
                    m_result = l.result;
                    m_errorText = l.errorText;
                    m_damagedKey = l.damagedKey;
                    break;
                }
            }
            return false;
        }
        m_current = std::move(lane.full.front());
        lane.full.pop_front();
        m_holdsBatch = true;
        m_at = 0;
        return true;
    }

    // Adds the row to the batch: its numbers, and its texts' bytes.
    static void add(Batch &batch, const PeopleRowView &view)
    {
        const std::size_t offset = batch.bytes.size();
        const std::size_t size = view.firstName.size() + view.lastName.size() + view.gender.size();
        batch.bytes.resize(offset + size);
        char *to = batch.bytes.data() + offset;
        for (const std::string_view text : {view.firstName, view.lastName, view.gender}) {
            if (!text.empty())
                std::memcpy(to, text.data(), text.size());
            to += text.size();
        }
        batch.rows.push_back(Row{view.position, view.id,
                                 {std::uint32_t(view.firstName.size()), std::uint32_t(view.lastName.size()),
                                  std::uint32_t(view.gender.size())},
                                 offset});
    }

    // Fills the batch from the lane's reader; false once the lane is over
    // (its result then in `lane`, under the lock).
    bool fill(std::size_t index, Batch &batch, FileResult &result, QString &error, bool &damaged)
    {
        PeopleRowView view;
        while (batch.rows.size() < BatchRows && batch.bytes.size() < BatchBytes) {
            if (!m_parts) {
                result = m_cursor->nextView(view);
                if (result != FileResult::Ok) {
                    error = m_cursor->errorText();
                    damaged = m_cursor->foundDamagedKey();
                    return false;
                }
                add(batch, view);
                continue;
            }
            switch (m_parts->next(int(index), view)) {
            case PeopleParts::Step::Row:
                add(batch, view);
                continue;
            case PeopleParts::Step::RunEnd:
                batch.runEnds = true;
                return true;
            case PeopleParts::Step::End:
                result = FileResult::EndOfFile;
                return false;
            case PeopleParts::Step::Failed:
                result = FileResult::Failed;
                error = m_parts->errorText(int(index));
                return false;
            }
        }
        return true;
    }

    void read(std::size_t index)
    {
        Lane &lane = m_lanes[index];
        Batch batch;
        while (true) {
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this, &lane] { return !lane.free.empty() || m_stopping; });
                if (m_stopping)
                    return;
                batch = std::move(lane.free.front());
                lane.free.pop_front();
            }
            FileResult result = FileResult::Ok;
            QString error;
            bool damaged = false;
            const bool more = fill(index, batch, result, error, damaged);
            std::lock_guard lock(m_mutex);
            lane.full.push_back(std::move(batch));
            if (!more) {
                lane.result = result;
                lane.errorText = error;
                lane.damagedKey = damaged;
                lane.done = true;
            }
            m_changed.notify_all();
            if (lane.done)
                return;
        }
    }

    // The readers, used by the reading threads only: one cursor, or the
    // parts of the record order.
    std::unique_ptr<PeopleCursor> m_cursor;
    std::unique_ptr<PeopleParts> m_parts;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Lane> m_lanes;
    bool m_stopping = false;
    // The consumer's side.
    std::size_t m_lane = 0;         // the lane whose batch comes next
    bool m_finished = false;
    FileResult m_result = FileResult::Ok;
    QString m_errorText;
    bool m_damagedKey = false;
    Batch m_current;
    bool m_holdsBatch = false;
    std::size_t m_at = 0;
};

// Asks for the sheet's name with the writer's save dialog, which offers
// .xlsx beside the .xls; nullopt when the user cancelled.
std::optional<QString> askSheetName()
{
    tabulon::SaveDialogRequest request = tabulon::sheetSaveRequest();
    request.moreFilters.push_back("Excel Xlsx | *.xlsx");
    if (!s_lastSheetName.isEmpty())
        request.startName = QFile::encodeName(s_lastSheetName).toStdString();
    const std::optional<std::string> chosen = tabulon::askSaveDialog(request);
    if (!chosen)
        return std::nullopt;
    return QFile::decodeName(QByteArray::fromStdString(*chosen));
}

// A path as the folder's real name and the file's own name: two spellings
// of one folder (a link to it, "./", "..") give the same text.
QString normalizedPath(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? QDir::cleanPath(info.absolutePath()) : folder) + u'/' + info.fileName();
}

bool sameInode(const QByteArray &a, const QByteArray &b)
{
    struct stat first {}, second {};
    return ::stat(a.constData(), &first) == 0 && ::stat(b.constData(), &second) == 0
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The guard both outputs are created with: the people file is never one.
std::int32_t refusePeopleFile(const std::string &target)
{
    return ExportEngine::isPeopleFile(QFile::decodeName(QByteArray::fromStdString(target)))
               ? tabulon::kProtectedFile
               : tabulon::kOk;
}

QString protectedFileProblem(const QString &what)
{
    return QStringLiteral("%1 is the people file %2: an export never writes over it. Nothing was exported.")
        .arg(what, QDir::toNativeSeparators(PeopleFile::shared().path()));
}

} // namespace

bool ExportEngine::isPeopleFile(const QString &path)
{
    const QString people = PeopleFile::shared().path();
    if (people.isEmpty() || path.isEmpty())
        return false;
    const QString target = normalizedPath(path);
    const QByteArray targetName = QFile::encodeName(path);
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        const QString file = people + suffix;
        // By name, also for a companion that is not there now; by identity
        // for a hard link or a link to it under another name.
        if (normalizedPath(file) == target || sameInode(QFile::encodeName(file), targetName))
            return true;
    }
    return false;
}

bool ExportEngine::isRunInProgress() { return s_runInProgress.load(); }

ExportEngine::ExportEngine(ExportLists &lists, ExcelWrite &writer, ExportChoice choice)
    : m_lists(lists), m_writer(writer), m_choice(std::move(choice)) {}

ExportEngine::~ExportEngine()
{
    if (m_begun)
        finish();
    release();
}

void ExportEngine::release()
{
    if (m_exitHook >= 0) {
        ErrorManager::instance().removeExitHook(m_exitHook);
        m_exitHook = -1;
    }
    if (m_holdsRun) {
        m_holdsRun = false;
        s_runInProgress.store(false);
    }
}

ExportOutcome ExportEngine::run()
{
    if (begin())
        readRecords();
    return finish();
}

bool ExportEngine::begin()
{
    bool expected = false;
    if (!s_runInProgress.compare_exchange_strong(expected, true)) {
        m_outcome.problems << QStringLiteral("Another export is in progress. Start this one when it has finished.");
        return false;
    }
    m_holdsRun = true;
    // A fatal message ends the program without finish(): what this run has
    // half written goes with it, and the previous files stay.
    m_exitHook = ErrorManager::instance().addExitHook([] { tabulon::ReplacementFile::removeUnfinished(); });

    if (m_choice.tableRow >= 0 && m_choice.tableRow < int(m_lists.tables().size()))
        m_table = m_lists.tables()[std::size_t(m_choice.tableRow)].name;
    m_fields = m_lists.fields();

    // A filter that cannot be read would let no record through: say so
    // before any file is touched.
    if (!compileFilters()) {
        release();
        return false;
    }

    m_outcome.textFile = TextExportFile::fileName(m_table);
    if (!m_text.create(m_outcome.textFile, refusePeopleFile)) {
        // Held by another export (in any process), or the system refused it.
        m_outcome.problems << (m_text.result() == tabulon::kProtectedFile
                                   ? protectedFileProblem(QStringLiteral("The text file ") + m_outcome.textFile)
                                   : QStringLiteral("Can't create file ") + withoutTrailingBlanks(m_outcome.textFile));
        release();
        return false;
    }

    if (const SheetStart start = openSheet(); start != SheetStart::Open) {
        // Cancelled, or the sheet would be the people file: the previous
        // text file stays as it was.
        m_text.abandon();
        m_outcome.status = start == SheetStart::Cancelled ? ExportOutcome::Status::Cancelled
                                                          : ExportOutcome::Status::NotStarted;
        release();
        return false;
    }

    writeHeader();

    const QString key = (m_choice.keyRow > 0 && m_choice.keyRow < m_lists.keys().size())
                            ? withoutTrailingBlanks(m_lists.keys()[m_choice.keyRow])
                            : QString();
    if (key == PeopleFile::keyDescription(PeopleOrder::KeyId))
        m_order = PeopleOrder::KeyId;
    else if (key == PeopleFile::keyDescription(PeopleOrder::KeyLastName))
        m_order = PeopleOrder::KeyLastName;
    else
        m_order = PeopleOrder::Record;

    m_begun = true;
    return true;
}

bool ExportEngine::compileFilters()
{
    m_filters.clear();
    for (const FieldRow &row : m_fields) {
        const QString filter = withoutTrailingBlanks(row.filter);
        if (filter.trimmed().isEmpty())
            continue;
        const QString text = row.name + filter;
        QString why;
        int position = -1;
        Expression expression = Expression::compile(text, m_lists.bindings(), &why, &position);
        if (!expression.isValid()) {
            QString problem = QStringLiteral("The filter of %1 cannot be used: \"%2\"").arg(row.name, filter);
            if (!why.isEmpty())
                problem += QStringLiteral(": ") + why;
            const int inFilter = position - int(row.name.size());
            if (inFilter >= 0 && inFilter <= filter.size())
                problem += QStringLiteral(" (at character %1 of the filter)").arg(inFilter + 1);
            problem += QStringLiteral(". Nothing was exported.");
            m_outcome.problems << problem;
            return false;
        }
        // The record loop decodes only the texts the filters read.
        for (const QString &name : expression.usedNames()) {
            if (const std::optional<PeopleField> field = peopleFieldByLabel(name))
                m_filtersRead[int(*field)] = true;
        }
        m_filters.push_back({std::move(expression)});
    }
    return true;
}

ExportEngine::SheetStart ExportEngine::openSheet()
{
    QString name = withoutTrailingBlanks(m_choice.sheetFile);
    if (name.isEmpty()) {
        const std::optional<QString> chosen = askSheetName();
        if (!chosen)
            return SheetStart::Cancelled;
        name = *chosen;
    }
    // The people file is never a sheet, of any kind; the writer's own guard
    // also sees where a link leads.
    if (isPeopleFile(name)) {
        m_sheetName = name;
        m_outcome.problems << protectedFileProblem(QStringLiteral("The spreadsheet file ") + name);
        return SheetStart::Refused;
    }
    m_sheet = sheetSinkFor(name, m_writer);
    const std::int32_t result = m_sheet->create(name, refusePeopleFile);
    m_sheetName = m_sheet->fileName();
    s_lastSheetName = m_sheetName;
    m_outcome.sheetFile = m_sheetName;
    if (result == tabulon::kProtectedFile) {
        m_outcome.problems << protectedFileProblem(QStringLiteral("The spreadsheet file ") + m_sheetName);
        return SheetStart::Refused;
    }
    if (result != tabulon::kOk) {
        // The text file is still written in full.
        const QString which = m_sheetName.isEmpty() ? QStringLiteral("The spreadsheet file")
                                                    : QStringLiteral("The spreadsheet file %1").arg(m_sheetName);
        m_outcome.problems << QStringLiteral("%1 could not be created: %2. Only %3 is written.")
                                  .arg(which, m_sheet->describeError(result), m_outcome.textFile);
        m_sheetOpen = false;
        return SheetStart::Open;
    }
    m_sheetOpen = true;
    return SheetStart::Open;
}

bool ExportEngine::rowFitsSheet() const { return m_sheetOpen && m_row <= m_sheet->lastRow(); }

void ExportEngine::writeCell(int column, QStringView text, bool header)
{
    if (!rowFitsSheet() || m_sheetError != 0)
        return;
    const std::int32_t result = m_sheet->writeText(m_row, column, withoutTrailingBlanks(text), header);
    if (result != tabulon::kOk)
        noteSheetError(result);
}

// A data cell given as well-formed UTF-8 without trailing spaces.
void ExportEngine::writeCellUtf8(int column, std::string_view utf8)
{
    if (!rowFitsSheet() || m_sheetError != 0)
        return;
    const std::int32_t result = m_sheet->writeUtf8(m_row, column, utf8, false);
    if (result != tabulon::kOk)
        noteSheetError(result);
}

void ExportEngine::noteSheetError(std::int32_t code)
{
    if (m_sheetError == 0)
        m_sheetError = code;
}

void ExportEngine::writeHeader()
{
    m_headers.clear();
    for (const FieldRow &row : m_fields) {
        if (!row.isExported())
            continue;
        m_headers.push_back(row.header.left(TextExportFile::ElementWidth));
        if (m_headers.size() <= std::size_t(TextExportFile::Columns))
            writeCell(int(m_headers.size()), m_headers.back(), true);
    }
    m_views.assign(m_headers.begin(), m_headers.end());
    m_text.addLine(m_views.data(), int(m_views.size()));
    ++m_row;

    // The record loop writes the selected fields of the people table.
    m_columns.clear();
    if (withoutTrailingBlanks(m_table) == u"people") {
        for (const FieldRow &row : m_fields) {
            if (!row.isExported())
                continue;
            if (std::optional<PeopleField> field = peopleFieldByLabel(row.name)) {
                Picture picture(row.picture);
                const bool plainText = picture.kind() == Picture::Kind::String;
                const int width = std::min(picture.width(), TextExportFile::ElementWidth);
                m_columns.push_back(Column{*field, std::move(picture), plainText, width, QString()});
            }
        }
    }
}

bool ExportEngine::passesFilters() const
{
    for (const Filter &filter : m_filters) {
        if (filter.expression.evaluate() != u"1")
            return false;
    }
    return true;
}

// The text of a column the bytes cannot give as they are: through QString
// (and the picture), as the people file's record would show it.
QStringView ExportEngine::formattedText(Column &column, const PeopleRowView &row)
{
    if (column.field == PeopleField::Id) {
        column.formatted = column.picture.format(QVariant(row.id));
    } else if (column.plainText) {
        column.formatted = decoded(storedText(row, column.field)).left(column.width);
    } else {
        column.formatted = column.picture.format(QVariant(decoded(storedText(row, column.field))));
    }
    return QStringView(column.formatted).first(std::min<qsizetype>(column.formatted.size(), TextExportFile::ElementWidth));
}

void ExportEngine::writeRecord(const PeopleRowView &row)
{
    const bool toSheet = rowFitsSheet();
    m_text.beginLine();
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        Column &column = m_columns[i];
        const bool cell = toSheet && i < std::size_t(TextExportFile::Columns);
        char digits[12];
        if (const std::optional<std::string_view> bytes =
                column.plainText ? plainBytes(row, column.field, column.width, digits) : std::nullopt) {
            m_text.addUtf8Element(*bytes);
            if (cell)
                writeCellUtf8(int(i + 1), *bytes);
        } else {
            const QStringView text = formattedText(column, row);
            m_text.addElement(text);
            if (cell)
                writeCell(int(i + 1), text, false);
        }
    }
    m_text.endLine();
    if (m_sheetOpen && !toSheet)
        ++m_outcome.rowsLeftOut;
    ++m_outcome.records;
    ++m_row;
}

// Fills the filters' record with what they read of the row.
void ExportEngine::fillFilterRecord(const PeopleRowView &row)
{
    PeopleRecord &record = m_lists.record();
    record.id = row.id;
    for (const PeopleFieldInfo &f : PeopleSchema) {
        if (f.text && m_filtersRead[int(f.field)])
            record.*f.text = decoded(row.*f.stored);
    }
}

void ExportEngine::readRecords()
{
    if (!m_begun || withoutTrailingBlanks(m_table) != u"people")
        return;
    PeopleSelection selection;
    selection.order = m_order;
    RowReader reader(selection);
    PeopleRowView row;
    while (reader.next(row)) {
        if (!m_filters.empty()) {
            fillFilterRecord(row);
            if (!passesFilters())
                continue;
        }
        writeRecord(row);
    }
    if (reader.result() != FileResult::EndOfFile) {
        m_readError = reader.errorText().isEmpty() ? QStringLiteral("the file could not be read") : reader.errorText();
        m_outcome.keysDamaged = reader.foundDamagedKey();
    }
}

ExportOutcome ExportEngine::finish()
{
    if (!m_begun) {
        release();
        return m_outcome;
    }
    m_begun = false;

    // A read that stopped early leaves both files incomplete: neither
    // replaces the previous one.
    const bool readFailed = !m_readError.isEmpty();
    // The text file is put in place on its writing thread while the sheet
    // is closed here.
    if (!readFailed)
        m_text.beginClose();
    if (m_sheetOpen) {
        if (readFailed) {
            m_sheet->abandon();
        } else if (const std::int32_t closed = m_sheet->close(); closed != tabulon::kOk) {
            noteSheetError(closed);
        }
    }
    if (readFailed)
        m_text.abandon();
    const bool textWritten = !readFailed && m_text.endClose();

    if (readFailed) {
        m_outcome.problems << QStringLiteral("Reading the people file stopped after %1 exported records: %2. "
                                             "Neither file was replaced.")
                                  .arg(m_outcome.records)
                                  .arg(m_readError);
    }
    if (m_outcome.rowsLeftOut > 0 && !readFailed) {
        const QLocale english(QLocale::English);
        const QString which = m_sheetName.isEmpty() ? QStringLiteral("The spreadsheet file") : m_sheetName;
        QString problem = QStringLiteral("%1 holds at most %2 rows: %3 records were left out of it.")
                              .arg(which, english.toString(m_sheet->lastRow()),
                                   english.toString(qlonglong(m_outcome.rowsLeftOut)));
        // Only a text file that was written whole holds them.
        if (textWritten)
            problem += QStringLiteral(" %1 holds every record.").arg(m_outcome.textFile);
        m_outcome.problems << problem;
    }
    if (m_sheetOpen && m_sheetError != 0 && !readFailed) {
        const QString which = m_sheetName.isEmpty() ? QStringLiteral("the spreadsheet file") : m_sheetName;
        m_outcome.problems << QStringLiteral("Writing %1 failed: %2. The spreadsheet was not written; "
                                             "a previous file of that name is left as it was.")
                                  .arg(which, m_sheet->describeError(m_sheetError));
    }
    if (!readFailed && !textWritten) {
        m_outcome.problems << QStringLiteral("Writing %1 failed: %2. The text file was not written; "
                                             "a previous file of that name is left as it was.")
                                  .arg(m_outcome.textFile, m_text.errorText());
    }
    m_sheetOpen = false;
    m_outcome.status = ExportOutcome::Status::Finished;
    release();
    return m_outcome;
}

} // namespace qm
