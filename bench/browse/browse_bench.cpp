// browse_bench FILE [COUNT]: opens Browsepeople on the people file FILE
// (filled with COUNT generated people first when it has none) and measures,
// each as the median of a few runs:
//   - the time from creating the window to the first painted rows,
//   - the time to move to the middle and to the end of the order,
//   - the time per keystroke of the filter locator ("mi", then Backspace
//     twice, and a text that matches nothing) and of the step locator,
// then prints the process's resident memory.

#include "app/browse_window.h"
#include "app/people.h"
#include "bench/people/people_generator.h"
#include "framework/core/global_codes.h"
#include "framework/core/scripted_presenter.h"
#include "framework/ui/browse_manager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs `step` and waits until the list has painted what it changed.
double timed(BrowsePeopleWindow *w, const std::function<void()> &step) {
    PaintWatch watch;
    w->list()->viewport()->installEventFilter(&watch);
    QElapsedTimer t;
    t.start();
    step();
    w->list()->viewport()->update();
    while (!watch.painted)
        QCoreApplication::processEvents();
    const double elapsed = ms(t);
    w->list()->viewport()->removeEventFilter(&watch);
    return elapsed;
}

long memoryKb(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

void report(const char *what, double value, double target) {
    std::printf("%-44s %9.2f ms   (target %.0f ms) %s\n", what, value, target, value <= target ? "ok" : "OVER");
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: browse_bench FILE [COUNT]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const qlonglong count = argc > 2 ? QByteArray(argv[2]).toLongLong() : 1'000'000;
    ScriptedPresenter messages(ScriptedPresenter::FatalMode::Record);
    PeopleFile::shared().setPath(path);
    PeopleFile::shared().open();
    const std::int64_t had = PeopleFile::shared().count();
    PeopleFile::shared().close();
    if (had == 0) {
        std::printf("generating %lld people...\n", count);
        const QString error = bench::generatePeople(path, count);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "browse_bench: %s\n", qPrintable(error));
            return 1;
        }
    }
    PeopleFile::shared().open();   // the program keeps the file open in the frame's windows
    std::printf("people in the file: %lld\n", qlonglong(PeopleFile::shared().count()));
    const long rssBefore = memoryKb("VmRSS:");

    std::vector<double> open, middle, end, step, tab, m, mi, back1, back2, back3, none, noneBack;
    BrowsePeopleWindow *w = nullptr;
    for (int run = 0; run < 7; ++run) {
        delete w;
        w = nullptr;
        GlobalCodes::setRequest(Request::None);
        PaintWatch watch;
        QElapsedTimer t;
        t.start();
        w = new BrowsePeopleWindow;
        w->list()->viewport()->installEventFilter(&watch);
        w->show();
        while (!watch.painted)
            QCoreApplication::processEvents();
        open.push_back(ms(t));
        w->list()->viewport()->removeEventFilter(&watch);
        QTest::qWaitForWindowExposed(w);
        w->list()->setFocus();
        BrowseManager *b = w->browse();

        middle.push_back(timed(w, [b] { b->locateFraction(0.5); }));
        end.push_back(timed(w, [b] { b->last(); }));
        timed(w, [b] { b->first(); });
        step.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_5); }));
        tab.push_back(timed(w, [w] { w->tabSheet()->setCurrentIndex(1); }));
        m.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_M); }));
        mi.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_I); }));
        back1.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_Backspace); }));
        back2.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_Backspace); }));
        back3.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_End); }));
        QTest::keyClick(w->list(), Qt::Key_Z);
        QCoreApplication::processEvents();
        none.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_Q); }));
        noneBack.push_back(timed(w, [w] { QTest::keyClick(w->list(), Qt::Key_Backspace); }));
        QTest::keyClick(w->list(), Qt::Key_Backspace);
        QCoreApplication::processEvents();
        w->tabSheet()->setCurrentIndex(0);
    }
    std::printf("page size: %d rows; shown rows after the run: %d\n", w->browse()->pageSize(),
                w->browse()->model()->rowCount());
    report("open to first painted rows", median(open), 100);
    report("move to the middle (position bar at 50%)", median(middle), 50);
    report("move to the end", median(end), 50);
    report("step locator keystroke \"5\"", median(step), 50);
    report("switch to the last-name tab", median(tab), 100);
    report("filter locator keystroke \"m\"", median(m), 50);
    report("filter locator keystroke \"i\" (\"MI\")", median(mi), 50);
    report("filter locator Backspace (\"M\")", median(back1), 50);
    report("filter locator Backspace (no filter)", median(back2), 50);
    report("End on the last-name tab", median(back3), 50);
    report("filter locator \"ZQ\" (matches nothing)", median(none), 50);
    report("filter locator Backspace (\"Z\")", median(noneBack), 50);
    delete w;
    std::printf("resident memory: %ld kB (before the windows %ld kB, peak %ld kB)\n", memoryKb("VmRSS:"),
                rssBefore, memoryKb("VmHWM:"));
    PeopleFile::shared().close();
    return 0;
}
