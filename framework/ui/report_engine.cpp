/*
 * Records report pages as pictures measured in thousandths of an inch, then plays them back on a
 * printer. Bands hold the items to draw; print() places each band beside or below the one before,
 * starting pages and ending full ones as it goes. The calls run open(), print() per band,
 * finish(), then pages() or printPages(). Layout and bands are kept by address, so they must
 * outlive the run, up to close() or the next open().
 */
#include "framework/ui/report_engine.h"

#include "framework/core/picture.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QPrinter>

#include <unordered_map>
#include <vector>

namespace qm {

// ---------------------------------------------------------------- bands

ReportItem &ReportBand::text(const QRect &r, const QString &text)
{
    ReportItem &item = m_items.emplace_back();
    item.kind = ReportItem::Kind::Text;
    item.rect = r;
    item.text = text;
    return item;
}

// The extents are stored as given and may be 0: x 100, y 50, w 300, h 0 draws a level line from
// (100,50) to (400,50).
ReportItem &ReportBand::line(int x, int y, int w, int h)
{
    ReportItem &item = m_items.emplace_back();
    item.kind = ReportItem::Kind::Line;
    item.rect = QRect(x, y, w, h);
    return item;
}

ReportItem &ReportBand::box(const QRect &r)
{
    ReportItem &item = m_items.emplace_back();
    item.kind = ReportItem::Kind::Box;
    item.rect = r;
    return item;
}

// The function is stored, not its result. It runs each time the band is drawn, so one band can
// show a new record at every print().
ReportItem &ReportBand::field(const QRect &r, const QString &picture, std::function<QVariant()> value)
{
    ReportItem &item = m_items.emplace_back();
    item.kind = ReportItem::Kind::Field;
    item.rect = r;
    item.picture = picture;
    item.value = std::move(value);
    return item;
}

ReportItem &ReportBand::pageNumber(const QRect &r, const QString &picture)
{
    ReportItem &item = m_items.emplace_back();
    item.kind = ReportItem::Kind::PageNumber;
    item.rect = r;
    item.picture = picture;
    return item;
}

// A 10 point font becomes 139 units high (10 * 1000 / 72 = 138.9).
QFont reportFont(const QString &family, int points, bool bold)
{
    QFont font(family);
    // Sizes in thousandths of an inch keep the recorded pages independent of
    // any device's resolution: a point is 1/72 inch.
    font.setPixelSize(qRound(points * 1000.0 / 72.0));
    font.setBold(bold);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::ForceOutline);
    return font;
}

// ---------------------------------------------------------------- report

namespace {

// Looked up by size and weight alone, since the family is the layout's and the same for the whole
// run. The metrics sit behind a pointer because QFontMetricsF has no default constructor.
struct FontEntry {
    int points = 0;
    bool bold = false;
    QFont font;
    std::unique_ptr<QFontMetricsF> metrics;
};

// What the engine works out once per band: fonts, compiled pictures and
// which opaque texts have something beneath them to paint over.
struct PreparedItem {
    // Points into the band's own items, so a band must keep them unchanged once it has been drawn.
    const ReportItem *item = nullptr;
    // Index into Impl::fonts, which stays right when that vector grows; -1 for lines and boxes.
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

// A string picture fills its positions with blanks; the blanks after the
// value must not push a right-aligned value away from its edge.
QString withoutTrailingBlanks(QString text)
{
    // Leading blanks stay. A text of nothing but blanks becomes empty, and drawText() then writes
    // no characters.
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1) == QLatin1Char(' '))
        --n;
    text.truncate(n);
    return text;
}

} // namespace

struct Report::Impl {
    const ReportLayout *layout = nullptr;
    bool open = false;
    std::vector<QPicture> pages;
    qint64 bytes = 0;

    // The page being recorded; both are null between pages. The painter is declared last so that
    // it is destroyed first, while its picture still exists.
    std::unique_ptr<QPicture> picture;
    std::unique_ptr<QPainter> painter;
    int page = 0;
    int rowTop = 0;      // top of the current row, relative to the detail area
    int rowHeight = 0;   // height of the highest band in the row
    int rowUsed = 0;     // width used in the current row
    bool rowStarted = false;

    std::vector<FontEntry> fonts;
    // This and currentPen remember what the painter was last given, so that unchanged settings are
    // not recorded again. -1 means unknown and forces the next text to set them.
    int currentFont = -1;
    int currentPen = -1;     // 0 black cosmetic pen, 1 no pen
    // Filled at a band's first drawing and kept until close(), so later changes to fonts, pictures
    // or overlaps in that band go unnoticed.
    std::unordered_map<const ReportBand *, std::vector<PreparedItem>> prepared;

    int fontIndex(int points, bool bold);
    const std::vector<PreparedItem> &prepare(const ReportBand &band);
    void startPage();
    void endPage();
    void drawBand(const ReportBand &band, QPoint origin);
    void drawText(const PreparedItem &p, const QRect &r, const QString &s);
};

int Report::Impl::fontIndex(int points, bool bold)
{
    for (size_t i = 0; i < fonts.size(); ++i)
        if (fonts[i].points == points && fonts[i].bold == bold)
            return int(i);
    FontEntry &e = fonts.emplace_back();
    e.points = points;
    e.bold = bold;
    e.font = reportFont(layout->fontFamily, points, bold);
    e.metrics = std::make_unique<QFontMetricsF>(e.font);
    return int(fonts.size() - 1);
}

// The returned reference survives later insertions, because unordered_map does not move its
// elements when it grows.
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
            p.picture.emplace(item.picture);
            // Fields and page numbers are drawn as text too, so they need the same font and
            // background work.
            [[fallthrough]];
        case ReportItem::Kind::Text:
            p.font = fontIndex(item.points > 0 ? item.points : layout->fontPoints, item.bold);
            if (!item.transparent) {
                // An opaque text hides what the band drew beneath it; on bare
                // paper painting white changes nothing, so only then is it done.
                const QRect mine = itemBounds(item);
                // The vector holds just the items placed earlier in this band, which are the ones
                // drawn beneath. Overlap with other bands is not looked at.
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
    // Counted before the header is drawn, since the header may show the page number.
    ++page;
    picture = std::make_unique<QPicture>();
    painter = std::make_unique<QPainter>(picture.get());
    // A new painter starts with its own default font and pen, so nothing remembered from the last
    // page holds.
    currentFont = -1;
    currentPen = -1;
    rowTop = 0;
    rowHeight = 0;
    rowUsed = 0;
    rowStarted = false;
    // Header and footer go to their own positions and leave the row counters alone.
    if (layout->header)
        drawBand(*layout->header, layout->header->position());
}

void Report::Impl::endPage()
{
    // With no page in progress there is nothing to end: a run without bands yields no pages, and a
    // second finish() adds none.
    if (!painter)
        return;
    if (layout->footer)
        drawBand(*layout->footer, layout->footer->position());
    // The picture is complete once the painter has ended, so its size is read and it is moved away
    // after that.
    painter->end();
    painter.reset();
    bytes += picture->size();
    pages.push_back(std::move(*picture));
    picture.reset();
}

// Fits the text to its box, paints the background if needed, then aligns and draws one line of
// text.
void Report::Impl::drawText(const PreparedItem &p, const QRect &r, const QString &s)
{
    const ReportItem &item = *p.item;
    FontEntry &f = fonts[size_t(p.font)];
    if (currentFont != p.font) {
        painter->setFont(f.font);
        currentFont = p.font;
    }
    const QFontMetricsF &fm = *f.metrics;
    QString shown = s;
    qreal advance = fm.horizontalAdvance(shown);
    QRectF box = r;
    // A negative width or height in the item means the box takes that measure from the text.
    if (item.rect.width() < 0)
        box.setWidth(advance);
    if (item.rect.height() < 0)
        box.setHeight(fm.height());
    const qreal room = box.width() - item.offset;
    if (advance > room) {
        // Cut at the column edge: keep the characters that fit whole.
        int lo = 0, hi = int(shown.size());
        // Binary search for the longest prefix that fits. The middle is rounded up so that lo =
        // mid always advances. With 5 characters of which 3 fit, mid 3 sets lo to 3, mid 4 sets hi
        // to 3, and the search ends.
        while (lo < hi) {
            const int mid = (lo + hi + 1) / 2;
            if (fm.horizontalAdvance(shown.left(mid)) <= room)
                lo = mid;
            else
                hi = mid - 1;
        }
        shown.truncate(lo);
        advance = fm.horizontalAdvance(shown);
    }
    if (p.paintBackground)
        painter->fillRect(box, Qt::white);
    // The offset counts from the edge the text is aligned to and is ignored when centring. In a
    // box from 100 to 300, with offset 10 and advance 50, x is 110 for left, 240 for right and 175
    // for centre.
    qreal x = box.left() + item.offset;
    if (item.alignment & Qt::AlignRight)
        x = box.right() - item.offset - advance;
    else if (item.alignment & Qt::AlignHCenter)
        x = box.left() + (box.width() - advance) / 2;
    if (currentPen != 0) {
        painter->setPen(QPen(Qt::black, 0));
        currentPen = 0;
    }
    // drawText() at a point expects the baseline, hence the ascent added to the top of the box.
    if (!shown.isEmpty())
        painter->drawText(QPointF(x, box.top() + fm.ascent()), shown);
}

void Report::Impl::drawBand(const ReportBand &band, QPoint origin)
{
    const std::vector<PreparedItem> &items = prepare(band);
    for (const PreparedItem &p : items) {
        const ReportItem &item = *p.item;
        const QRect r = item.rect.translated(origin);
        switch (item.kind) {
        case ReportItem::Kind::Line:
            painter->setPen(QPen(item.border, 0));
            // The pen is no longer the text pen, so the next text has to set it again.
            currentPen = -1;
            // The width is added by hand because QRect::right() is one less than left plus width.
            painter->drawLine(r.left(), r.top(), r.left() + item.rect.width(), r.top() + item.rect.height());
            break;
        case ReportItem::Kind::Box:
            painter->setPen(QPen(item.border, 0));
            currentPen = -1;
            painter->setBrush(item.fill.isValid() ? QBrush(item.fill) : QBrush(Qt::NoBrush));
            painter->drawRect(QRectF(r));
            painter->setBrush(Qt::NoBrush);
            break;
        case ReportItem::Kind::Text:
            drawText(p, r, item.text);
            break;
        case ReportItem::Kind::Field:
            // A field without a function formats an empty QVariant.
            drawText(p, r, withoutTrailingBlanks(p.picture->format(item.value ? item.value() : QVariant())));
            break;
        case ReportItem::Kind::PageNumber:
            drawText(p, r, p.picture->format(page));
            break;
        }
    }
}

Report::Report() : m_impl(std::make_unique<Impl>()) {}
// Defined here because destroying m_impl needs the complete Impl type.
Report::~Report() = default;

void Report::open(const ReportLayout &layout)
{
    // Drops the pages of an earlier run and restarts the page count.
    close();
    m_impl->layout = &layout;
    m_impl->open = true;
}

bool Report::isOpen() const { return m_impl->open; }
const ReportLayout *Report::layout() const { return m_impl->layout; }

void Report::print(const ReportBand &band)
{
    Impl &d = *m_impl;
    if (!d.open)
        return;
    // Pages start with the first band that needs one, so the header is drawn at that moment too.
    if (!d.painter)
        d.startPage();
    const QRect area = d.layout->detailArea;
    int x = 0;
    int y = d.rowTop;
    // The band joins the row while its width still fits. In an area 8000 wide, bands of 2500 go to
    // x 0, 2500 and 5000; a fourth would reach 10000 and starts a new row.
    if (d.rowStarted && d.rowUsed + band.size().width() <= area.width()) {
        x = d.rowUsed;
    } else {
        y = d.rowStarted ? d.rowTop + d.rowHeight : 0;
        // With a row at 9000 that is 500 high, the next starts at 9500; a band of 600 would end at
        // 10100, past an area of 10000, and moves to a new page. The first row of a page skips
        // this test, so a band taller than the area is still drawn.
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
    d.drawBand(band, area.topLeft() + QPoint(x, y));
    d.rowUsed = x + band.size().width();
    // The next row starts below the highest band of this one.
    d.rowHeight = std::max(d.rowHeight, band.size().height());
}

// Ends the last page with its footer. The report stays open and its pages stay readable until
// close().
void Report::finish()
{
    if (m_impl->open)
        m_impl->endPage();
}

void Report::close()
{
    Impl &d = *m_impl;
    // A page still in progress is dropped without a footer. The painter must end before its
    // picture goes.
    if (d.painter) {
        d.painter->end();
        d.painter.reset();
    }
    d.picture.reset();
    d.pages.clear();
    d.bytes = 0;
    d.page = 0;
    d.open = false;
    // Prepared items hold indexes into fonts, so the two are cleared together.
    d.prepared.clear();
    d.fonts.clear();
    d.layout = nullptr;
}

const std::vector<QPicture> &Report::pages() const { return m_impl->pages; }

// Frees the finished pages during a run. The page in progress and the page count are untouched, so
// numbering goes on.
void Report::discardPages()
{
    m_impl->pages.clear();
    m_impl->pages.shrink_to_fit();
    m_impl->bytes = 0;
}

qint64 Report::recordedBytes() const { return m_impl->bytes; }
int Report::pageNumber() const { return m_impl->page; }

// ---------------------------------------------------------------- output

void drawPage(QPainter &painter, const QPicture &page, const QPrinter &printer)
{
    // Keeps one page's shift and scale from adding to the next page's.
    painter.save();
    // The painter's origin is the printable area; report positions are
    // measured from the paper's corner.
    const QRectF paintRect = printer.pageLayout().paintRectPixels(printer.resolution());
    if (!printer.fullPage())
        painter.translate(-paintRect.left(), -paintRect.top());
    // Playing a picture back scales it from its own resolution to the
    // device's; what is left to do is thousandths of an inch to pixels.
    const QPaintDevice *device = painter.device();
    // At 600 dpi for printer and device and 96 for the picture, this gives 0.6 * 96 / 600 = 0.096.
    // Playback multiplies by 600 / 96, leaving 0.6 pixel per unit, so 1000 units make 600 pixels,
    // one inch.
    const qreal sx = printer.resolution() / 1000.0 * page.logicalDpiX() / device->logicalDpiX();
    const qreal sy = printer.resolution() / 1000.0 * page.logicalDpiY() / device->logicalDpiY();
    painter.scale(sx, sy);
    painter.drawPicture(0, 0, page);
    painter.restore();
}

bool printPages(const std::vector<QPicture> &pages, QPrinter &printer)
{
    // An empty list counts as success and starts no print job.
    if (pages.empty())
        return true;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    for (size_t i = 0; i < pages.size(); ++i) {
        // Asked for between pages only; the first page is there once the painter has begun.
        if (i > 0 && !printer.newPage())
            return false;
        drawPage(painter, pages[i], printer);
    }
    return painter.end();
}

} // namespace qm
