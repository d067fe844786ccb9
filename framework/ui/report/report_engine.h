#pragma once
// The report engine: report layouts in thousandths of an inch (page header,
// detail and page footer bands, a detail area), the placement of detail
// bands on pages, and recorded pages that the previewer and the printer play
// back, so that both draw exactly the same thing.
//
//   ReportLayout layout;                       // built once per procedure
//   layout.detailArea = {1000, 1540, 6000, 7460};
//   ReportBand &detail = layout.addDetail(6000, 280);
//   detail.line(1500, 0, 0, 280);
//   detail.field({50, 50, 1400, 170}, "@S10", [&] { return rec.id; }).alignRight(1);
//
//   Report report;  report.open(layout);
//   report.print(detail);  ...  report.finish();
//   printPages(report.pages(), printer);

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QRect>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QPrinter;


namespace qm {

// One item of a band. Positions are thousandths of an inch relative to the
// band; a negative width or height means the natural size of the text.
struct ReportItem {
    enum class Kind { Text, Line, Box, Field, PageNumber };

    Kind kind = Kind::Text;
    QString name;                          // control name, "?PEO:ID"
    QRect rect;
    QString text;                          // Text
    QString picture;                       // Field, PageNumber
    std::function<QVariant()> value;       // Field
    Qt::Alignment alignment = Qt::AlignLeft;
    int offset = 0;                        // from the aligned edge
    bool bold = false;
    bool transparent = false;              // texts: no background of their own
    int points = 0;                        // font size; 0 takes the report font's
    // A natural-size text wider than this is drawn in the largest smaller
    // font size that fits it (0: never); below that width nothing changes.
    int fitWidth = 0;
    QColor border = Qt::black;             // Line, Box
    QColor fill;                           // Box; invalid means not filled

    ReportItem &named(const QString &n) { name = n; return *this; }
    ReportItem &alignRight(int off = 0) { alignment = Qt::AlignRight; offset = off; return *this; }
    ReportItem &centred() { alignment = Qt::AlignHCenter; return *this; }
    ReportItem &makeBold() { bold = true; return *this; }
    ReportItem &makeTransparent() { transparent = true; return *this; }
    ReportItem &fontPoints(int p) { points = p; return *this; }
    ReportItem &shrinkBeyond(int width) { fitWidth = width; return *this; }
    ReportItem &filled(const QColor &c) { fill = c; return *this; }
};

// A band: its size, its position on the page (header and footer; detail
// bands are placed by the engine) and its items, drawn in order.
class ReportBand {
public:
    ReportBand() = default;
    ReportBand(int width, int height, QPoint position = {}) : m_size(width, height), m_position(position) {}

    ReportItem &text(const QRect &r, const QString &text);
    ReportItem &line(int x, int y, int w, int h);
    ReportItem &box(const QRect &r);
    ReportItem &field(const QRect &r, const QString &picture, std::function<QVariant()> value);
    ReportItem &pageNumber(const QRect &r, const QString &picture);

    QSize size() const { return m_size; }
    QPoint position() const { return m_position; }
    const std::deque<ReportItem> &items() const { return m_items; }

private:
    ReportItem &add(ReportItem::Kind kind, const QRect &r);

    QSize m_size;
    QPoint m_position;
    std::deque<ReportItem> m_items;   // deque: references handed out stay valid
};

// A report definition. The detail bands are kept in the layout so that a
// procedure prints them by reference.
struct ReportLayout {
    QString name;                      // "REPORT"
    QRect detailArea;
    QString fontFamily = QStringLiteral("Arial");
    int fontPoints = 10;
    std::optional<ReportBand> header;
    std::optional<ReportBand> footer;
    std::deque<ReportBand> details;

    ReportBand &addDetail(int width, int height) { return details.emplace_back(width, height); }
    ReportBand &setHeader(QPoint at, int width, int height) { return header.emplace(width, height, at); }
    ReportBand &setFooter(QPoint at, int width, int height) { return footer.emplace(width, height, at); }
};

// One recorded page: the lines, boxes and texts of its bands in the order
// they were drawn, positions in thousandths of an inch from the paper's
// corner, texts already cut and aligned. Played back on any painter.
class ReportPage {
public:
    using Fonts = std::shared_ptr<std::vector<QFont>>;
    explicit ReportPage(Fonts fonts = {});

    void line(const QPointF &from, const QPointF &to, QColor colour);
    void box(const QRectF &rect, QColor border, QColor fill);   // invalid fill: none
    void fill(const QRectF &rect, QColor colour);
    void text(const QPointF &baseline, const QString &text, int font);

    // Draws the page on a painter set up in thousandths of an inch.
    void play(QPainter &painter) const;
    // The texts of the page in drawing order (for the program's own checks).
    QStringList texts() const;
    qint64 bytes() const;
    // Packs a finished page (no command may follow): it takes a fraction
    // of the room and is unpacked each time it is played.
    void squeeze();
    bool isEmpty() const { return m_ops.empty() && m_opCount == 0; }

private:
    enum class Op : quint8 { Line, Box, Fill, Text };
    struct Command {
        Op op;
        quint8 font;
        QRgb colour;
        QRgb fill;
        float x1, y1, x2, y2;   // a text keeps its offset and length in x2, y2
    };
    // The characters of a text command.
    static QStringView textOf(const Command &c, const QChar *chars);
    // Calls use(commands, characters) with the page's contents, unpacked.
    template <typename Use>
    void withCommands(Use use) const;
    void play(QPainter &painter, const std::vector<Command> &ops, const QChar *chars) const;

    std::vector<Command> m_ops;
    std::vector<QChar> m_chars;
    Fonts m_fonts;
    QByteArray m_packed;        // a finished page's commands and characters
    std::size_t m_opCount = 0;
    std::size_t m_charCount = 0;
};

// One report run: places bands on pages and records the finished pages.
class Report {
public:
    Report();
    ~Report();
    Report(const Report &) = delete;
    Report &operator=(const Report &) = delete;

    // Starts a run of `layout` (which must outlive the run) with no pages.
    void open(const ReportLayout &layout);
    bool isOpen() const;
    const ReportLayout *layout() const;

    // Places one detail band: beside the previous one while the row has room
    // in the detail area's width, otherwise in a new row below; a new page
    // (footer, then header) when the row does not fit the detail area.
    void print(const ReportBand &band);

    // Finishes the page in progress (its footer) and adds it to the pages.
    void finish();
    // Ends the run and discards every page.
    void close();

    // Finished pages, first to last.
    const std::vector<ReportPage> &pages() const;
    void discardPages();
    // Bytes the recorded pages take.
    qint64 recordedBytes() const;
    // Page number of the page in progress (or of the last finished one).
    int pageNumber() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Draws one recorded page on a painter whose device is a printer or a
// preview page: scales thousandths of an inch to the device and places the
// page's origin at the paper's corner.
void drawPage(QPainter &painter, const ReportPage &page, const QPrinter &printer);

// Draws pages one after the other on a painter already begun on the printer
// or preview, a new sheet before each page but the first. False when the
// device refused a new sheet.
bool drawPages(QPainter &painter, const std::vector<ReportPage> &pages, QPrinter &printer);

// Prints pages on a printer, one sheet each. Returns false when the printer
// could not be started (its error goes to the caller's message).
bool printPages(const std::vector<ReportPage> &pages, QPrinter &printer);

// The font a report item is drawn with, in thousandths of an inch.
QFont reportFont(const QString &family, int points, bool bold);

} // namespace qm
