// The server's index for "last name contains": a read through it gives the
// same rows in the same order as the plain read without it, for texts of
// every length, both directions, every kind of start and limit and with
// other conditions; the triggers keep it equal to a rebuild whoever stores
// the rows; a role that may not read it reads the plain way.

#include "people_fixture.h"
#include "pg_cluster.h"

#include "people/people_copy.h"
#include "people/people_key.h"
#include "people/people_loader.h"
#include "people/pg_connection.h"

namespace qm::test {
namespace {

// Many names with "AB" (so many that the piece is common), a few with
// pieces of their own, names that differ in case or accents only, and
// people who share a name.
void fill(const QString &path)
{
    PeopleLoader loader(path);
    ASSERT_TRUE(loader.isOpen()) << loader.errorText().toStdString();
    int id = 0;
    auto add = [&](const QString &last, const QString &gender) {
        ASSERT_TRUE(loader.add(PeopleRecord{++id, QStringLiteral("F%1").arg(id), last, gender}));
    };
    for (int i = 0; i < 1100; ++i) {
        QString tail;
        for (int n = i; n > 0 || tail.isEmpty(); n /= 26)
            tail += QChar(u'a' + n % 26);
        add(QStringLiteral("Ab") + tail, i % 2 ? QStringLiteral("F") : QStringLiteral("M"));
    }
    const QStringList names{QStringLiteral("Miller"), QStringLiteral("miller"), QStringLiteral("Millet"),
                            QStringLiteral("Émile"), QStringLiteral("Emile"), QStringLiteral("Zoë"),
                            QStringLiteral("O'Neil"), QStringLiteral("van der Berg"), QStringLiteral("Smith"),
                            QStringLiteral(""), QStringLiteral("Ζήνων"),
                            // The same key as "Miller" (a soft hyphen weighs nothing) but
                            // another folded text: the key's people mix two names.
                            QStringLiteral("Mil\u00ADler")};
    for (int i = 0; i < 400; ++i)
        add(names[(i * 7) % names.size()], i % 3 ? QStringLiteral("F") : QStringLiteral("M"));
    ASSERT_TRUE(loader.finish());
}

class NameIndexTest : public PeopleTest {
protected:
    void SetUp() override
    {
        PeopleTest::SetUp();
        ASSERT_EQ(clusterProblem(), QString());
        if (clusterConninfo().isEmpty())
            GTEST_SKIP() << "no PostgreSQL test cluster (run the tests through CTest)";
        m_database = std::make_unique<ScratchDatabase>();
        ASSERT_TRUE(m_database->isValid());
        fill(dataPath());
        const PeopleCopyOutcome copied = copyPeople(dataPath(), m_database->conninfo(), false);
        ASSERT_TRUE(copied.ok) << copied.error.toStdString();
        file().useDatabase(m_database->conninfo());
    }
    void TearDown() override
    {
        PeopleTest::TearDown();
        file().setPath(dataPath());
        m_database.reset();
    }

    void exec(const char *sql)
    {
        pg::Result r = m_database->exec(sql);
        ASSERT_TRUE(r.ok()) << sql << ": " << r.errorText().toStdString();
    }

    // The index as the triggers left it, and as a rebuild makes it.
    QString indexState()
    {
        pg::Result r = m_database->exec(
            "SELECT (SELECT string_agg(encode(last_name_key, 'hex') || ':' || last_name_fold || ':' || people, ','"
            "        ORDER BY last_name_key, last_name_fold) FROM people_last_names)"
            " || '|' || (SELECT string_agg(piece || ':' || encode(last_name_key, 'hex'), ','"
            "        ORDER BY piece, last_name_key, last_name_fold) FROM people_last_name_pieces)"
            " || '|' || (SELECT string_agg(piece || ':' || CASE WHEN common THEN 'common' ELSE names::text END, ','"
            "        ORDER BY piece) FROM people_last_name_piece_counts)");
        EXPECT_TRUE(r.ok()) << r.errorText().toStdString();
        return r.ok() ? r.text(0, 0) : QString();
    }

    std::unique_ptr<ScratchDatabase> m_database;
};

struct Reading {
    PeopleSelection selection;
    std::string name;
};

// Every reading of the table: texts of one to five characters (one common,
// others rare, one that nobody has), in both directions, from the start, a
// key, a row; whole or limited; alone or with a condition on the gender.
std::vector<Reading> readings(const std::vector<StoredPerson> &byName)
{
    std::vector<Reading> out;
    const char *const texts[] = {"a", "ab", "abc", "mil", "ille", "mile", "é", "ë", "'n", " d", "zq", "ζή", "l\u00ADl"};
    for (const char *text : texts) {
        for (bool backward : {false, true}) {
            for (int start = 0; start < 3; ++start) {
                for (int limit : {0, 1, 7}) {
                    for (bool gender : {false, true}) {
                        PeopleSelection s = select(PeopleOrder::KeyLastName, backward);
                        s.conditions.push_back({PeopleField::LastName, PeopleCondition::Op::Contains, QString::fromUtf8(text)});
                        if (gender)
                            s.conditions.push_back({PeopleField::Gender, PeopleCondition::Op::Equal, QStringLiteral("f")});
                        if (start == 1)
                            s.startKey = QStringLiteral("M");
                        if (start == 2) {
                            const StoredPerson &at = byName[byName.size() / 2];
                            s.startKey = at.record.lastName;
                            s.startAfterPosition = at.position;
                        }
                        if (limit)
                            s.limit = limit;
                        out.push_back({s, std::string(text) + (backward ? " back" : "") + " start " + std::to_string(start)
                                              + " limit " + std::to_string(limit) + (gender ? " F" : "")});
                    }
                }
            }
        }
    }
    return out;
}

std::vector<std::int64_t> positions(const PeopleSelection &selection, bool *throughIndex)
{
    PeopleCursor cursor(selection);
    *throughIndex = cursor.readsThroughTextIndex();
    std::vector<std::int64_t> out;
    StoredPerson row;
    FileResult r;
    while ((r = cursor.next(row)) == FileResult::Ok)
        out.push_back(row.position);
    EXPECT_EQ(r, FileResult::EndOfFile) << cursor.errorText().toStdString();
    return out;
}

TEST_F(NameIndexTest, ReadsThroughTheIndexGiveWhatThePlainReadGives)
{
    ASSERT_EQ(lastNameKey(QStringLiteral("Mil\u00ADler")), lastNameKey(QStringLiteral("Miller")));
    openFile();
    const std::vector<StoredPerson> byName = readAll(select(PeopleOrder::KeyLastName));
    ASSERT_EQ(byName.size(), 1500u);
    const std::vector<Reading> cases = readings(byName);
    std::vector<std::vector<std::int64_t>> through;
    for (const Reading &c : cases) {
        bool indexed = false;
        through.push_back(positions(c.selection, &indexed));
        EXPECT_TRUE(indexed) << c.name;
    }
    // The same readings without the index, as on a table made before it.
    file().close();
    exec("DROP TABLE people_last_name_pieces, people_last_name_piece_counts, people_last_names");
    exec("DROP FUNCTION people_last_names_step() CASCADE");
    openFile();
    int found = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        bool indexed = true;
        EXPECT_EQ(positions(cases[i].selection, &indexed), through[i]) << cases[i].name;
        EXPECT_FALSE(indexed) << cases[i].name;
        found += int(through[i].size());
    }
    EXPECT_GT(found, 1000);   // the cases find people, not only nothing
    EXPECT_EQ(messages().titles(), QStringList{});
}

TEST_F(NameIndexTest, TriggersKeepTheIndexAsARebuildMakesItWhoeverStoresTheRows)
{
    // A station whose role may change the people table and nothing else.
    for (const char *s : {"DROP ROLE IF EXISTS qm_index_desk", "CREATE ROLE qm_index_desk LOGIN",
                          "GRANT SELECT, INSERT, UPDATE, DELETE ON people TO qm_index_desk",
                          "GRANT USAGE ON SEQUENCE people_pos_seq TO qm_index_desk", "GRANT SELECT ON people_settings TO qm_index_desk"})
        exec(s);
    EXPECT_EQ(m_database->exec("SELECT count(*) FROM people_last_name_piece_counts WHERE piece = 'AB' AND common")
                  .integer(0, 0),
              1);
    file().useDatabase(m_database->conninfoAs(QStringLiteral("qm_index_desk")));
    openFile();
    EXPECT_FALSE(file().isReadOnly());
    // New names, a name that comes again, a rename, a name's last person gone.
    add(5001, QStringLiteral("Ann"), QStringLiteral("Quixote"));
    add(5002, QStringLiteral("Ann"), QStringLiteral("Quixote"));
    const std::int64_t renamed = add(5003, QStringLiteral("Ann"), QStringLiteral("Abqqq"));
    const std::int64_t gone = add(5004, QStringLiteral("Ann"), QStringLiteral("Xylo"));
    PeopleRecord asRead = *file().read(renamed);
    file().buffer() = asRead;
    file().buffer().lastName = QStringLiteral("Quince");
    ASSERT_EQ(file().change(renamed, asRead), FileResult::Ok);
    messages().answerNext(Answer::Yes);
    ASSERT_EQ(file().remove(gone), FileResult::Ok);
    exec("UPDATE people SET last_name = 'Millerand', last_name_fold = 'MILLERAND' WHERE id = 1101");
    exec("DELETE FROM people WHERE id = 1102");

    // The station's role may not read the index: it reads the plain way.
    PeopleSelection s = select(PeopleOrder::KeyLastName);
    s.conditions.push_back({PeopleField::LastName, PeopleCondition::Op::Contains, QStringLiteral("qu")});
    bool indexed = true;
    const std::vector<std::int64_t> plain = positions(s, &indexed);
    EXPECT_GE(plain.size(), 3u);   // Quixote twice and Quince
    EXPECT_FALSE(indexed);
    file().close();

    const QString kept = indexState();
    exec("SELECT people_last_names_rebuild()");
    EXPECT_EQ(kept, indexState());
    EXPECT_TRUE(kept.contains(QStringLiteral(":QUIXOTE:2,"))) << kept.toStdString();
    EXPECT_FALSE(kept.contains(QStringLiteral("XYLO")));
    EXPECT_FALSE(kept.contains(QStringLiteral("ABQQQ")));

    // The owner reads the new names through the index.
    messages().clear();
    file().useDatabase(m_database->conninfo());
    openFile();
    EXPECT_EQ(positions(s, &indexed), plain);
    EXPECT_TRUE(indexed);
    EXPECT_EQ(messages().titles(), QStringList{});
}

} // namespace
} // namespace qm::test
