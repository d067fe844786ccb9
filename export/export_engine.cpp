#include "export/export_engine.h"

#include "export/code_page.h"
#include "writer/excel_write.h"
#include "writer/writer_state.h"

#include <QFile>
#include <QLocale>

namespace qm {

namespace {

std::atomic<bool> s_runInProgress{false};

// What the engine passes to WriteValue, as the sheet's layout wants it.
constexpr std::int32_t DataFont = 0;      // font 0
constexpr std::int32_t HeaderFont = 64;   // font 1, bold
constexpr std::int32_t LeftAligned = 1;
constexpr std::int32_t GeneralFormat = 1;

QStringView withoutTrailingSpaces(QStringView text)
{
    qsizetype n = text.size();
    while (n > 0 && text[n - 1] == u' ')
        --n;
    return text.first(n);
}

std::optional<PeopleField> peopleField(const QString &name)
{
    if (name.compare(u"PEO:Id", Qt::CaseInsensitive) == 0) return PeopleField::Id;
    if (name.compare(u"PEO:FirstName", Qt::CaseInsensitive) == 0) return PeopleField::FirstName;
    if (name.compare(u"PEO:LastName", Qt::CaseInsensitive) == 0) return PeopleField::LastName;
    if (name.compare(u"PEO:Gender", Qt::CaseInsensitive) == 0) return PeopleField::Gender;
    return std::nullopt;
}

QString fieldText(const PeopleRecord &record, PeopleField field, const Picture &picture)
{
    switch (field) {
    case PeopleField::Id: return picture.format(QVariant(record.id));
    case PeopleField::FirstName: return picture.format(QVariant(record.firstName));
    case PeopleField::LastName: return picture.format(QVariant(record.lastName));
    case PeopleField::Gender: return picture.format(QVariant(record.gender));
    }
    return {};
}

// The name the writer created (or failed to create) its sheet under: the
// name given, or the one chosen in its save dialog. The writer keeps it in
// its shared state and has no call that returns it.
QString sheetFileName()
{
    return QFile::decodeName(QByteArray::fromStdString(tabulon::detail::g_writer.outputName));
}

QString describeSheetError(std::int32_t code)
{
    return QString::fromStdString(tabulon::describeError(code));
}

} // namespace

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
    if (!m_text.create(m_outcome.textFile)) {
        m_outcome.problems << QStringLiteral("Can't create file ") + withoutTrailingSpaces(m_outcome.textFile).toString();
        release();
        return false;
    }

    if (!openSheet()) {
        // The save dialog was cancelled: the text file stays behind, empty.
        m_text.close();
        m_outcome.status = ExportOutcome::Status::Cancelled;
        release();
        return false;
    }

    writeHeader();

    const QString key = (m_choice.keyRow > 0 && m_choice.keyRow < m_lists.keys().size())
                            ? withoutTrailingSpaces(m_lists.keys()[m_choice.keyRow]).toString()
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
        const QString filter = withoutTrailingSpaces(row.filter).toString();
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
        m_filters.push_back({std::move(expression)});
    }
    return true;
}

bool ExportEngine::openSheet()
{
    const QByteArray name = QFile::encodeName(m_choice.sheetFile);
    const std::int32_t result = m_writer.CreateXLSFile(std::string_view(name.constData(), std::size_t(name.size())));
    if (result == tabulon::kCancelled)
        return false;
    m_sheetName = sheetFileName();
    if (result != tabulon::kOk) {
        // The text file is still written in full.
        const QString which = m_sheetName.isEmpty() ? QStringLiteral("The spreadsheet file")
                                                    : QStringLiteral("The spreadsheet file %1").arg(m_sheetName);
        m_outcome.problems << QStringLiteral("%1 could not be created: %2. Only %3 is written.")
                                  .arg(which, describeSheetError(result), m_outcome.textFile);
        m_sheetOpen = false;
        return true;
    }
    m_sheetOpen = true;
    m_writer.SetFont("Arial", 10, 0);
    m_writer.SetFont("Arial", 10, tabulon::kBold);
    m_writer.SetFont("Arial", 10, tabulon::kBold | tabulon::kUnderline);
    m_writer.SetFont("Courier", 16, tabulon::kBold | tabulon::kItalic);
    m_writer.WriteFormats();
    return true;
}

void ExportEngine::writeCell(int column, QStringView text, std::int32_t fontSelector)
{
    if (!m_sheetOpen || m_sheetError != 0 || m_row > LastSheetRow)
        return;
    m_bytes.clear();
    appendCp1252(withoutTrailingSpaces(text), m_bytes);
    const std::int32_t result = m_writer.WriteValue(tabulon::kLabelCell, fontSelector, LeftAligned, 0,
                                                    std::uint16_t(column), std::uint16_t(m_row),
                                                    tabulon::CellValue(std::string_view(m_bytes)), GeneralFormat);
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
            writeCell(int(m_headers.size()), m_headers.back(), HeaderFont);
    }
    m_views.assign(m_headers.begin(), m_headers.end());
    m_text.addLine(m_views.data(), int(m_views.size()));
    ++m_row;

    // The record loop writes the selected fields of the people table.
    m_columns.clear();
    if (withoutTrailingSpaces(m_table) == u"people") {
        for (const FieldRow &row : m_fields) {
            if (!row.isExported())
                continue;
            if (std::optional<PeopleField> field = peopleField(row.name)) {
                Column column{*field, Picture(row.picture)};
                column.plainText = column.picture.kind() == Picture::Kind::String;
                column.width = column.picture.width();
                m_columns.push_back(std::move(column));
            }
        }
    }
    m_views.resize(m_columns.size());
}

bool ExportEngine::passesFilters() const
{
    for (const Filter &filter : m_filters) {
        if (filter.expression.evaluate() != u"1")
            return false;
    }
    return true;
}

QStringView ExportEngine::columnText(Column &column, const PeopleRecord &record)
{
    if (!column.plainText) {
        column.formatted = fieldText(record, column.field, column.picture);
        return column.formatted;
    }
    QStringView text;
    switch (column.field) {
    case PeopleField::Id: {
        // The decimal digits, as QVariant would give them.
        char16_t *end = column.digits + sizeof column.digits / sizeof column.digits[0];
        char16_t *at = end;
        std::int64_t value = record.id;
        const bool negative = value < 0;
        if (negative)
            value = -value;
        do {
            *--at = char16_t(u'0' + value % 10);
            value /= 10;
        } while (value > 0);
        if (negative)
            *--at = u'-';
        text = QStringView(at, end - at);
        break;
    }
    case PeopleField::FirstName: text = record.firstName; break;
    case PeopleField::LastName: text = record.lastName; break;
    case PeopleField::Gender: text = record.gender; break;
    }
    return text.first(std::min<qsizetype>(text.size(), column.width));
}

void ExportEngine::writeRecord(const PeopleRecord &record)
{
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        QStringView value = columnText(m_columns[i], record);
        value = value.first(std::min<qsizetype>(value.size(), TextExportFile::ElementWidth));
        if (i < std::size_t(TextExportFile::Columns))
            writeCell(int(i + 1), value, DataFont);
        m_views[i] = value;
    }
    m_text.addLine(m_views.data(), int(m_views.size()));
    if (m_row > LastSheetRow && m_sheetOpen)
        ++m_outcome.rowsLeftOut;
    ++m_outcome.records;
    ++m_row;
}

void ExportEngine::readRecords()
{
    if (!m_begun || withoutTrailingSpaces(m_table) != u"people")
        return;
    PeopleSelection selection;
    selection.order = m_order;
    PeopleCursor cursor(selection);
    cursor.setQuiet(true);
    PeopleRecord &record = m_lists.record();
    StoredPerson person;
    FileResult result;
    while ((result = cursor.next(person)) == FileResult::Ok) {
        // A swap hands the texts to the filters' record without copying;
        // the next read replaces what the swap left behind.
        std::swap(record, person.record);
        if (passesFilters())
            writeRecord(record);
    }
    if (result != FileResult::EndOfFile)
        m_readError = cursor.errorText().isEmpty() ? QStringLiteral("the file could not be read") : cursor.errorText();
}

ExportOutcome ExportEngine::finish()
{
    if (!m_begun) {
        release();
        return m_outcome;
    }
    m_begun = false;

    if (m_sheetOpen) {
        const std::int32_t closed = m_writer.CloseXLSFile();
        if (closed != tabulon::kOk)
            noteSheetError(closed);
    }
    m_text.close();

    if (!m_readError.isEmpty()) {
        m_outcome.problems << QStringLiteral("Reading the people file stopped after %1 exported records: %2. "
                                             "Both files are incomplete.")
                                  .arg(m_outcome.records)
                                  .arg(m_readError);
    }
    if (m_outcome.rowsLeftOut > 0) {
        const QLocale english(QLocale::English);
        const QString which = m_sheetName.isEmpty() ? QStringLiteral("The spreadsheet file") : m_sheetName;
        m_outcome.problems << QStringLiteral("%1 holds at most %2 rows: %3 records were left out of it. "
                                             "%4 holds every record.")
                                  .arg(which, english.toString(LastSheetRow),
                                       english.toString(qlonglong(m_outcome.rowsLeftOut)), m_outcome.textFile);
    }
    if (m_sheetOpen && m_sheetError != 0) {
        const QString which = m_sheetName.isEmpty() ? QStringLiteral("the spreadsheet file") : m_sheetName;
        m_outcome.problems << QStringLiteral("Writing %1 failed: %2. The spreadsheet is incomplete.")
                                  .arg(which, describeSheetError(m_sheetError));
    }
    if (m_text.hasFailed()) {
        m_outcome.problems << QStringLiteral("Writing %1 failed: %2. The text file is incomplete.")
                                  .arg(m_outcome.textFile, m_text.errorText());
    }
    m_sheetOpen = false;
    m_outcome.status = ExportOutcome::Status::Finished;
    release();
    return m_outcome;
}

} // namespace qm
