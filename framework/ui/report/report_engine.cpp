/*
 * Lays out report bands on pages, records each page as a list of drawing commands and plays the
 * pages on a painter. A run goes from open() through one print() per band to finish(), after which
 * pages() holds the result for drawPages() or printPages(). Positions are thousandths of an inch,
 * so the same recording serves the preview and any printer. Fonts are kept in one table shared by
 * the run's pages, and commands refer to them by index. Layout and bands are used by address and
 * must stay alive and in place until close().
 */
#include "framework/ui/report/report_engine.h"

#include "framework/core/picture.h"
#include "framework/core/text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <QStringList>

#include <cstring>
#include <unordered_map>
#include <vector>

namespace qm {

// ---------------------------------------------------------------- bands

ReportItem &ReportBand::add(ReportItem::Kind kind, const QRect &r)
{
    ReportItem &item = m_items.emplace_back();
    item.kind = kind;
    item.rect = r;
    // The caller gets the stored item itself, so alignment, font or colours set through it take
    // effect in the report. They must be set before the band is first printed, as prepare() works
    // out fonts and pictures only once.
    return item;
}

ReportItem &ReportBand::text(const QRect &r, const QString &text)
{
    ReportItem &item = add(ReportItem::Kind::Text, r);
    item.text = text;
    return item;
}

ReportItem &ReportBand::line(int x, int y, int w, int h)
{
    return add(ReportItem::Kind::Line, QRect(x, y, w, h));
}

ReportItem &ReportBand::box(const QRect &r)
{
    return add(ReportItem::Kind::Box, r);
}

ReportItem &ReportBand::field(const QRect &r, const QString &picture, std::function<QVariant()> value)
{
    ReportItem &item = add(ReportItem::Kind::Field, r);
    item.picture = picture;
    // The function is kept, not its result: it is called each time the band is drawn and so gives
    // the value of that moment.
    item.value = std::move(value);
    return item;
}

ReportItem &ReportBand::pageNumber(const QRect &r, const QString &picture)
{
    ReportItem &item = add(ReportItem::Kind::PageNumber, r);
    item.picture = picture;
    return item;
}

QFont reportFont(const QString &family, int points, bool bold)
{
    QFont font(family);
    // Sizes in thousandths of an inch keep the recorded pages independent of
    // any device's resolution: a point is 1/72 inch.
    font.setPixelSize(qRound(points * 1000.0 / 72.0));
    font.setBold(bold);
    // Without kerning and hinting, text widths scale evenly, so a text measured in report units
    // still fits when it is drawn at a device's resolution.
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::ForceOutline);
    return font;
}

// ---------------------------------------------------------------- pages

ReportPage::ReportPage(Fonts fonts) : m_fonts(std::move(fonts)) {}

void ReportPage::line(const QPointF &from, const QPointF &to, QColor colour)
{
    m_ops.push_back({Op::Line, 0, colour.rgba(), 0, float(from.x()), float(from.y()), float(to.x()), float(to.y())});
}

void ReportPage::box(const QRectF &r, QColor border, QColor fill)
{
    // The second member, the font index of a text, here tells whether the box is filled. The fill
    // colour alone could not, since 0 is also a valid transparent colour.
    m_ops.push_back({Op::Box, quint8(fill.isValid() ? 1 : 0), border.rgba(), fill.isValid() ? fill.rgba() : 0,
                     float(r.left()), float(r.top()), float(r.width()), float(r.height())});
}

void ReportPage::fill(const QRectF &r, QColor colour)
{
    m_ops.push_back({Op::Fill, 0, colour.rgba(), 0, float(r.left()), float(r.top()), float(r.width()), float(r.height())});
}

void ReportPage::text(const QPointF &baseline, const QString &text, int font)
{
    // A text needs only its baseline point, so x2 and y2 are free to hold where its characters lie
    // in m_chars. If "Page" is recorded first and "Total" next, the second text gets offset 4 and
    // length 5.
    Command c{Op::Text, quint8(font), 0, 0, float(baseline.x()), float(baseline.y()), 0, 0};
    const quint32 offset = quint32(m_chars.size());
    const quint32 length = quint32(text.size());
    // The bits are copied, not converted: a float holds whole numbers exactly only up to
    // 16,777,216. textOf() copies them back the same way.
    std::memcpy(&c.x2, &offset, sizeof(float));
    std::memcpy(&c.y2, &length, sizeof(float));
    m_chars.insert(m_chars.end(), text.cbegin(), text.cend());
    m_ops.push_back(c);
}

// Hands the page's commands and characters to `use`, whether the page is still being recorded or
// already packed. For a packed page both are temporary copies, so `use` must not keep pointers or
// views into them.
template <typename Use>
void ReportPage::withCommands(Use use) const
{
    if (m_packed.isEmpty()) {
        use(m_ops, m_chars.data());
        return;
    }
    // A finished page keeps its commands packed: unpacked for each playing.
    const QByteArray raw = qUncompress(m_packed);
    std::vector<Command> ops(m_opCount);
    std::vector<QChar> chars(m_charCount);
    const std::size_t opBytes = ops.size() * sizeof(Command);
    // The unpacked bytes are the commands followed by the characters; the counts stored by
    // squeeze() tell where one ends and the other begins.
    if (std::size_t(raw.size()) == opBytes + chars.size() * sizeof(QChar)) {
        std::memcpy(ops.data(), raw.constData(), opBytes);
        std::memcpy(static_cast<void *>(chars.data()), raw.constData() + opBytes, chars.size() * sizeof(QChar));
    } else {
        ops.clear();   // cannot happen but for a lack of memory: an empty page
    }
    use(ops, chars.data());
}

void ReportPage::play(QPainter &painter) const
{
    withCommands([&](const std::vector<Command> &ops, const QChar *chars) { play(painter, ops, chars); });
}

void ReportPage::play(QPainter &painter, const std::vector<Command> &ops, const QChar *chars) const
{
    // The painter's font and pen are changed only when a command needs another one, as
    // neighbouring commands often share them. The start values match no command, so the first one
    // sets its own.
    int font = -1;
    QRgb pen = 0;
    bool penSet = false;
    const auto usePen = [&](QRgb colour) {
        if (!penSet || pen != colour) {
            // Width 0 makes a cosmetic pen: lines stay one device pixel wide whatever scale
            // drawPage() has set.
            painter.setPen(QPen(QColor::fromRgba(colour), 0));
            pen = colour;
            penSet = true;
        }
    };
    for (const Command &c : ops) {
        switch (c.op) {
        case Op::Line:
            usePen(c.colour);
            painter.drawLine(QLineF(c.x1, c.y1, c.x2, c.y2));
            break;
        case Op::Box:
            usePen(c.colour);
            painter.setBrush(c.font ? QBrush(QColor::fromRgba(c.fill)) : QBrush(Qt::NoBrush));
            painter.drawRect(QRectF(c.x1, c.y1, c.x2, c.y2));
            // The brush is put back so that a box's fill does not carry over to later drawing.
            painter.setBrush(Qt::NoBrush);
            break;
        case Op::Fill:
            painter.fillRect(QRectF(c.x1, c.y1, c.x2, c.y2), QColor::fromRgba(c.colour));
            break;
        case Op::Text: {
            // An index outside the font table leaves the painter's font as it is.
            if (font != c.font && m_fonts && c.font < m_fonts->size()) {
                painter.setFont((*m_fonts)[c.font]);
                font = c.font;
            }
            usePen(qRgb(0, 0, 0));
            const QStringView text = textOf(c, chars);
            // fromRawData() makes no copy of the characters; they stay valid because
            // withCommands() holds them until the playing ends.
            painter.drawText(QPointF(c.x1, c.y1), QString::fromRawData(text.data(), text.size()));
            break;
        }
        }
    }
}

QStringList ReportPage::texts() const
{
    QStringList out;
    withCommands([&](const std::vector<Command> &ops, const QChar *chars) {
        for (const Command &c : ops) {
            if (c.op == Op::Text)
                out << textOf(c, chars).toString();
        }
    });
    return out;
}

QStringView ReportPage::textOf(const Command &c, const QChar *chars)
{
    quint32 offset, length;
    std::memcpy(&offset, &c.x2, sizeof offset);
    std::memcpy(&length, &c.y2, sizeof length);
    return QStringView(chars + offset, qsizetype(length));
}

// A page of a long report is recorded once and played a few times (preview,
// print): packed, it takes about a fifth of its commands' room, so that the
// pages of a million people stay in memory.
void ReportPage::squeeze()
{
    // A second call does nothing, and an empty page stays unpacked, which withCommands() plays as
    // an empty list. This must be the last step of recording: once m_packed is filled, commands
    // added later would not be played.
    if (!m_packed.isEmpty() || m_ops.empty())
        return;
    const std::size_t opBytes = m_ops.size() * sizeof(Command);
    const std::size_t charBytes = m_chars.size() * sizeof(QChar);
    QByteArray raw(qsizetype(opBytes + charBytes), Qt::Uninitialized);
    std::memcpy(raw.data(), m_ops.data(), opBytes);
    // Without texts the source pointer may be null, which memcpy does not allow even for zero
    // bytes.
    if (charBytes > 0)
        std::memcpy(raw.data() + opBytes, static_cast<const void *>(m_chars.data()), charBytes);
    m_packed = qCompress(raw, 1);
    m_packed.squeeze();
    // The counts are taken before the vectors are emptied; without them the packed bytes could not
    // be split again.
    m_opCount = m_ops.size();
    m_charCount = m_chars.size();
    // Their room goes back (an assignment of {} would keep it).
    std::vector<Command>().swap(m_ops);
    std::vector<QChar>().swap(m_chars);
}

qint64 ReportPage::bytes() const
{
    // Counts the room reserved, not just the room used. After squeeze() it is almost wholly that
    // of the packed bytes.
    return qint64(m_ops.capacity() * sizeof(Command) + m_chars.capacity() * sizeof(QChar)) + m_packed.capacity();
}

// ---------------------------------------------------------------- report

namespace {

// The smallest size a text that must fit its room is shrunk to.
constexpr int MinFitPoints = 6;

// One size and weight used in the run, with its metrics. An entry's position in `fonts` is also
// its font's position in the shared font table, so the two must grow together.
struct FontEntry {
    int points = 0;
    bool bold = false;
    std::unique_ptr<QFontMetricsF> metrics;
};

// What the engine works out once per band: fonts, compiled pictures and
// which opaque texts have something beneath them to paint over.
struct PreparedItem {
    // Points into the band's own list, so the band must not gain or lose items once it has been
    // printed.
    const ReportItem *item = nullptr;
    int font = -1;
    std::optional<Picture> picture;
    bool paintBackground = false;
};

QRect itemBounds(const ReportItem &item)
{
    // Lines have no width or height of their own; give them one unit.
    QRect r = item.rect.normalized();
    if (r.width() == 0) r.setWidth(1);
    if (r.height() == 0) r.setHeight(1);
    return r;
}

} // namespace

// The state of one run. Rows are placed from rowTop, rowHeight and rowUsed, which count from the
// corner of the detail area and start anew on each page.
struct Report::Impl {
    const ReportLayout *layout = nullptr;
    bool open = false;
    std::vector<ReportPage> pages;
    qint64 bytes = 0;

    std::optional<ReportPage> page;        // the page in progress
    ReportPage::Fonts fontTable;           // shared by the run's pages
    int pageNumber = 0;
    int rowTop = 0;      // top of the current row, relative to the detail area
    int rowHeight = 0;   // height of the highest band in the row
    int rowUsed = 0;     // width used in the current row
    bool rowStarted = false;

    std::vector<FontEntry> fonts;
    // Keyed by the band's address: a different band built at the same address during a run would
    // be drawn with the old band's items.
    std::unordered_map<const ReportBand *, std::vector<PreparedItem>> prepared;

    int fontIndex(int points, bool bold);
    const std::vector<PreparedItem> &prepare(const ReportBand &band);
    void startPage();
    void endPage();
    void drawBand(const ReportBand &band, QPoint origin);
    void drawText(const PreparedItem &p, const QRect &r, const QString &s);
};

// Finds the font of this size and weight or adds it. Only the layout's family is used, so size and
// weight identify a font within a run.
int Report::Impl::fontIndex(int points, bool bold)
{
    for (size_t i = 0; i < fonts.size(); ++i)
        if (fonts[i].points == points && fonts[i].bold == bold)
            return int(i);
    FontEntry &e = fonts.emplace_back();
    e.points = points;
    e.bold = bold;
    const QFont font = reportFont(layout->fontFamily, points, bold);
    e.metrics = std::make_unique<QFontMetricsF>(font);
    // Pages already recorded share this table. Entries are only appended during a run, so their
    // indexes stay right.
    fontTable->push_back(font);
    return int(fonts.size() - 1);
}

const std::vector<PreparedItem> &Report::Impl::prepare(const ReportBand &band)
{
    auto found = prepared.find(&band);
    if (found != prepared.end())
        return found->second;
    std::vector<PreparedItem> items;
    for (const ReportItem &item : band.items()) {
        PreparedItem p;
        p.item = &item;
        switch (item.kind) {
        case ReportItem::Kind::Field:
        case ReportItem::Kind::PageNumber:
            // Pictures are compiled once here and used for each record; drawBand() relies on
            // fields and page numbers having one.
            p.picture.emplace(item.picture);
            [[fallthrough]];
        case ReportItem::Kind::Text:
            p.font = fontIndex(item.points > 0 ? item.points : layout->fontPoints, item.bold);
            if (!item.transparent) {
                // An opaque text hides what the band drew beneath it; on bare
                // paper painting white changes nothing, so only then is it done.
                const QRect mine = itemBounds(item);
                // Only items added earlier to the band are looked at, since those drawn later lie
                // on top of this one.
                for (const PreparedItem &before : items)
                    if (itemBounds(*before.item).intersects(mine))
                        p.paintBackground = true;
            }
            break;
        default:
            break;
        }
        items.push_back(std::move(p));
    }
    return prepared.emplace(&band, std::move(items)).first->second;
}

void Report::Impl::startPage()
{
    // Counted before the header is drawn, so that a page number in it shows this page.
    ++pageNumber;
    page.emplace(fontTable);
    rowTop = 0;
    rowHeight = 0;
    rowUsed = 0;
    rowStarted = false;
    if (layout->header)
        drawBand(*layout->header, layout->header->position());
}

void Report::Impl::endPage()
{
    if (!page)
        return;
    // The footer is drawn while the page still records, so it must come before squeeze().
    if (layout->footer)
        drawBand(*layout->footer, layout->footer->position());
    page->squeeze();
    // Added after packing, so the total reflects what the finished pages really occupy.
    bytes += page->bytes();
    pages.push_back(std::move(*page));
    page.reset();
}

void Report::Impl::drawText(const PreparedItem &p, const QRect &r, const QString &s)
{
    const ReportItem &item = *p.item;
    int font = p.font;
    QString shown = s;
    // The metrics belong to a font sized in thousandths of an inch, so widths come out directly in
    // report units.
    qreal advance = fonts[size_t(font)].metrics->horizontalAdvance(shown);
    if (item.fitWidth > 0 && item.rect.width() < 0 && advance > item.fitWidth) {
        // Smaller sizes until the text fits its room; the smallest is kept.
        const bool bold = fonts[size_t(font)].bold;
        // A text of 10 points tries 9, 8, 7 and 6 and stops at the first size that fits. One that
        // is already at 6 or smaller is not shrunk.
        for (int points = fonts[size_t(font)].points - 1; points >= MinFitPoints && advance > item.fitWidth; --points) {
            font = fontIndex(points, bold);
            advance = fonts[size_t(font)].metrics->horizontalAdvance(shown);
        }
    }
    const QFontMetricsF &fm = *fonts[size_t(font)].metrics;
    QRectF box = r;
    // A negative width or height in the layout means that the item has none of its own: it takes
    // the text's width or the font's height.
    if (item.rect.width() < 0)
        box.setWidth(advance);
    if (item.rect.height() < 0)
        box.setHeight(fm.height());
    const qreal room = box.width() - item.offset;
    if (advance > room) {
        // Cut at the column edge: keep the characters that fit whole.
        int lo = 0, hi = int(shown.size());
        // Searches by halves for the longest start that fits. Rounding mid up keeps the loop
        // moving when lo and hi are neighbours. With 5 characters of which 3 fit, mid 3 raises lo
        // to 3, mid 4 lowers hi to 3, and 3 are kept.
        while (lo < hi) {
            const int mid = (lo + hi + 1) / 2;
            if (fm.horizontalAdvance(shown.left(mid)) <= room)
                lo = mid;
            else
                hi = mid - 1;
        }
        shown.truncate(lo);
        // Measured again, because right and centre alignment below need the width of the shortened
        // text.
        advance = fm.horizontalAdvance(shown);
    }
    // The whole box is painted, not just the text's width, and before the text so as not to cover
    // it.
    if (p.paintBackground)
        page->fill(box, Qt::white);
    // The offset counts from the edge the text is aligned to; centring ignores it. In a box from
    // 1000 to 1500 with offset 20, a text 300 wide starts at 1020 on the left, 1180 on the right
    // and 1100 centred.
    qreal x = box.left() + item.offset;
    if (item.alignment & Qt::AlignRight)
        x = box.right() - item.offset - advance;
    else if (item.alignment & Qt::AlignHCenter)
        x = box.left() + (box.width() - advance) / 2;
    // Text is recorded at its baseline, so the ascent is added to the top of the box. An empty
    // text records nothing, but its background has been painted.
    if (!shown.isEmpty())
        page->text(QPointF(x, box.top() + fm.ascent()), shown, font);
}

void Report::Impl::drawBand(const ReportBand &band, QPoint origin)
{
    // The reference stays valid while the band is drawn: adding fonts in drawText() does not touch
    // this map.
    const std::vector<PreparedItem> &items = prepare(band);
    for (const PreparedItem &p : items) {
        const ReportItem &item = *p.item;
        const QRect r = item.rect.translated(origin);
        switch (item.kind) {
        case ReportItem::Kind::Line:
            // The end point is worked out from width and height because QRect's right() and
            // bottom() lie one unit short of it.
            page->line(r.topLeft(), QPointF(r.left() + item.rect.width(), r.top() + item.rect.height()), item.border);
            break;
        case ReportItem::Kind::Box:
            page->box(QRectF(r), item.border, item.fill);
            break;
        case ReportItem::Kind::Text:
            drawText(p, r, item.text);
            break;
        case ReportItem::Kind::Field:
            // A string picture pads with blanks: they must not push a right-aligned
            // value away from its edge.
            drawText(p, r, withoutTrailingBlanks(p.picture->format(item.value ? item.value() : QVariant())));
            break;
        case ReportItem::Kind::PageNumber:
            drawText(p, r, p.picture->format(pageNumber));
            break;
        }
    }
}

Report::Report() : m_impl(std::make_unique<Impl>()) {}
Report::~Report() = default;

void Report::open(const ReportLayout &layout)
{
    // Drops the pages and prepared bands of an earlier run, so results still needed must be used
    // before opening again.
    close();
    // Only the address is kept, and it is read for each band and page until close().
    m_impl->layout = &layout;
    m_impl->fontTable = std::make_shared<std::vector<QFont>>();
    m_impl->open = true;
}

bool Report::isOpen() const { return m_impl->open; }
const ReportLayout *Report::layout() const { return m_impl->layout; }

// Places bands side by side while they fit the detail area's width, then starts a new row below
// the highest band of the current one. In an area 8000 wide, bands 3000 wide go to x 0 and 3000;
// the third would end at 9000 and opens a new row. A row that does not fit the remaining height
// goes to a new page. Does nothing when no report is open.
void Report::print(const ReportBand &band)
{
    Impl &d = *m_impl;
    if (!d.open)
        return;
    // A page starts only with its first band, so a run that prints nothing yields no pages.
    if (!d.page)
        d.startPage();
    const QRect area = d.layout->detailArea;
    int x = 0;
    int y = d.rowTop;
    if (d.rowStarted && d.rowUsed + band.size().width() <= area.width()) {
        x = d.rowUsed;
    } else {
        y = d.rowStarted ? d.rowTop + d.rowHeight : 0;
        // The first row of a page is placed without this check, so a band higher than the detail
        // area still gets printed and does not start page after page.
        if (d.rowStarted && y + band.size().height() > area.height()) {
            d.endPage();
            d.startPage();
            y = 0;
        }
        d.rowTop = y;
        d.rowHeight = 0;
        d.rowUsed = 0;
        d.rowStarted = true;
    }
    // Row positions are relative to the detail area, whose corner on the paper is added here.
    d.drawBand(band, area.topLeft() + QPoint(x, y));
    d.rowUsed = x + band.size().width();
    d.rowHeight = std::max(d.rowHeight, band.size().height());
}

void Report::finish()
{
    // Closes the last page with its footer. The report stays open, so its pages can still be read;
    // close() would remove them.
    if (m_impl->open)
        m_impl->endPage();
}

void Report::close()
{
    Impl &d = *m_impl;
    d.page.reset();
    d.pages.clear();
    d.pages.shrink_to_fit();
    d.bytes = 0;
    d.pageNumber = 0;
    d.fontTable.reset();
    d.open = false;
    // These entries hold pointers into the bands, which may no longer exist when the next run
    // begins.
    d.prepared.clear();
    d.fonts.clear();
    d.layout = nullptr;
}

const std::vector<ReportPage> &Report::pages() const { return m_impl->pages; }

void Report::discardPages()
{
    // Only finished pages go. The page in progress and the numbering continue: when pages 1 to 10
    // are discarded, the next one is still 11.
    m_impl->pages.clear();
    m_impl->pages.shrink_to_fit();
    m_impl->bytes = 0;
}

qint64 Report::recordedBytes() const { return m_impl->bytes; }
int Report::pageNumber() const { return m_impl->pageNumber; }

// ---------------------------------------------------------------- output

void drawPage(QPainter &painter, const ReportPage &page, const QPrinter &printer)
{
    // Saved and restored for each page; otherwise the shift and scale below would add up from page
    // to page.
    painter.save();
    // The painter's origin is the printable area; report positions are
    // measured from the paper's corner.
    const QRectF paintRect = printer.pageLayout().paintRectPixels(printer.resolution());
    // This shift is in device pixels, so it must come before the scaling. A printer set to the
    // full page already has its origin at the paper's corner.
    if (!printer.fullPage())
        painter.translate(-paintRect.left(), -paintRect.top());
    // At 600 dots per inch the scale is 0.6, so 1000 units, one inch, cover 600 pixels.
    const qreal scale = printer.resolution() / 1000.0;
    painter.scale(scale, scale);
    page.play(painter);
    painter.restore();
}

bool drawPages(QPainter &painter, const std::vector<ReportPage> &pages, QPrinter &printer)
{
    for (size_t i = 0; i < pages.size(); ++i) {
        // The printer begins on its first page by itself, so a new one is asked for only between
        // pages and no blank sheet is added.
        if (i > 0 && !printer.newPage())
            return false;
        drawPage(painter, pages[i], printer);
    }
    return true;
}

bool printPages(const std::vector<ReportPage> &pages, QPrinter &printer)
{
    // Checked before the painter begins, as beginning alone would start a print job. Nothing to
    // print counts as success.
    if (pages.empty())
        return true;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    if (!drawPages(painter, pages, printer))
        return false;
    // Ending the painter completes the job, so its result is part of the answer.
    return painter.end();
}

} // namespace qm
