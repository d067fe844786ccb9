#pragma once
// Query by example for a browse: a window with one line per query field
// (operator and value), the query in force, and the saved queries of a
// family in the INI file. A query becomes conditions with bound values; its
// texts never become part of an expression or of SQL.

#include "framework/core/ini_manager.h"
#include "framework/ui/browse/browse_source.h"

#include <QDialog>
#include <QIcon>
#include <QStringList>
#include <functional>
#include <vector>

class QComboBox;
class QLineEdit;

namespace qm {


struct QbeField {
    QString title;        // "Last Name": the name shown and saved
    QString matchedAgainst; // "UPPER(PEO:LastName)": what the value is compared with
    QString picture;      // "@S50"; "s50" is read the same way
    int field = 0;        // the browse source's field
};

struct QbeTerm {
    QString field;        // a QbeField title
    BrowseCondition::Op op = BrowseCondition::Op::Equal;
    QString value;
    bool operator==(const QbeTerm &) const = default;
};

struct QbeQuery {
    std::vector<QbeTerm> terms;
    bool isEmpty() const { return terms.empty(); }
    bool operator==(const QbeQuery &) const = default;
};

// The operators offered, with their texts and their names in the INI file.
struct QbeOperator {
    BrowseCondition::Op op;
    const char *text;
    const char *name;
};
const std::vector<QbeOperator> &qbeOperators();

// "s50" → "@S50": a missing "@" is allowed and a lower-case "s" is an "S".
QString normalizedQbePicture(const QString &picture);

class QbeWindow;

class QbeManager : public QObject {
    Q_OBJECT
public:
    QbeManager(QString family, IniManager *ini, QObject *parent = nullptr);

    QString family() const { return m_family; }
    void addField(QbeField field);
    const std::vector<QbeField> &fields() const { return m_fields; }

    // The query in force (empty: none) and its conditions for the source.
    const QbeQuery &query() const { return m_query; }
    void setQuery(QbeQuery query);
    void clear();
    std::vector<BrowseCondition> conditions() const;

    // Saved queries of the family.
    QStringList savedQueries() const;
    // True once the family has ever saved a query in the INI file.
    bool hasSavedFamily() const;
    // The quick-query icons: of the pop-up submenu of saved queries, and of
    // each saved query in it.
    void setQuickQueryIcons(const QIcon &menu, const QIcon &query);
    QIcon savedMenuIcon() const { return m_savedMenuIcon; }
    QIcon savedQueryIcon() const { return m_savedQueryIcon; }
    void saveQuery(const QString &name, const QbeQuery &query);
    void deleteQuery(const QString &name);
    // Reads a saved query; a term naming a field that is not offered is
    // dropped after the notice "Unsupported QBE Column".
    QbeQuery loadQuery(const QString &name) const;
    // Loads a saved query and puts it in force.
    void applySaved(const QString &name);

    // Opens the query window over `parent` and returns at once; `parent`
    // waits, disabled, while the frame and the other windows stay usable. A
    // confirmed query is put in force and `queryChanged` follows.
    QbeWindow *ask(QWidget *parent);

signals:
    void queryChanged();
    void savedQueriesChanged();

private:
    struct Saved { QString name; std::vector<QbeTerm> terms; };
    // The saved queries a section holds; *damaged names the first damaged
    // entry (skipped).
    static std::vector<Saved> parse(const IniManager::Section &section, QString *damaged);
    static void serialize(IniManager::Section &section, const std::vector<Saved> &all);
    std::vector<Saved> readAll() const;
    // Reads the saved queries again from the INI file, lets `change` edit
    // them (true: changed) and writes what changed.
    void editSaved(const std::function<bool(std::vector<Saved> &)> &change);

    QIcon m_savedMenuIcon;
    QIcon m_savedQueryIcon;
    QString m_family;
    IniManager *m_ini;
    std::vector<QbeField> m_fields;
    QbeQuery m_query;
};

class QbeWindow : public QDialog {
    Q_OBJECT
public:
    QbeWindow(QbeManager *manager, QWidget *parent = nullptr);

    // The query the window shows.
    QbeQuery query() const;
    void showQuery(const QbeQuery &query);

    // The controls, one per field, in field order (for keyboard and tests).
    QComboBox *operatorBox(int field) const;
    QLineEdit *valueEdit(int field) const;
    QComboBox *savedBox() const { return m_saved; }

public slots:
    void loadSelected();
    void saveAs();
    void deleteSelected();
    void clearAll();

private:
    void fillSaved();

    QbeManager *m_manager;
    std::vector<QComboBox *> m_ops;
    std::vector<QLineEdit *> m_values;
    QComboBox *m_saved = nullptr;
};

} // namespace qm
