// pg_station DATABASE COUNT: one station of the many-stations benchmark.
// Numbers and stores COUNT people one by one through the people file, as
// the browse's insert does, then changes each of them once (read, change,
// store with the change check). Prints "stored N changed N messages N" and
// every message it meets on standard error; questions get Yes.

#include "people/people.h"
#include "framework/core/error_manager.h"

#include <QCoreApplication>

#include <cstdio>
#include <vector>

namespace {

class StderrPresenter : public qm::MessagePresenter {
public:
    qm::Answer present(const QString &title, const QString &text, qm::MessageKind kind) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(QString(text).replace(u'\n', u' ')));
        ++shown;
        return kind == qm::MessageKind::Question ? qm::Answer::Yes : qm::Answer::Ok;
    }
    int shown = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: pg_station DATABASE COUNT\n");
        return 2;
    }
    StderrPresenter presenter;
    qm::ErrorManager::instance().setPresenter(&presenter);
    qm::PeopleFile &file = qm::PeopleFile::shared();
    file.useDatabase(QString::fromLocal8Bit(argv[1]));
    if (!file.open())
        return 1;
    const int count = QByteArray(argv[2]).toInt();
    const QString me = QString::number(QCoreApplication::applicationPid());
    std::vector<std::int64_t> stored;
    for (int i = 0; i < count; ++i) {
        std::int64_t position = 0;
        if (file.reserveNextId(&position) != qm::FileResult::Ok)
            return 1;
        file.buffer().firstName = QStringLiteral("Station");
        file.buffer().lastName = me;
        file.buffer().gender = QStringLiteral("F");
        if (file.insert(&position) != qm::FileResult::Ok)
            return 1;
        stored.push_back(position);
    }
    int changed = 0;
    for (std::int64_t position : stored) {
        if (file.fetch(position) != qm::FileResult::Ok)
            continue;
        const qm::PeopleRecord asRead = file.buffer();
        file.buffer().firstName = QStringLiteral("Changed");
        if (file.change(position, asRead) == qm::FileResult::Ok)
            ++changed;
    }
    file.close();
    std::printf("stored %zu changed %d messages %d\n", stored.size(), changed, presenter.shown);
    return changed == count ? 0 : 1;
}
