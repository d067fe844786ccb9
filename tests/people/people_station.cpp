// Another station on the same people file, for the tests that need a second
// process. Every message it meets goes to standard error; questions get Yes.
//
//   people_station number FILE COUNT      primes and inserts COUNT rows
//   people_station rename FILE ID FIRST   changes the first name of row ID
//
// FILE is what --database takes: a SQLite file or a PostgreSQL server.

#include "people/people.h"
#include "framework/core/error_manager.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

class StderrPresenter : public qm::MessagePresenter {
public:
    qm::Answer present(const QString &title, const QString &text, qm::MessageKind kind) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        ++shown;
        if (title != QLatin1String("Auto Increment Error"))
            ++unexpected;
        return kind == qm::MessageKind::Question ? qm::Answer::Yes : qm::Answer::Ok;
    }
    int shown = 0;
    int unexpected = 0;
};

int number(int count)
{
    qm::PeopleFile &file = qm::PeopleFile::shared();
    for (int i = 0; i < count; ++i) {
        if (file.reserveNextId() != qm::FileResult::Ok)
            return 1;
        file.buffer().firstName = QStringLiteral("Station");
        file.buffer().lastName = QString::number(QCoreApplication::applicationPid());
        if (file.insert() != qm::FileResult::Ok)
            return 1;
    }
    return 0;
}

int rename(int id, const QString &first)
{
    qm::PeopleFile &file = qm::PeopleFile::shared();
    qm::PeopleSelection s;
    s.conditions = {{qm::PeopleField::Id, qm::PeopleCondition::Op::Equal, id}};
    qm::PeopleCursor cursor(s);
    qm::StoredPerson row;
    if (cursor.next(row) != qm::FileResult::Ok)
        return 1;
    file.buffer() = row.record;
    file.buffer().firstName = first;
    return file.change(row.position, row.record) == qm::FileResult::Ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    StderrPresenter presenter;
    qm::ErrorManager::instance().setPresenter(&presenter);
    qm::PeopleFile &file = qm::PeopleFile::shared();
    file.useDatabase(args[2]);
    if (!file.open())
        return 1;
    int rc = 2;
    if (args[1] == QLatin1String("number"))
        rc = number(args[3].toInt());
    else if (args[1] == QLatin1String("rename") && args.size() == 5)
        rc = rename(args[3].toInt(), args[4]);
    file.close();
    std::printf("%d\n", presenter.shown);
    return rc != 0 ? rc : presenter.unexpected != 0 ? 1 : 0;
}
