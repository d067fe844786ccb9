// Timings of the people file. Prints one line per measurement:
//
//   people_bench insert FILE N          generate N people into FILE
//   people_bench scan FILE ORDER        read every row (record|id|lastname)
//   people_bench window FILE ORDER N    N reads of 50 rows from random keys,
//                                       forward and backward
//   people_bench single FILE N          N inserts one by one through reserveNextId/insert
//   people_bench open FILE in-the-open  the first open of a run with the full
//                                       key check in the open, and a later one
//   people_bench open FILE background   the first open of a run with the check
//                                       left to a worker (as the program does),
//                                       how long the check takes there, a later
//                                       open, and a close that interrupts it

#include "bench/people/people_generator.h"

#include "people/people.h"
#include "framework/core/error_manager.h"
#include "framework/core/file_manager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <sys/resource.h>

#include <cstdio>

namespace {

using qm::FileResult;
using qm::PeopleOrder;

double seconds(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e9; }

long maxRssKiB()
{
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

bool orderFrom(const QString &name, PeopleOrder &order)
{
    if (name == QLatin1String("record")) order = PeopleOrder::Record;
    else if (name == QLatin1String("id")) order = PeopleOrder::KeyId;
    else if (name == QLatin1String("lastname")) order = PeopleOrder::KeyLastName;
    else return false;
    return true;
}

int insert(const QString &path, qlonglong n)
{
    QElapsedTimer t;
    t.start();
    const QString error = qm::bench::generatePeople(path, n);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("insert %lld rows: %.3f s (%.2f us/row), max rss %ld KiB\n", n, seconds(t),
                seconds(t) * 1e6 / double(n), maxRssKiB());
    return 0;
}

int scan(PeopleOrder order, const QString &name)
{
    qm::PeopleSelection s;
    s.order = order;
    qm::PeopleCursor cursor(s);
    cursor.setQuiet(true);
    QElapsedTimer t;
    t.start();
    qm::StoredPerson row;
    qlonglong rows = 0, check = 0;
    FileResult r;
    while ((r = cursor.next(row)) == FileResult::Ok) {
        ++rows;
        check += row.record.id + row.record.lastName.size();
    }
    if (r != FileResult::EndOfFile) {
        std::fprintf(stderr, "%s\n", qPrintable(cursor.errorText()));
        return 1;
    }
    std::printf("scan %s: %lld rows in %.3f s (%.3f us/row), max rss %ld KiB [%lld]\n", qPrintable(name), rows,
                seconds(t), seconds(t) * 1e6 / double(rows), maxRssKiB(), check);
    return 0;
}

int window(PeopleOrder order, const QString &name, int n)
{
    qlonglong rows = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        const qm::PeopleRecord p = qm::bench::generatedPerson(i * 7919, 99);
        qm::PeopleSelection s;
        s.order = order;
        s.backward = i % 2 == 1;
        if (order == PeopleOrder::KeyLastName)
            s.startKey = p.lastName;
        else
            s.startKey = qlonglong(i) * 7919 % 1000000;
        s.startAfterPosition = (i * 104729) % 1000000;
        qm::PeopleCursor cursor(s);
        cursor.setQuiet(true);
        std::vector<qm::StoredPerson> page;
        if (cursor.fetch(50, page) == FileResult::Failed) {
            std::fprintf(stderr, "%s\n", qPrintable(cursor.errorText()));
            return 1;
        }
        rows += qlonglong(page.size());
    }
    std::printf("window %s: %d pages of 50 (%lld rows) in %.3f s (%.1f us/page)\n", qPrintable(name), n, rows,
                seconds(t), seconds(t) * 1e6 / n);
    return 0;
}

int single(int n)
{
    qm::PeopleFile &file = qm::PeopleFile::shared();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        if (file.reserveNextId() != FileResult::Ok)
            return 1;
        const qm::PeopleRecord p = qm::bench::generatedPerson(i);
        file.buffer().firstName = p.firstName;
        file.buffer().lastName = p.lastName;
        file.buffer().gender = p.gender;
        if (file.insert() != FileResult::Ok)
            return 1;
    }
    std::printf("reserveNextId+insert one by one: %d rows in %.3f s (%.1f us/row)\n", n, seconds(t), seconds(t) * 1e6 / n);
    return 0;
}

// An open after the file was closed again: the full check has run.
int laterOpen(qm::PeopleFile &file)
{
    QElapsedTimer t;
    t.start();
    if (!file.open())
        return 1;
    std::printf("later open in the same run (schema check only): %.4f s\n", seconds(t));
    file.close();
    return 0;
}

int openInTheOpen(qm::PeopleFile &file)
{
    QElapsedTimer t;
    t.start();
    if (!file.open())
        return 1;
    std::printf("first open, full key check in the open: %.3f s\n", seconds(t));
    file.close();
    return laterOpen(file);
}

// Runs the event loop until the background check has ended.
double waitForTheCheck(const qm::FileManager &manager)
{
    QElapsedTimer t;
    t.start();
    while (manager.isCheckingKeys())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return seconds(t);
}

int openInTheBackground(qm::PeopleFile &file)
{
    qm::FileManager &manager = file.fileManager();
    manager.setKeyCheck(qm::KeyCheck::InTheBackground);
    // A close while the check runs interrupts it (the next first open
    // starts it again).
    QElapsedTimer t;
    t.start();
    if (!file.open())
        return 1;
    const double opened = seconds(t);
    QThread::msleep(200);
    const bool running = manager.isCheckingKeys();
    t.restart();
    file.close();
    std::printf("first open, key check in the background: open returned in %.4f s; "
                "a close 0.2 s into the check took %.4f s (check %s)\n",
                opened, seconds(t), running ? "interrupted" : "had already ended");
    t.restart();
    if (!file.open())
        return 1;
    const double reopened = seconds(t);
    const double rest = waitForTheCheck(manager);
    std::printf("first open again: open returned in %.4f s; the check ended %.3f s after the open began\n",
                reopened, reopened + rest);
    file.close();
    return laterOpen(file);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 4)
        return 2;
    PeopleOrder order = PeopleOrder::Record;
    if (a[1] == QLatin1String("insert"))
        return insert(a[2], a[3].toLongLong());
    qm::PeopleFile &file = qm::PeopleFile::shared();
    file.setPath(a[2]);
    if (a[1] == QLatin1String("open"))
        return a[3] == QLatin1String("background") ? openInTheBackground(file) : openInTheOpen(file);
    if (!file.open())
        return 1;
    int rc = 2;
    if (a[1] == QLatin1String("scan") && orderFrom(a[3], order))
        rc = scan(order, a[3]);
    else if (a[1] == QLatin1String("window") && a.size() == 5 && orderFrom(a[3], order))
        rc = window(order, a[3], a[4].toInt());
    else if (a[1] == QLatin1String("single"))
        rc = single(a[3].toInt());
    file.close();
    return rc;
}
