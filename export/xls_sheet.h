#pragma once
// The export's sheet as a BIFF2 .xls through the program's ExcelWrite
// object: four fonts and the format table first, then every cell a
// left-aligned text label in code page 1252 (font 0, the header font 1 in
// bold). A sheet holds 65,535 rows.

#include "export/sheet_sink.h"

#include <string>

namespace qm {

class XlsSheet : public SheetSink {
public:
    static constexpr std::int32_t LastRow = 65535;

    explicit XlsSheet(ExcelWrite &writer) : m_writer(writer) {}

    std::int32_t lastRow() const override { return LastRow; }
    std::int32_t create(const QString &name, const tabulon::OutputGuard &guard = {}) override;
    QString fileName() const override;
    std::int32_t writeText(std::int32_t row, int column, QStringView text, bool header) override;
    std::int32_t writeUtf8(std::int32_t row, int column, std::string_view utf8, bool header) override;
    std::int32_t close() override;
    void abandon() override;
    QString describeError(std::int32_t code) const override;

private:
    std::int32_t writeCp1252(std::int32_t row, int column, bool header);

    ExcelWrite &m_writer;
    std::string m_bytes;   // the cell's text in code page 1252, reused
};

} // namespace qm
