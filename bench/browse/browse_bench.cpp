// browse_bench FILE [COUNT [in-the-open]]: opens Browsepeople on the people file FILE
// (filled with COUNT generated people first when it has none; FILE may also
// name a PostgreSQL server as --database does, filled beforehand) and measures,
// each as the median of a few runs:
//   - the time from creating the window to the first painted rows, with the
//     people file closed before (every run is the first open of its window,
//     as when the user chooses Browse; the key check is left to the
//     background as the program does, and may be running), and with the
//     file already open by another window,
//   - the time to move to the middle and to the end of the order,
//   - the time per keystroke of the filter locator ("mi", then Backspace
//     twice, and a text that matches nothing) and of the step locator,
// then prints the process's resident memory. With "in-the-open" the key
// check runs in the open as it did before the program left it to the
// background (for comparison: the first window waits for it).

#include "app/browse_window.h"
#include "people/people.h"
#include "bench/people/people_generator.h"
#include "framework/core/file_manager.h"
#include "framework/core/global_codes.h"
#include "framework/core/scripted_presenter.h"
#include "framework/ui/browse/browse_manager.h"
#include "framework/ui/browse/qbe_manager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace qm;

namespace {

class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs `step` and waits until the list has painted what it changed (also
// when a rebuild goes on on a worker thread: until its page is there).
double timed(BrowsePeopleWindow *w, const std::function<void()> &step)
{
    PaintWatch watch;
    w->list()->viewport()->installEventFilter(&watch);
    QElapsedTimer t;
    t.start();
    step();
    QCoreApplication::processEvents();
    while (w->browse()->isRebuilding())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    watch.painted = false;
    w->list()->viewport()->update();
    while (!watch.painted)
        QCoreApplication::processEvents();
    const double elapsed = ms(t);
    w->list()->viewport()->removeEventFilter(&watch);
    return elapsed;
}

// A query by example, from the call that applies it to the painted page:
// how long the window's thread was held, and how long until the page showed
// (a rebuild that takes longer goes on on a worker thread).
struct QueryTimes {
    double held = 0;
    double shown = 0;
};

QueryTimes timedQuery(BrowsePeopleWindow *w, const QbeQuery &query)
{
    QueryTimes times;
    PaintWatch watch;
    w->list()->viewport()->installEventFilter(&watch);
    QElapsedTimer t;
    t.start();
    w->browse()->qbe()->setQuery(query);
    times.held = ms(t);
    while (w->browse()->isRebuilding())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    watch.painted = false;
    w->list()->viewport()->update();
    while (!watch.painted)
        QCoreApplication::processEvents();
    times.shown = ms(t);
    w->list()->viewport()->removeEventFilter(&watch);
    return times;
}

long memoryKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

// The rows of the people file at `path`, read through a connection of its own.
std::int64_t rowsIn(const QString &path)
{
    if (!QFile::exists(path))
        return 0;
    SqliteConnection db;
    if (db.open(path, SqliteConnection::Mode::ReadOnly) != SQLITE_OK)
        return 0;
    SqlStatement count = db.prepare("SELECT count(*) FROM people");
    return count.isValid() && count.step() == SQLITE_ROW ? count.columnInt(0) : 0;
}

// The pages of the tables and indexes whose names begin with `prefix`: the
// index for "contains" (people_text, its full-text tables) and the index
// of names (people_names, people_names_key and the full-text tables
// people_name_pieces).
std::int64_t indexBytes(const QString &path, const char *prefix)
{
    SqliteConnection db;
    if (db.open(path, SqliteConnection::Mode::ReadOnly) != SQLITE_OK)
        return -1;
    SqlStatement s = db.prepare("SELECT sum(pgsize) FROM dbstat WHERE name LIKE ? || '%'");
    s.bind(1, QString::fromLatin1(prefix));
    return s.isValid() && s.step() == SQLITE_ROW ? s.columnInt(0) : -1;
}

void report(const char *what, double value, double target)
{
    std::printf("%-44s %9.2f ms   (target %.0f ms) %s\n", what, value, target, value <= target ? "ok" : "OVER");
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: browse_bench FILE [COUNT [in-the-open]]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const qlonglong count = argc > 2 ? QByteArray(argv[2]).toLongLong() : 1'000'000;
    ScriptedPresenter messages(ScriptedPresenter::FatalMode::Record);
    PeopleFile &people = PeopleFile::shared();
    FileManager &manager = people.fileManager();
    // As runProgram() sets it: the event loop runs, the key check need not
    // hold up the first window.
    const bool inTheOpen = argc > 3 && QByteArray(argv[3]) == "in-the-open";
    manager.setKeyCheck(inTheOpen ? KeyCheck::InTheOpen : KeyCheck::InTheBackground);
    people.useDatabase(path);
    // Counted apart from the people file, whose first open is the first
    // window's.
    const std::int64_t had = people.isOnServer() ? 1 : rowsIn(path);
    if (had == 0) {
        std::printf("generating %lld people...\n", count);
        const QString error = bench::generatePeople(path, count);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "browse_bench: %s\n", qPrintable(error));
            return 1;
        }
    }
    if (!people.isOnServer()) {
        std::printf("people in the file: %lld\n", qlonglong(rowsIn(path)));
        // A file made before the indexes for "contains" (the rows' and the
        // names') gets them built after its first open, on a worker; the
        // steps below time the indexes.
        const qint64 sizeBefore = QFileInfo(path).size();
        QElapsedTimer building;
        building.start();
        if (!people.open())
            return 1;
        const bool built = !people.isTextIndexComplete();
        if (!people.waitForTextIndex()) {
            std::fprintf(stderr, "browse_bench: the index for \"contains\" was not built\n");
            return 1;
        }
        const double buildMs = ms(building);
        people.close();
        std::printf("indexes for \"contains\": %s; file %.1f MB (%.1f MB before); index %.1f MB,"
                    " index of names %.1f MB\n",
                    built ? qPrintable(QStringLiteral("built in %1 s").arg(buildMs / 1000.0, 0, 'f', 1))
                          : "already complete",
                    QFileInfo(path).size() / 1e6, sizeBefore / 1e6, indexBytes(path, "people_text") / 1e6,
                    indexBytes(path, "people_name") / 1e6);
    }
    const long rssBefore = memoryKb("VmRSS:");

    std::vector<double> open, openShared, middle, end, step, tab, m, mi, mil, back1, back2, back3, none, none3, noneBack;
    std::vector<double> filterEnd, filterPageUp, filterHome, filterPageDown, filterMiddle;
    int checkingAtPaint = 0;
    BrowsePeopleWindow *w = nullptr;
    // Creates a window and waits for its list's first paint; returns the time.
    auto openWindow = [](BrowsePeopleWindow *&window) {
        GlobalCodes::setRequest(Request::None);
        PaintWatch watch;
        QElapsedTimer t;
        t.start();
        window = new BrowsePeopleWindow;
        window->list()->viewport()->installEventFilter(&watch);
        window->show();
        while (!watch.painted)
            QCoreApplication::processEvents();
        const double elapsed = ms(t);
        window->list()->viewport()->removeEventFilter(&watch);
        return elapsed;
    };
    for (int run = 0; run < 7; ++run) {
        // The last window closed the file: this window's open is a first
        // open, and the key check left to the background starts again.
        delete w;
        w = nullptr;
        if (people.useCount() != 0) {
            std::fprintf(stderr, "browse_bench: the people file is still open before run %d\n", run + 1);
            return 1;
        }
        open.push_back(openWindow(w));
        checkingAtPaint += manager.isCheckingKeys() ? 1 : 0;
        if (!QTest::qWaitForWindowExposed(w)) {
            std::fprintf(stderr, "browse_bench: the window was not exposed\n");
            return 1;
        }
        // A second window while the first holds the file open.
        BrowsePeopleWindow *second = nullptr;
        openShared.push_back(openWindow(second));
        delete second;
        w->activateWindow();
        w->list()->setFocus();
        BrowseManager *b = w->browse();

        middle.push_back(timed(w, [b] { b->locateFraction(0.5); }));
        end.push_back(timed(w, [b] { b->last(); }));
        timed(w, [b] { b->first(); });
        step.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_5); }));
        tab.push_back(timed(w, [w] { w->tabSheet()->setCurrentIndex(1); }));
        m.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_M); }));
        mi.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_I); }));
        mil.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_L); }));
        // Moves under the filter: its names lie in one part of the key.
        filterEnd.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_End); }));
        filterPageUp.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_PageUp); }));
        filterHome.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_Home); }));
        filterPageDown.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_PageDown); }));
        filterMiddle.push_back(timed(w, [b] { b->locateFraction(0.5); }));
        QTest::keyClick(w->list(), Qt::Key_Backspace);
        QCoreApplication::processEvents();
        back1.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_Backspace); }));
        back2.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_Backspace); }));
        back3.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_End); }));
        QTest::keyClick(w->list(), Qt::Key_Z);
        QCoreApplication::processEvents();
        none.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_Q); }));
        none3.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_Q); }));
        QTest::keyClick(w->list(), Qt::Key_Backspace);
        QCoreApplication::processEvents();
        noneBack.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_Backspace); }));
        QTest::keyClick(w->list(), Qt::Key_Backspace);
        QCoreApplication::processEvents();
        w->tabSheet()->setCurrentIndex(0);
    }
    // Query by example on the identifier tab, each applied from no query.
    struct NamedQuery {
        const char *what;
        QbeQuery query;
        std::vector<QueryTimes> times;
    };
    auto term = [](const char *field, BrowseCondition::Op op, const char *value) {
        QbeQuery q;
        q.terms.push_back({QString::fromLatin1(field), op, QString::fromLatin1(value)});
        return q;
    };
    using QOp = BrowseCondition::Op;
    std::vector<NamedQuery> queries = {
        {"query First Name contains \"qqq\" (nobody)", term("First Name", QOp::Contains, "qqq"), {}},
        {"query First Name contains \"zq\"", term("First Name", QOp::Contains, "zq"), {}},
        {"query First Name contains \"an\" (many)", term("First Name", QOp::Contains, "an"), {}},
        {"query First Name equal \"Qqq\" (nobody)", term("First Name", QOp::Equal, "Qqq"), {}},
        {"query Last Name begins with \"mil\"", term("Last Name", QOp::BeginsWith, "mil"), {}},
        {"query Gender equal \"F\" (half)", term("Gender", QOp::Equal, "F"), {}},
        {"query Gender equal \"Q\" (no index serves)", term("Gender", QOp::Equal, "Q"), {}},
    };
    for (int run = 0; run < 3; ++run) {
        for (NamedQuery &q : queries) {
            q.times.push_back(timedQuery(w, q.query));
            timedQuery(w, QbeQuery{});
        }
    }
    // How long the check takes while the window is in use.
    QElapsedTimer checking;
    checking.start();
    while (manager.isCheckingKeys())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double checkRest = ms(checking);
    const long rssWithWindow = memoryKb("VmRSS:");
    std::printf("page size: %d rows; shown rows after the run: %d\n", w->browse()->pageSize(),
                w->browse()->model()->rowCount());
    report("open to first painted rows (file closed)", median(open), 100);
    report("  the same, first window of the process", open.front(), 100);
    report("  the same, slowest run", *std::max_element(open.begin(), open.end()), 100);
    report("open of a second window (file open)", median(openShared), 100);
    report("move to the middle (position bar at 50%)", median(middle), 50);
    report("move to the end", median(end), 50);
    report("step locator keystroke \"5\"", median(step), 50);
    report("switch to the last-name tab", median(tab), 100);
    report("filter locator keystroke \"m\"", median(m), 50);
    report("filter locator keystroke \"i\" (\"MI\")", median(mi), 50);
    report("filter locator keystroke \"l\" (\"MIL\")", median(mil), 50);
    report("  under \"MIL\": End", median(filterEnd), 50);
    report("  under \"MIL\": PageUp", median(filterPageUp), 50);
    report("  under \"MIL\": Home", median(filterHome), 50);
    report("  under \"MIL\": PageDown", median(filterPageDown), 50);
    report("  under \"MIL\": the middle (position bar)", median(filterMiddle), 50);
    report("filter locator Backspace (\"M\")", median(back1), 50);
    report("filter locator Backspace (no filter)", median(back2), 50);
    report("End on the last-name tab", median(back3), 50);
    report("filter locator \"ZQ\" (matches nothing)", median(none), 50);
    report("filter locator \"ZQQ\" (matches nothing)", median(none3), 50);
    report("filter locator Backspace (\"Z\")", median(noneBack), 50);
    for (const NamedQuery &q : queries) {
        std::vector<double> held, shown;
        for (const QueryTimes &t : q.times) {
            held.push_back(t.held);
            shown.push_back(t.shown);
        }
        report((std::string(q.what) + ", thread held").c_str(), median(held), 100);
        std::printf("%-44s %9.2f ms\n", "    first page shown", median(shown));
    }
    std::printf("key check %s: running at %d of %zu first paints; "
                "the last run's check ended %.0f ms after the steps above; messages shown: %lld\n",
                inTheOpen ? "in the open" : "in the background", checkingAtPaint, open.size(), checkRest,
                qlonglong(messages.messages().size()));
    delete w;
    std::printf("resident memory: %ld kB with the window open, %ld kB after it closed "
                "(before the windows %ld kB, peak %ld kB)\n",
                rssWithWindow, memoryKb("VmRSS:"), rssBefore, memoryKb("VmHWM:"));
    return 0;
}
