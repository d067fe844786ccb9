// qm_generate_people N FILE [SEED] [--small]: stores N made-up people into
// the people file FILE (created when missing), after the rows already there.
// --small uses the small vocabulary of the older data set.

#include "bench/people/people_generator.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool small = args.removeAll(QStringLiteral("--small")) > 0;
    bool countOk = false, seedOk = true;
    const qlonglong count = args.size() >= 3 ? args[1].toLongLong(&countOk) : 0;
    const qulonglong seed = args.size() >= 4 ? args[3].toULongLong(&seedOk) : 1;
    if (args.size() < 3 || args.size() > 4 || !countOk || count < 0 || !seedOk) {
        std::fprintf(stderr, "usage: qm_generate_people N FILE [SEED] [--small]\n");
        return 2;
    }
    const QString error = qm::bench::generatePeople(args[2], count, seed,
                                                    small ? qm::bench::Vocabulary::Small
                                                          : qm::bench::Vocabulary::Realistic);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "qm_generate_people: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
