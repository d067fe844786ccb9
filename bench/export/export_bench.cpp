// Timings of one export run. Prints one line per run:
//
//   export_bench DATAFILE both        both files, all fields, no filter, record order
//   export_bench DATAFILE text        the text file alone (the sheet cannot be created)
//   export_bench DATAFILE filter      both files, filter PEO:Id >= 1000
//   export_bench DATAFILE lastname    both files, in PEO:KeyLastName order
//   export_bench DATAFILE read        no export: the people cursor's rows
//                                     as stored bytes (nextView), record
//                                     order, the floor of a run
//
// The files are written into a temporary folder, which is the current
// directory during the run.

#include "people/people.h"
#include "export/export_engine.h"
#include "export/export_lists.h"
#include "framework/core/error_manager.h"
#include "writer/excel_write.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

long maxRssKiB()
{
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The process's anonymous memory (heap and stacks, not the mapped people
// file, whose pages the reading maps in), from /proc.
long anonymousKiB()
{
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::sscanf(line, "RssAnon: %ld", &kib) == 1)
            break;
    }
    std::fclose(status);
    return kib;
}

// Samples the anonymous memory every few milliseconds and keeps its peak.
class MemoryWatch {
public:
    MemoryWatch() : m_thread([this] {
        while (!m_stop.load()) {
            m_peak = std::max(m_peak.load(), anonymousKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }) {}
    long stop()
    {
        m_stop = true;
        m_thread.join();
        return std::max(m_peak.load(), anonymousKiB());
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_peak{0};
    std::thread m_thread;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QStringList modes{"both", "text", "filter", "lastname", "read"};
    if (args.size() != 3 || !modes.contains(args[2])) {
        std::fprintf(stderr, "usage: export_bench DATAFILE both|text|filter|lastname|read\n");
        return 2;
    }
    const QString data = QFileInfo(args[1]).absoluteFilePath();
    const QString mode = args[2];

    QTemporaryDir work(QDir::currentPath() + QStringLiteral("/export-bench-XXXXXX"));
    if (!work.isValid() || !QDir::setCurrent(work.path())) {
        std::fprintf(stderr, "export_bench: no working folder\n");
        return 1;
    }
    qm::PeopleFile &people = qm::PeopleFile::shared();
    people.setPath(data);
    if (!people.open()) {
        std::fprintf(stderr, "export_bench: %s did not open\n", qPrintable(data));
        return 1;
    }

    if (mode == QLatin1String("read")) {
        QElapsedTimer timer;
        timer.start();
        qm::PeopleSelection selection;
        selection.order = qm::PeopleOrder::Record;
        qm::PeopleCursor cursor(selection);
        qm::PeopleRowView row;
        long long rows = 0;
        std::size_t bytes = 0;
        qm::FileResult result;
        while ((result = cursor.nextView(row)) == qm::FileResult::Ok) {
            ++rows;
            bytes += row.firstName.size() + row.lastName.size() + row.gender.size();
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        people.close();
        if (result != qm::FileResult::EndOfFile) {
            std::fprintf(stderr, "export_bench: the read failed: %s\n", qPrintable(cursor.errorText()));
            return 1;
        }
        std::printf("read seconds=%.3f records=%lld text_bytes=%zu\n", seconds, rows, bytes);
        return 0;
    }

    qm::ExportLists lists;
    lists.fill();
    lists.rebuild(1);
    qm::ExportChoice choice;
    choice.sheetFile = work.filePath(mode == QLatin1String("text") ? "missing/people.xls" : "people.xls");
    if (mode == QLatin1String("filter"))
        lists.setFilter(0, QStringLiteral(" >= 1000"));
    if (mode == QLatin1String("lastname"))
        choice.keyRow = 2;

    ExcelWrite writer;
    MemoryWatch memory;
    const long anonymousBefore = anonymousKiB();
    QElapsedTimer timer;
    timer.start();
    qm::ExportEngine engine(lists, writer, choice);
    const qm::ExportOutcome outcome = engine.run();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const long anonymousPeak = memory.stop();
    people.close();

    const bool expectedProblems = mode == QLatin1String("text") ? outcome.problems.size() == 1 : true;
    if (outcome.status != qm::ExportOutcome::Status::Finished || !expectedProblems) {
        std::fprintf(stderr, "export_bench: the run failed: %s\n", qPrintable(outcome.problems.join(u' ')));
        return 1;
    }
    std::printf("%s seconds=%.3f records=%lld rows_left_out=%lld anon_before_kib=%ld anon_peak_kib=%ld "
                "max_rss_kib=%ld text_bytes=%lld sheet_bytes=%lld\n",
                qPrintable(mode), seconds, static_cast<long long>(outcome.records),
                static_cast<long long>(outcome.rowsLeftOut), anonymousBefore, anonymousPeak, maxRssKiB(),
                static_cast<long long>(QFileInfo(work.filePath("people_exp.csv")).size()),
                static_cast<long long>(QFileInfo(work.filePath("people.xls")).size()));
    return 0;
}
