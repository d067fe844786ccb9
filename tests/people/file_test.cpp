// Creation, the shared state, numbering and storing of the people file.

#include "people_fixture.h"

#include <QFile>

namespace qm::test {
namespace {

using FileTest = PeopleTest;

// Takes the people file from creation through shared use, numbering and storing to the last close,
// and checks the stored rows through read, cursors and shell queries. reserveNextId stores a row
// at once and leaves its number in the buffer; insert then completes the reserved row whose
// identifier the buffer carries, while cancelPrimed or the last close removes it. Buffer and use
// count belong to the one shared file, so the buffer has to be filled just before the call that
// stores it. The fixture does not open the file by itself; tests that need it open call openFile
// first.
TEST_F(FileTest, CreatesAnEmptyFileWithBothKeysThatTheShellReads)
{
    ASSERT_FALSE(QFile::exists(dataPath()));
    openFile();
    EXPECT_TRUE(QFile::exists(dataPath()));
    EXPECT_FALSE(file().isReadOnly());
    EXPECT_EQ(file().count(), 0);
    // A cursor over an empty file ends at once instead of failing.
    EXPECT_TRUE(readAll(select(PeopleOrder::KeyId)).empty());

    add(1, QStringLiteral("Ada"), QStringLiteral("Lovelace"), QStringLiteral("F"));
    // Lists the whole file's indexes, sorted by name, so an index added to the schema has to be
    // added to the expected text at its place in that order.
    const QString indexes = shell(QStringLiteral(
        "SELECT name FROM sqlite_schema WHERE type = 'index' ORDER BY name;"));
    // The two keys, and the index of names' own (people_name_index.h).
    EXPECT_EQ(indexes, QStringLiteral("people_key_id\npeople_key_last_name\npeople_names_key\n"));
    // WAL mode is recorded in the database file, which is why a separate connection sees it too.
    EXPECT_EQ(shell(QStringLiteral("PRAGMA journal_mode;")), QStringLiteral("wal\n"));
    EXPECT_EQ(shell(QStringLiteral("SELECT id, first_name, last_name, gender FROM people;")),
              QStringLiteral("1|Ada|Lovelace|F\n"));
}

TEST_F(FileTest, UseCountAndBufferAreSharedByEveryUser)
{
    openFile();
    ASSERT_TRUE(file().open());
    EXPECT_EQ(file().useCount(), 2);
    // Identifier 5 is stored at position 1; the fetch and read below go by position.
    add(5, QStringLiteral("Grace"), QStringLiteral("Hopper"));

    file().close();
    EXPECT_EQ(file().useCount(), 1);
    // Still open for the remaining user.
    ASSERT_EQ(file().fetch(1), FileResult::Ok);
    // shared() and the fixture's file() are the same object, so the row fetched through one is in
    // the buffer of the other.
    EXPECT_EQ(PeopleFile::shared().buffer().lastName, QStringLiteral("Hopper"));

    file().close();
    EXPECT_EQ(file().useCount(), 0);
    // After the last close read() gives an empty value, though the row is still in the file.
    EXPECT_FALSE(file().read(1).has_value());
    file().close();  // one close too many does not go below zero
    EXPECT_EQ(file().useCount(), 0);
}

TEST_F(FileTest, TextsAreStoredWithoutTrailingBlanksAndCompareBlankPadded)
{
    openFile();
    const std::int64_t pos = add(1, QStringLiteral("Ann   "), QStringLiteral("Lee "), QStringLiteral("F"));
    // The brackets make any blank left at the end of a value visible.
    EXPECT_EQ(shell(QStringLiteral("SELECT '[' || first_name || '][' || last_name || ']' FROM people;")),
              QStringLiteral("[Ann][Lee]\n"));
    // A change against the row as read with its blanks still matches.
    file().buffer() = PeopleRecord{1, QStringLiteral("Anne"), QStringLiteral("Lee"), QStringLiteral("F")};
    EXPECT_EQ(file().change(pos, PeopleRecord{1, QStringLiteral("Ann "), QStringLiteral("Lee    "), QStringLiteral("F")}),
              FileResult::Ok);
    EXPECT_EQ(file().read(pos)->firstName, QStringLiteral("Anne"));
}

TEST_F(FileTest, NumbersFromOneAndAfterTheHighestIdentifier)
{
    openFile();
    std::int64_t pos = 0;
    ASSERT_EQ(file().reserveNextId(&pos), FileResult::Ok);
    EXPECT_EQ(file().buffer().id, 1);
    EXPECT_TRUE(file().hasReservedRow());
    file().buffer().firstName = QStringLiteral("First");
    std::int64_t stored = 0;
    ASSERT_EQ(file().insert(&stored), FileResult::Ok);
    // insert() completed the reserved row in place; a second row would have had another position.
    EXPECT_EQ(stored, pos);
    EXPECT_FALSE(file().hasReservedRow());

    add(2, QStringLiteral("B"), QStringLiteral("Two"));
    for (int id = 3; id <= 7; ++id)
        add(id, QStringLiteral("X"), QStringLiteral("Gap"));
    // Rows 3 to 6 go again; the next number still follows 7.
    for (const StoredPerson &row : readAll(select(PeopleOrder::KeyId))) {
        if (row.record.id >= 3 && row.record.id <= 6) {
            // Each removal asks once, so one Yes is queued per row.
            messages().answerNext(Answer::Yes);
            ASSERT_EQ(file().remove(row.position), FileResult::Ok);
        }
    }
    ASSERT_EQ(file().reserveNextId(), FileResult::Ok);
    EXPECT_EQ(file().buffer().id, 8);
    // Numbering clears the other fields, so nothing of the row last held in the buffer gets into
    // the new one.
    EXPECT_EQ(file().buffer().firstName, QString());
    // 8 is listed although it was never completed: a reservation is visible to cursors like any
    // other row.
    EXPECT_EQ(ids(select(PeopleOrder::KeyId)), (std::vector<int>{1, 2, 7, 8}));
}

TEST_F(FileTest, CancelledInsertLeavesNoRowAndGivesItsNumberOutAgain)
{
    openFile();
    add(1, QStringLiteral("A"), QStringLiteral("One"));
    ASSERT_EQ(file().reserveNextId(), FileResult::Ok);
    EXPECT_EQ(file().buffer().id, 2);
    EXPECT_EQ(file().count(), 2);  // the reservation is a stored row
    file().cancelPrimed();
    EXPECT_FALSE(file().hasReservedRow());
    EXPECT_EQ(file().count(), 1);

    ASSERT_EQ(file().reserveNextId(), FileResult::Ok);
    // The number comes from the highest stored identifier, not from a counter. With row 2 gone the
    // highest is 1 again, so 2 is given out once more.
    EXPECT_EQ(file().buffer().id, 2);
    // Closing the last use drops a reservation nobody completed.
    file().close();
    openFile();
    EXPECT_EQ(ids(select(PeopleOrder::KeyId)), std::vector<int>{1});
}

TEST_F(FileTest, TwoReservationsAreCompletedEachByItsIdentifier)
{
    openFile();
    std::int64_t first = 0, second = 0;
    ASSERT_EQ(file().reserveNextId(&first), FileResult::Ok);
    // The first reservation is already stored as 1, so this one gets 2 and cannot collide with it.
    ASSERT_EQ(file().reserveNextId(&second), FileResult::Ok);
    EXPECT_NE(first, second);
    // The window that primed first completes its row after the other primed.
    file().buffer() = PeopleRecord{1, QStringLiteral("Early"), QStringLiteral("One"), QStringLiteral("F")};
    std::int64_t stored = 0;
    // The latest reservation is 2, but the buffer says 1, and the identifier decides which
    // reserved row is completed.
    ASSERT_EQ(file().insert(&stored), FileResult::Ok);
    EXPECT_EQ(stored, first);
    file().buffer() = PeopleRecord{2, QStringLiteral("Late"), QStringLiteral("Two"), QStringLiteral("M")};
    ASSERT_EQ(file().insert(&stored), FileResult::Ok);
    EXPECT_EQ(stored, second);
    EXPECT_EQ(lastNames(select(PeopleOrder::Record)), (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
    EXPECT_FALSE(file().hasReservedRow());
}

TEST_F(FileTest, StoredPositionOfADeletedRowIsNeverGivenOutAgain)
{
    openFile();
    add(1, QStringLiteral("A"), QStringLiteral("Kept"));
    const std::int64_t last = add(2, QStringLiteral("B"), QStringLiteral("Deleted"));
    ASSERT_EQ(file().remove(last), FileResult::Ok);
    const std::int64_t next = add(2, QStringLiteral("C"), QStringLiteral("New"));
    // The identifier 2 is used again but the position is not. A plain SQLite rowid would be: once
    // the highest row is gone, its number goes to the next insert.
    EXPECT_GT(next, last);
    // A window still holding the old position finds no row there.
    EXPECT_FALSE(file().read(last).has_value());
    // Drops the confirmation shown by the first removal, so the titles below are those of the
    // second alone.
    messages().clear();
    messages().answerNext(Answer::Yes);  // Confirm Delete
    messages().answerNext(Answer::No);   // no second try
    // The stale position matches no row, so the delete fails and offers another try; it does not
    // touch the new row that now carries identifier 2.
    EXPECT_EQ(file().remove(last), FileResult::Failed);
    EXPECT_EQ(messages().titles(), (QStringList{QStringLiteral("Confirm Delete"), QStringLiteral("Record was not deleted"),
                                               QStringLiteral("Record Delete Error")}));
    EXPECT_EQ(file().count(), 2);
}

TEST_F(FileTest, InsertWithoutIdentifierNumbersTheRow)
{
    openFile();
    add(41, QStringLiteral("A"), QStringLiteral("Before"));
    // Identifier 0 stands for none given: insert() takes the highest, 41, and stores the row as
    // 42.
    file().buffer() = PeopleRecord{0, QStringLiteral("New"), QStringLiteral("Person"), QStringLiteral("M")};
    ASSERT_EQ(file().insert(), FileResult::Ok);
    // The number is written back to the buffer, where the caller can read it.
    EXPECT_EQ(file().buffer().id, 42);
    EXPECT_EQ(ids(select(PeopleOrder::KeyId)), (std::vector<int>{41, 42}));
}

TEST_F(FileTest, DuplicateIdentifierIsRefusedNamingTheKey)
{
    openFile();
    add(7, QStringLiteral("A"), QStringLiteral("Same"));
    add(8, QStringLiteral("B"), QStringLiteral("Same"));  // duplicate last names are allowed
    file().buffer() = PeopleRecord{7, QStringLiteral("C"), QStringLiteral("Other"), QStringLiteral("M")};
    EXPECT_EQ(file().insert(), FileResult::Failed);
    // A taken identifier has a title of its own here, while change() reports the same clash as
    // "Record was not updated".
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Duplicate Key Error")});
    EXPECT_EQ(messages().last().text,
              QStringLiteral("Adding this record creates a duplicate entry for the key: PEO:KeyId"));
    EXPECT_EQ(file().count(), 2);
}

struct WidthCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char *name;
    PeopleRecord record;
    const char *field;  // empty when the record fits
};

class WidthTest : public PeopleTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(WidthTest, ValuesWiderThanTheirFieldAreRefused)
{
    openFile();
    const WidthCase &c = GetParam();
    file().buffer() = c.record;
    const FileResult result = file().insert();
    // A record that fits is done once it is stored; the rest of the test is for refused ones.
    if (*c.field == '\0') {
        EXPECT_EQ(result, FileResult::Ok);
        EXPECT_EQ(messages().titles(), QStringList{});
        return;
    }
    EXPECT_EQ(result, FileResult::Failed);
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Record Insert Error")});
    EXPECT_TRUE(messages().last().text.contains(QLatin1String(c.field))) << messages().last().text.toStdString();
    EXPECT_EQ(file().count(), 0);

    // A change is refused alike and leaves the row as it was.
    messages().clear();
    // The refused insert stored nothing, so identifier 1 is still free for this row.
    const std::int64_t pos = add(1, QStringLiteral("Short"), QStringLiteral("Name"));
    const PeopleRecord asRead = *file().read(pos);
    file().buffer() = c.record;
    // Keeps the row's own identifier, so the width is the only reason left to refuse the change.
    file().buffer().id = 1;
    EXPECT_EQ(file().change(pos, asRead), FileResult::Failed);
    // The title used for store errors, not the one for a row changed by another station.
    ASSERT_EQ(messages().titles(), QStringList{QStringLiteral("Record was not updated")});
    EXPECT_EQ(*file().read(pos), asRead);
}

// Exactly the width of a name field; ThirtyOne is the shortest value that no longer fits.
const QString Thirty(30, QLatin1Char('x'));
const QString ThirtyOne(31, QLatin1Char('x'));

// Each refused case has one field too wide, so the message can name only that one. In the blanks
// case 30 letters and 3 blanks make 33 characters but count as 30, and "F " counts as 1; "FM" is 2
// where Gender holds 1.
INSTANTIATE_TEST_SUITE_P(
    Fields, WidthTest,
    ::testing::Values(
        WidthCase{"FullWidthFits", {1, Thirty, Thirty, QStringLiteral("F")}, ""},
        WidthCase{"TrailingBlanksDoNotCount", {1, Thirty + QStringLiteral("   "), QStringLiteral("A"), QStringLiteral("F ")}, ""},
        WidthCase{"FirstName", {1, ThirtyOne, QStringLiteral("A"), QStringLiteral("F")}, "PEO:FirstName"},
        WidthCase{"LastName", {1, QStringLiteral("A"), ThirtyOne, QStringLiteral("F")}, "PEO:LastName"},
        WidthCase{"Gender", {1, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("FM")}, "PEO:Gender"}),
    [](const auto &info) { return std::string(info.param.name); });

// These are static and need no open file. The expression shows that last names are ordered by
// their uppercase form, so case does not affect their order.
TEST_F(FileTest, KeyDescriptionsAndExpressions)
{
    EXPECT_EQ(PeopleFile::keyDescription(PeopleOrder::KeyId), QStringLiteral("PEO:KeyId"));
    EXPECT_EQ(PeopleFile::keyDescription(PeopleOrder::KeyLastName), QStringLiteral("PEO:KeyLastName"));
    EXPECT_EQ(PeopleFile::keyExpression(PeopleOrder::KeyLastName), QStringLiteral("UPPER(PEO:LastName)"));
}

} // namespace
} // namespace qm::test
