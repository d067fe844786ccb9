// The process manager over a real people file: orders, range, filter,
// the count of records read and the percentage.

#include "framework/core/scripted_presenter.h"
#include "reports/process_manager.h"
#include "reports/people_view.h"
#include "report_fixture.h"

#include <QtTest>

using namespace qm;
using namespace qm::test;

// Reads a real people file through the process manager without a window and checks which records
// come, in which order, and which percentages are reported. init() opens a fresh file, puts a
// process manager over a people view and collects each reported percentage in m_changes. A test
// adds records, sets order, key, range or filter, and then calls readAll(), which resets the
// manager so that the settings take effect and reads to the end. Two tests use the last name
// estimator alone, without records.
class ProcessManagerTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void estimatorGrowsWithTheName_data();
    void estimatorGrowsWithTheName();
    void estimatorWithOneName();
    void approximatePercentage_data();
    void approximatePercentage();
    void sameNameReportsOnce();
    void orders_data();
    void orders();
    void filters_data();
    void filters();
    void rangeReadsOneLastName();
    void resetReplacesFilterAndOrder();
    void invalidFilterFailsTheReset();

private:
    std::unique_ptr<ScriptedPresenter> m_messages;
    std::unique_ptr<ReportFolder> m_folder;
    std::unique_ptr<ProcessManager> m_process;
    QList<int> m_changes;

    QStringList readAll(const std::function<QString(const PeopleRecord &)> &show);
    void addMixed();
};

void ProcessManagerTest::init()
{
    // The presenter is in place before the file is opened and goes last, so that a message from
    // any step between is recorded for the check in cleanup().
    m_messages = std::make_unique<ScriptedPresenter>(ScriptedPresenter::FatalMode::Record);
    m_folder = std::make_unique<ReportFolder>();
    QVERIFY(m_folder->openPeople());
    // The folder must have opened the people file before the view is created on it.
    m_process = std::make_unique<ProcessManager>(std::make_unique<PeopleView>());
    m_changes.clear();
    m_process->setPercentListener([this](int pct) { m_changes << pct; });
}

void ProcessManagerTest::cleanup()
{
    // The manager and its view go before the folder, whose destructor closes the file they read.
    m_process.reset();
    m_folder.reset();
    // No test here may cause a message. Failures such as an invalid filter have to come back
    // through reset() and errorText() instead.
    QCOMPARE(m_messages->titles(), QStringList());
    m_messages.reset();
}

// Each call starts over with reset(), so a test can change its settings and read again. `show` is
// called while the record is current and picks the text to keep from it, before next() moves on.
QStringList ProcessManagerTest::readAll(const std::function<QString(const PeopleRecord &)> &show)
{
    QStringList out;
    // The error becomes the single entry of the result, so a comparison that fails prints the
    // reason instead of an empty list.
    if (!m_process->reset())
        return {QStringLiteral("reset failed: ") + m_process->errorText()};
    while (m_process->next() == FileResult::Ok)
        out << show(m_process->record());
    return out;
}

// Five people added out of id order, with names and genders in mixed letter case: "smith" and
// "Smith", "Bea" and "bea", "m" and "M". This makes differences between comparing with and without
// letter case visible.
void ProcessManagerTest::addMixed()
{
    m_folder->add(4, QStringLiteral("bea"), QStringLiteral("Young"), QStringLiteral("F"));
    m_folder->add(1, QStringLiteral("Carl"), QStringLiteral("adams"), QStringLiteral("M"));
    m_folder->add(3, QStringLiteral("Abe"), QStringLiteral("Smith"), QStringLiteral("X"));
    m_folder->add(2, QStringLiteral("Bea"), QStringLiteral("smith"), QStringLiteral("m"));
    m_folder->add(5, QStringLiteral("Dana"), QStringLiteral("Baker"), QStringLiteral("F"));
}

void ProcessManagerTest::estimatorGrowsWithTheName_data()
{
    QTest::addColumn<QStringList>("names");   // in the key's order
    // The order ignores letter case: "baldwin" stands between "Baker" and "Miller".
    QTest::newRow("letters") << QStringList{"Adams", "Baker", "baldwin", "Miller", "Smith", "Smithers", "Young", "Zz"};
    QTest::newRow("digits before letters") << QStringList{"007", "0A", "9", "A", "Z"};
    QTest::newRow("blanks and marks") << QStringList{"A B", "A-C", "AB", "O'Neil", "ONeil"};
}

void ProcessManagerTest::estimatorGrowsWithTheName()
{
    QFETCH(QStringList, names);
    LastNameStepEstimator e;
    // The first and last name set the ends of the scale, 1 and 100; the names between must not
    // fall back but may share a percentage.
    e.setLimits(names.first(), names.last());
    int previous = 0;
    for (const QString &name : names) {
        const int pct = e.percent(name);
        QVERIFY2(pct >= previous && pct >= 1 && pct <= 100, qPrintable(name + QLatin1Char(' ') + QString::number(pct)));
        previous = pct;
    }
    QCOMPARE(e.percent(names.first()), 1);
    QCOMPARE(e.percent(names.last()), 100);
    // Names outside the limits stay within the scale.
    QCOMPARE(e.percent(QString()), 1);
    // "~" comes after the letters and digits in character order, so this name lies beyond the
    // upper limit and is held at 100.
    QCOMPARE(e.percent(QStringLiteral("~~~~")), 100);
}

void ProcessManagerTest::estimatorWithOneName()
{
    LastNameStepEstimator e;
    // The limits differ only in letter case, so there is no distance between them to measure
    // against; the answer is expected to be 100.
    e.setLimits(QStringLiteral("Smith"), QStringLiteral("SMITH"));
    QCOMPARE(e.percent(QStringLiteral("smith")), 100);
}

void ProcessManagerTest::approximatePercentage_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<QList<int>>("changes");
    QTest::newRow("10 end at 40") << 10 << QList<int>{4, 8, 12, 16, 20, 24, 28, 32, 36, 40};
    QList<int> upTo100;
    for (int i = 1; i <= 25; ++i)
        upTo100 << i * 4;
    QTest::newRow("25 reach 100") << 25 << upTo100;
    // The 26th record would come to 104%. The value is held at 100 and the listener is not called
    // again, so the list is the same as for 25 records.
    QTest::newRow("40 stay at 100") << 40 << upTo100;
}

void ProcessManagerTest::approximatePercentage()
{
    QFETCH(int, records);
    QFETCH(QList<int>, changes);
    m_folder->addNumbered(records);
    m_process->setApproximateCount(25);
    // The texts are empty on purpose: only their number matters, one for each record read. With 10
    // records the percentage stays at 40; reaching the end of the file does not lift it to 100.
    QCOMPARE(readAll([](const PeopleRecord &) { return QString(); }).size(), records);
    QCOMPARE(m_process->recordsRead(), records);
    QCOMPARE(m_changes, changes);
    QCOMPARE(ProcessManager::percentText(m_process->percent()), QStringLiteral("%1% Complete").arg(changes.last()));
}

void ProcessManagerTest::sameNameReportsOnce()
{
    for (int i = 1; i <= 5; ++i)
        m_folder->add(i, QStringLiteral("P%1").arg(i), i % 2 ? QStringLiteral("Smith") : QStringLiteral("SMITH"));
    m_process->setStepEstimator(true);
    m_process->setKey(PeopleOrder::KeyLastName);
    QCOMPARE(readAll([](const PeopleRecord &r) { return r.lastName; }).size(), 5);
    // All five names are equal without letter case, so each record gives 100. The listener hears
    // of changes only and is called once, not five times.
    QCOMPARE(m_changes, QList<int>{100});
}

void ProcessManagerTest::orders_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QStringList>("ids");
    // Texts sort ignoring letter case; equal values keep identifier order.
    QTest::newRow("by id") << "PEO:Id" << QStringList{"1", "2", "3", "4", "5"};
    QTest::newRow("by last name") << "PEO:LastName" << QStringList{"1", "5", "2", "3", "4"};
    // "Bea" (2) and "bea" (4) count as equal and come in the order of their ids, although 4 was
    // added first.
    QTest::newRow("by first name") << "PEO:FirstName" << QStringList{"3", "2", "4", "1", "5"};
    QTest::newRow("by gender") << "PEO:Gender" << QStringList{"4", "5", "1", "2", "3"};
}

void ProcessManagerTest::orders()
{
    QFETCH(QString, order);
    QFETCH(QStringList, ids);
    addMixed();
    m_process->setOrder(order);
    QStringList got = readAll([](const PeopleRecord &r) { return QString::number(r.id); });
    if (order == QLatin1String("PEO:LastName")) {
        // Equal last names in either order: the key decides among them.
        QCOMPARE(got.mid(0, 2), ids.mid(0, 2));
        // The two Smiths (2 and 3) fill the third and fourth place. Comparing them as sets accepts
        // 2, 3 as well as 3, 2, while adams, Baker and Young must keep their places.
        QCOMPARE(QSet<QString>(got.begin() + 2, got.begin() + 4), QSet<QString>(ids.begin() + 2, ids.begin() + 4));
        QCOMPARE(got.last(), ids.last());
    } else {
        QCOMPARE(got, ids);
    }
}

void ProcessManagerTest::filters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("all") << "" << QStringList{"1", "2", "3", "4", "5"};
    // Letter case counts in the comparison: the lower-case "m" is not male.
    QTest::newRow("male") << "PEO:Gender='M'" << QStringList{"1"};
    QTest::newRow("female") << "PEO:Gender='F'" << QStringList{"4", "5"};
    // Both ends belong to the result, so ids 2 and 3 remain out of 1 to 5.
    QTest::newRow("by id") << "PEO:Id >= 2 AND PEO:Id <= 3" << QStringList{"2", "3"};
}

void ProcessManagerTest::filters()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, ids);
    addMixed();
    m_process->setOrder(QStringLiteral("PEO:Id"));
    m_process->setFilter(filter);
    QCOMPARE(readAll([](const PeopleRecord &r) { return QString::number(r.id); }), ids);
    // Records that the filter leaves out are not counted: "female" reads 2 of the 5 people and
    // recordsRead() says 2.
    QCOMPARE(m_process->recordsRead(), int(ids.size()));
}

void ProcessManagerTest::rangeReadsOneLastName()
{
    addMixed();
    m_process->setKey(PeopleOrder::KeyLastName);
    m_process->setStepEstimator(true);
    // The range is matched without letter case, so "SMITH" finds both "Smith" and "smith".
    m_process->setRange(QStringLiteral("SMITH"));
    QStringList got = readAll([](const PeopleRecord &r) { return r.lastName; });
    // The order of the two equal names is left open. Sorting by character code puts the capital S
    // first and gives the comparison one fixed order.
    got.sort(Qt::CaseSensitive);
    QCOMPARE(got, (QStringList{"Smith", "smith"}));
    QCOMPARE(m_changes, QList<int>{100});

    m_process->setRange(QStringLiteral("Nobody"));
    // A range without a match is not an error: had reset() failed, the list would hold its error
    // text instead of being empty.
    QCOMPARE(readAll([](const PeopleRecord &r) { return r.lastName; }), QStringList());
    QCOMPARE(m_process->recordsRead(), 0);
}

void ProcessManagerTest::resetReplacesFilterAndOrder()
{
    addMixed();
    m_process->setFilter(QStringLiteral("PEO:Gender='F'"));
    m_process->setOrder(QStringLiteral("PEO:FirstName"));
    // Both settings act together: the filter leaves bea (4) and Dana (5), and the first names put
    // them in this order.
    QCOMPARE(readAll([](const PeopleRecord &r) { return QString::number(r.id); }), (QStringList{"4", "5"}));
    m_process->setFilter(QString());
    m_process->setOrder(QStringLiteral("PEO:Id"));
    QCOMPARE(readAll([](const PeopleRecord &r) { return QString::number(r.id); }),
             (QStringList{"1", "2", "3", "4", "5"}));
    // Five and not seven: the count starts again at each reset and does not include the two
    // records of the first reading.
    QCOMPARE(m_process->recordsRead(), 5);
}

void ProcessManagerTest::invalidFilterFailsTheReset()
{
    addMixed();
    m_process->setFilter(QStringLiteral("PEO:Gender = = 'M'"));
    QVERIFY(!m_process->reset());
    QVERIFY(!m_process->errorText().isEmpty());
    // After a failed reset no record can be read; next() answers as at the end of a file, so a
    // reading loop simply stops.
    QCOMPARE(m_process->next(), FileResult::EndOfFile);
    m_process->setOrder(QStringLiteral("PEO:Nothing"));
    // The faulty filter is taken away first, so that the second failure can come only from the
    // unknown order, whose name must appear in the error text.
    m_process->setFilter(QString());
    QVERIFY(!m_process->reset());
    QVERIFY(m_process->errorText().contains(QLatin1String("PEO:Nothing")));
}

// The tests here open no window and ask the folder for no printer, so an application object
// without a GUI is enough.
QTEST_GUILESS_MAIN(ProcessManagerTest)
#include "tst_process_manager.moc"
