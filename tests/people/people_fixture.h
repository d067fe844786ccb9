#pragma once
// A people file of its own in a temporary folder for every test, with the
// scripted presenter answering the file's questions.

#include "app/people.h"
#include "framework/core/scripted_presenter.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qm::test {

class PeopleTest : public ::testing::Test {
protected:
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

} // namespace qm::test

// Readable test output for texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
