/*
 * Passes the export's cells on to the ExcelWrite writer and chooses the sink that suits a file
 * name. Text arrives as UTF-16 or UTF-8, is converted to code page 1252 in the shared buffer
 * m_bytes, and leaves through one common write. create() has to succeed before cells are written,
 * because it also sets up the fonts they refer to.
 */
#include "export/xls_sheet.h"

#include "export/code_page.h"
#include "export/xlsx_sheet.h"
#include "writer/excel_write.h"

#include <QFile>

namespace qm {

namespace {

// What the export passes to WriteValue, as the sheet's layout wants it.
constexpr std::int32_t DataFont = 0;      // font 0
constexpr std::int32_t HeaderFont = 64;   // font 1, bold
constexpr std::int32_t LeftAligned = 1;
constexpr std::int32_t GeneralFormat = 1;

} // namespace

bool isXlsxName(const QString &name)
{
    return withoutTrailingBlanks(name).endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive);
}

std::unique_ptr<SheetSink> sheetSinkFor(const QString &name, ExcelWrite &writer)
{
    if (isXlsxName(name))
        return std::make_unique<XlsxSheet>();
    return std::make_unique<XlsSheet>(writer);
}

std::int32_t XlsSheet::create(const QString &name, const tabulon::OutputGuard &guard)
{
    const QByteArray encoded = QFile::encodeName(name);
    // The writer asks its guard for this sheet only.
    tabulon::setOutputGuard(guard);
    // The view points into encoded, which therefore has to live until the call returns.
    const std::int32_t result = m_writer.CreateXLSFile(std::string_view(encoded.constData(), std::size_t(encoded.size())));
    // Cleared before the result is looked at, so a failed creation does not leave the guard set
    // either.
    tabulon::setOutputGuard({});
    if (result != tabulon::kOk)
        return result;
    // The order matters: the first call defines font 0 for data cells, the second the bold font 1
    // for the header.
    m_writer.SetFont("Arial", 10, 0);
    m_writer.SetFont("Arial", 10, tabulon::kBold);
    m_writer.SetFont("Arial", 10, tabulon::kBold | tabulon::kUnderline);
    m_writer.SetFont("Courier", 16, tabulon::kBold | tabulon::kItalic);
    m_writer.WriteFormats();
    return tabulon::kOk;
}

// The name the writer created (or failed to create) its sheet under.
QString XlsSheet::fileName() const
{
    return QFile::decodeName(QByteArray::fromStdString(tabulon::outputFileName()));
}

std::int32_t XlsSheet::writeText(std::int32_t row, int column, QStringView text, bool header)
{
    // The conversion appends, so the previous cell's bytes have to go first.
    m_bytes.clear();
    appendCp1252(text, m_bytes);
    return writeCp1252(row, column, header);
}

std::int32_t XlsSheet::writeUtf8(std::int32_t row, int column, std::string_view utf8, bool header)
{
    m_bytes.clear();
    appendCp1252FromUtf8(utf8, m_bytes);
    return writeCp1252(row, column, header);
}

std::int32_t XlsSheet::writeCp1252(std::int32_t row, int column, bool header)
{
    // The writer takes the column before the row, both narrowed to 16 bits, so neither may exceed
    // 65535.
    return m_writer.WriteValue(tabulon::kLabelCell, header ? HeaderFont : DataFont, LeftAligned, 0,
                               std::uint16_t(column), std::uint16_t(row), tabulon::CellValue(std::string_view(m_bytes)),
                               GeneralFormat);
}

std::int32_t XlsSheet::close() { return m_writer.CloseXLSFile(); }

void XlsSheet::abandon() { tabulon::abandonSheet(); }

QString XlsSheet::describeError(std::int32_t code) const
{
    return QString::fromStdString(tabulon::describeError(code));
}

} // namespace qm
