// Without a path of its own the program keeps its people in PEOPLE.sqlite in
// the working directory.

#include "people/people.h"
#include "framework/core/scripted_presenter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qm::test {
namespace {

TEST(DefaultPathTest, DataFileIsPeopleSqliteInTheWorkingDirectory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ScriptedPresenter messages;
    PeopleFile &file = PeopleFile::shared();
    EXPECT_EQ(file.path(), QStringLiteral("PEOPLE.sqlite"));
    ASSERT_TRUE(file.open());
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("PEOPLE.sqlite"))));
    // Cursors find the same file after the working directory has changed.
    ASSERT_TRUE(QDir::setCurrent(before));
    file.buffer() = PeopleRecord{1, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    ASSERT_EQ(file.insert(), FileResult::Ok);
    PeopleCursor cursor(PeopleSelection{});
    StoredPerson row;
    EXPECT_EQ(cursor.next(row), FileResult::Ok);
    EXPECT_EQ(row.record.lastName, QStringLiteral("B"));
    file.close();
    EXPECT_EQ(messages.titles(), QStringList{});
}

} // namespace
} // namespace qm::test
