#pragma once
// A people file of its own in a temporary folder for every test, with the
// scripted presenter answering the file's questions.

#include "damage.h"
#include "people/people.h"
#include "framework/core/scripted_presenter.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qm::test {

class PeopleTest : public ::testing::Test {
protected:
    // How the test's presenter handles a fatal message: thrown out of the
    // call that shows it, or only recorded (for messages shown from the
    // event loop, which must not throw).
    virtual ScriptedPresenter::FatalMode fatalMode() const { return ScriptedPresenter::FatalMode::Throw; }

    void SetUp() override;
    void TearDown() override;

    static PeopleFile &file() { return PeopleFile::shared(); }
    QString dataPath() const { return m_dir.filePath(QStringLiteral("PEOPLE.sqlite")); }
    QString folder() const { return m_dir.path(); }
    ScriptedPresenter &messages() { return *m_messages; }

    // Opens the test's file, expecting no message.
    void openFile();
    // Stores a row through insert(); returns its stored position.
    std::int64_t add(int id, const QString &first, const QString &last, const QString &gender = QStringLiteral("M"));
    // Every row a selection reads.
    static std::vector<StoredPerson> readAll(const PeopleSelection &selection);
    static std::vector<int> ids(const PeopleSelection &selection);
    static QStringList lastNames(const PeopleSelection &selection);
    // Runs fixed SQL on the data file through a connection of its own, as
    // another program would; fails the test on an error.
    void sql(const char *statement) const;
    // Output of the sqlite3 shell running `statement` on the data file.
    QString shell(const QString &statement) const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ScriptedPresenter> m_messages;
};

// Selections in one line.
PeopleSelection select(PeopleOrder order, bool backward = false);

// Five people in the order stored (last names Smith, Miller, Adams, Young,
// Baker), Id 1 to 5.
extern const QStringList SomePeople;
// Makes the file with some rows apart from the program's shared file, so
// that the test's open is the first open of the run.
void makeFile(const QString &path, const QStringList &lastNames);
// Overwrites the copy of one last name inside the last-name index's page,
// leaving the table (which holds the same text) alone: the index no longer
// matches its rows.
// The file must hold "Miller".
void damageLastNameIndex(const QString &path);


} // namespace qm::test

// Readable test output for texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
