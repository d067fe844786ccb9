#pragma once
// A browse window over a people file of its own: every test gets a fresh
// temporary folder as its working directory (data file and INI file), the
// scripted presenter for the messages and a model tester on the list.

#include "app/browse_window.h"
#include "people/people.h"
#include "framework/core/scripted_presenter.h"
#include "framework/ui/browse/browse_manager.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace qm::test {

class BrowseFixture {
public:
    // Makes the folder, the file and the INI manager (call from init()).
    void setUp();
    // Closes the window and gives everything back (call from cleanup()).
    void tearDown();

    PeopleFile &file() { return PeopleFile::shared(); }
    ScriptedPresenter &messages() { return *m_messages; }
    QString folder() const { return m_dir->path(); }

    // Stores people through the file (the file is opened for the call).
    void add(int id, const QString &first, const QString &last, const QString &gender);
    void addNumbered(int count);   // ids 1..count, "First<i>" "Last<i>"
    std::int64_t rowCount();
    std::optional<PeopleRecord> recordWithId(int id);

    // Opens a browse (with a request code), shown and exposed.
    BrowsePeopleWindow *open(Request request = Request::None);
    BrowsePeopleWindow *window() const { return m_window; }
    BrowseManager *browse() const { return m_window->browse(); }
    BrowseModel *model() const { return browse()->model(); }
    QTableView *list() const { return m_window->list(); }
    // Closes the window and makes sure it is gone.
    void closeWindow();

    // The ids (or last names) of the rows the list shows.
    QList<int> shownIds() const;
    QStringList shownLastNames() const;
    int currentId() const;

    void key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier);
    void type(const QString &text);
    // Types into the open in-place editor.
    void typeInEditor(const QString &text);
    void selectTab(int tab);

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousDir;
    std::unique_ptr<ScriptedPresenter> m_messages;
    QPointer<BrowsePeopleWindow> m_window;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

} // namespace qm::test
