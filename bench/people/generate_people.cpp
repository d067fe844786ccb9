// qm_generate_people N FILE [SEED] [--small] [--times]: stores N made-up
// people into the people file FILE (created when missing), after the rows
// already there. --small uses the small vocabulary of the older data set;
// --times prints how long each step of making a new file took.

#include "bench/people/people_generator.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool small = args.removeAll(QStringLiteral("--small")) > 0;
    const bool times = args.removeAll(QStringLiteral("--times")) > 0;
    bool countOk = false, seedOk = true;
    const qlonglong count = args.size() >= 3 ? args[1].toLongLong(&countOk) : 0;
    const qulonglong seed = args.size() >= 4 ? args[3].toULongLong(&seedOk) : 1;
    if (args.size() < 3 || args.size() > 4 || !countOk || count < 0 || !seedOk) {
        std::fprintf(stderr, "usage: qm_generate_people N FILE [SEED] [--small] [--times]\n");
        return 2;
    }
    QElapsedTimer clock;
    clock.start();
    qm::bench::GenerateProgress progress;
    if (times) {
        progress = [&](const QString &step) {
            std::fprintf(stderr, "%8.2f s  %s\n", clock.nsecsElapsed() / 1e9, qPrintable(step));
        };
    }
    const QString error = qm::bench::generatePeople(args[2], count, seed,
                                                    small ? qm::bench::Vocabulary::Small
                                                          : qm::bench::Vocabulary::Realistic,
                                                    progress);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "qm_generate_people: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
