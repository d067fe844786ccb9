/*
 * Holds a browse's query by example, edits it in a window and keeps named queries in an INI
 * section. Terms refer to fields by title; conditions() turns them into source field numbers and
 * upper-cased values. The window works on its own copy, and setQuery() puts that in force once it
 * is accepted. Saved queries are not cached: reading and editing both start from the INI section,
 * and savedQueriesChanged makes an open window fill its list again. Fields must be added before
 * ask(), because the window creates its controls from them once and later pairs both by position.
 */
#include "framework/ui/browse/qbe_manager.h"

#include "framework/core/error_manager.h"
#include "framework/core/ini_manager.h"
#include "framework/core/picture.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <optional>

namespace qm {

using Op = BrowseCondition::Op;

// The first entry is what a cleared line of the window shows. The short names are stored in the
// INI file, so renaming one makes terms already saved with it unknown.
const std::vector<QbeOperator> &qbeOperators()
{
    static const std::vector<QbeOperator> ops = {
        {Op::Equal, "Equals", "EQ"},
        {Op::NotEqual, "Not Equal", "NE"},
        {Op::BeginsWith, "Begins With", "BEGINS"},
        {Op::Contains, "Contains", "CONTAINS"},
        {Op::Greater, "Greater Than", "GT"},
        {Op::GreaterEqual, "Greater or Equal", "GE"},
        {Op::Less, "Less Than", "LT"},
        {Op::LessEqual, "Less or Equal", "LE"},
    };
    return ops;
}

// Null for an unknown or empty name. The pointer stays valid because the list is static.
static const QbeOperator *operatorNamed(const QString &name)
{
    for (const QbeOperator &o : qbeOperators())
        if (name.compare(QLatin1String(o.name), Qt::CaseInsensitive) == 0)
            return &o;
    return nullptr;
}

static QString operatorName(Op op)
{
    for (const QbeOperator &o : qbeOperators())
        if (o.op == op)
            return QLatin1String(o.name);
    return QStringLiteral("EQ");
}

// The "@" is added first, so that the type letter is at position 1 in either spelling. Only "s" is
// raised: "n5" becomes "@n5". An empty picture becomes a lone "@", which the size check keeps from
// being read past its end.
QString normalizedQbePicture(const QString &picture)
{
    QString p = picture.trimmed();
    if (!p.startsWith(u'@'))
        p.prepend(u'@');
    if (p.size() > 1 && p[1] == u's')
        p[1] = u'S';
    return p;
}

QbeManager::QbeManager(QString family, IniManager *ini, QObject *parent)
    : QObject(parent), m_family(std::move(family)), m_ini(ini) {}

void QbeManager::addField(QbeField field)
{
    field.picture = normalizedQbePicture(field.picture);
    m_fields.push_back(std::move(field));
}

void QbeManager::setQuery(QbeQuery query)
{
    // An unchanged query emits nothing, so confirming the window without an edit does not set off
    // queryChanged.
    if (query == m_query)
        return;
    m_query = std::move(query);
    emit queryChanged();
}

void QbeManager::clear() { setQuery({}); }

std::vector<BrowseCondition> QbeManager::conditions() const
{
    // A term whose title matches no field is left out without notice, and the first field with the
    // title wins. For a field number 3 titled "Last Name", the term "Last Name", BeginsWith, "smi"
    // becomes 3, BeginsWith, "SMI".
    std::vector<BrowseCondition> out;
    for (const QbeTerm &t : m_query.terms) {
        for (const QbeField &f : m_fields) {
            if (f.title == t.field) {
                // Compared with the upper-cased field, so the value is upper-cased too.
                out.push_back({f.field, t.op, t.value.toUpper()});
                break;
            }
        }
    }
    return out;
}

// The INI layout of a family's section:
//   Queries=<n>, Query<i>=<name>, Query<i>Terms=<m>,
//   Query<i>Field<j>=<field title>, Query<i>Op<j>=<EQ|NE|...>, Query<i>Value<j>=<value>
// The file is outside input: a count is believed only as far as the section
// holds entries for it, so a hand-edited count can neither spin the reading
// nor make it reserve room for what is not there.
namespace {

const QString QueriesKey = QStringLiteral("Queries");

// queryKey(2) gives "Query2", queryKey(2, "Terms") "Query2Terms" and queryKey(2, "Field", 3)
// "Query2Field3"; numbering starts at 1, so j = 0 can stand for no number.
QString queryKey(int i, const char *part = "", int j = 0)
{
    QString key = QStringLiteral("Query%1").arg(i) + QLatin1String(part);
    return j > 0 ? key + QString::number(j) : key;
}

// A count of things the section holds at least one key each for: a number
// from 0 to the section's size; nullopt when the entry is damaged.
std::optional<qsizetype> boundedCount(const IniManager::Section &section, const QString &key)
{
    const auto it = section.constFind(key);
    if (it == section.cend())
        return std::nullopt;
    bool ok = false;
    const qlonglong n = it->trimmed().toLongLong(&ok);
    // In a section of 9 entries, "9" is accepted, while "10", "-1" and "abc" are damaged.
    if (!ok || n < 0 || n > section.size())
        return std::nullopt;
    return qsizetype(n);
}

// The keys of the saved-query layout (other keys of the section stay).
bool isQueryKey(const QString &key)
{
    // The anchors make the whole key match: "Query12Op3" belongs to the layout, "QueryLimit" does
    // not and so survives serialize().
    static const QRegularExpression layout(QStringLiteral("^(Queries|Query[0-9]+((Terms)|(Field|Op|Value)[0-9]+)?)$"));
    return layout.match(key).hasMatch();
}

} // namespace

std::vector<QbeManager::Saved> QbeManager::parse(const IniManager::Section &section, QString *damaged)
{
    std::vector<Saved> all;
    auto note = [damaged](const QString &key) {
        if (damaged->isEmpty())
            *damaged = key;
    };
    // No count at all means that nothing was saved yet, which is not damage.
    if (!section.contains(QueriesKey))
        return all;
    const std::optional<qsizetype> claimed = boundedCount(section, QueriesKey);
    if (!claimed)
        note(QueriesKey);
    // A damaged count: the queries are read as far as they go on.
    const qsizetype n = claimed.value_or(section.size());
    for (int i = 1; i <= n; ++i) {
        const auto name = section.constFind(queryKey(i));
        if (name == section.cend() || name->isEmpty()) {
            // Under a damaged count the first gap is taken as the end of the list. Under a good
            // count a gap is itself damage, and the queries after it are still read.
            if (!claimed)
                break;
            note(queryKey(i));
            continue;
        }
        const std::optional<qsizetype> m = boundedCount(section, queryKey(i, "Terms"));
        if (!m) {
            note(queryKey(i, "Terms"));
            continue;
        }
        Saved s;
        s.name = *name;
        // A query with a missing field entry is dropped whole rather than kept with fewer terms
        // than were saved.
        bool whole = true;
        for (int j = 1; j <= *m; ++j) {
            QbeTerm t;
            const auto field = section.constFind(queryKey(i, "Field", j));
            if (field == section.cend()) {
                note(queryKey(i, "Field", j));
                whole = false;
                break;
            }
            t.field = *field;
            const QbeOperator *op = operatorNamed(section.value(queryKey(i, "Op", j)));
            // An operator we do not know is kept as "equals" would silently
            // change the query; it is marked so that loading drops the term.
            t.op = op ? op->op : Op::Equal;
            // "?Last Name" is meant to match no field title. The mark outlasts a rewrite:
            // serialize() stores the marked title with EQ, which reads back as a known operator,
            // so no second "?" is added.
            if (!op)
                t.field.prepend(QStringLiteral("?"));
            // A missing value entry reads as an empty text and is not reported.
            t.value = section.value(queryKey(i, "Value", j));
            s.terms.push_back(std::move(t));
        }
        if (whole)
            all.push_back(std::move(s));
    }
    return all;
}

void QbeManager::serialize(IniManager::Section &section, const std::vector<Saved> &all)
{
    // The old layout goes first, or entries with higher numbers would stay behind when the list
    // gets shorter. Numbers are given out afresh: after the second of three queries is deleted,
    // Query3 is written as Query2.
    section.removeIf([](const auto &entry) { return isQueryKey(entry.key()); });
    section.insert(QueriesKey, QString::number(all.size()));
    int i = 0;
    for (const Saved &s : all) {
        ++i;
        section.insert(queryKey(i), s.name);
        section.insert(queryKey(i, "Terms"), QString::number(s.terms.size()));
        int j = 0;
        for (const QbeTerm &t : s.terms) {
            ++j;
            section.insert(queryKey(i, "Field", j), t.field);
            section.insert(queryKey(i, "Op", j), operatorName(t.op));
            section.insert(queryKey(i, "Value", j), t.value);
        }
    }
}

std::vector<QbeManager::Saved> QbeManager::readAll() const
{
    if (!m_ini)
        return {};
    // Another program sharing the file may have saved queries since.
    m_ini->refresh(m_family);
    QString damaged;
    std::vector<Saved> all = parse(m_ini->section(m_family), &damaged);
    if (!damaged.isEmpty())
        m_ini->reportDamaged(m_family, damaged);
    return all;
}

// Changes the saved queries as the INI file holds them now (another
// program may have saved some since this one read the file).
void QbeManager::editSaved(const std::function<bool(std::vector<Saved> &)> &change)
{
    if (!m_ini)
        return;
    QString damaged;
    m_ini->editSection(m_family, [&](IniManager::Section &section) {
        std::vector<Saved> all = parse(section, &damaged);
        // When `change` returns false the section is left as it was.
        if (change(all))
            serialize(section, all);
    });
    if (!damaged.isEmpty())
        m_ini->reportDamaged(m_family, damaged);
    // Sent even if `change` altered nothing, since the reread may have found queries saved
    // elsewhere.
    emit savedQueriesChanged();
}

QStringList QbeManager::savedQueries() const
{
    QStringList names;
    for (const Saved &s : readAll())
        names << s.name;
    return names;
}

bool QbeManager::hasSavedFamily() const
{
    if (!m_ini)
        return false;
    m_ini->refresh(m_family);
    // Stays true after the last query is deleted, because serialize() then still writes a count of
    // 0.
    return m_ini->section(m_family).contains(QueriesKey);
}

void QbeManager::saveQuery(const QString &name, const QbeQuery &query)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    editSaved([&](std::vector<Saved> &all) {
        // Names are compared exactly, including case. A known name gets the new terms and keeps
        // its place in the list; a new one goes to the end.
        auto it = std::find_if(all.begin(), all.end(), [&](const Saved &s) { return s.name == trimmed; });
        if (it == all.end())
            all.push_back({trimmed, query.terms});
        else
            it->terms = query.terms;
        return true;
    });
}

void QbeManager::deleteQuery(const QString &name)
{
    editSaved([&](std::vector<Saved> &all) {
        // The name is taken as given, without trimming; if none matches, the result is false and
        // nothing is rewritten.
        return std::erase_if(all, [&](const Saved &s) { return s.name == name; }) > 0;
    });
}

QbeQuery QbeManager::loadQuery(const QString &name) const
{
    // Stays empty when no saved query has the name.
    QbeQuery query;
    for (const Saved &s : readAll()) {
        if (s.name != name)
            continue;
        for (const QbeTerm &t : s.terms) {
            const bool offered = std::any_of(m_fields.begin(), m_fields.end(),
                                             [&](const QbeField &f) { return f.title == t.field; });
            if (!offered) {
                MessageArgs args;
                // The mark set by parse() is taken off, so that the notice shows the title as it
                // was saved.
                args.field = t.field.startsWith(u'?') ? t.field.mid(1) : t.field;
                ErrorManager::instance().throwMessage(Msg::UnsupportedQbeColumn, args);
                continue;
            }
            query.terms.push_back(t);
        }
        break;
    }
    return query;
}

void QbeManager::setQuickQueryIcons(const QIcon &menu, const QIcon &query)
{
    m_savedMenuIcon = menu;
    m_savedQueryIcon = query;
}

// An unknown name loads as an empty query and so clears the one in force.
void QbeManager::applySaved(const QString &name) { setQuery(loadQuery(name)); }

QbeWindow *QbeManager::ask(QWidget *parent)
{
    QWidget *owner = parent ? parent->window() : nullptr;
    auto *window = new QbeWindow(this, owner);
    // The window deletes itself once closed, so a caller must not keep the returned pointer beyond
    // that.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->showQuery(m_query);
    connect(window, &QDialog::accepted, this, [this, window] { setQuery(window->query()); });
    // Also taken without a parent, when there is no asking window to disable.
    if (!parent || parent == owner) {
        // A window of its own: modal to it, which blocks nothing else.
        window->open();
        return window;
    }
    // A child of the frame: modal to the frame would block every window.
    // Only the asking window waits, disabled while the query window is open.
    QPointer<QWidget> asking = parent;
    asking->setEnabled(false);
    // finished follows both OK and Cancel, so the asking window is enabled again either way.
    // Having it as the connection's context ends the connection if it is destroyed first.
    connect(window, &QDialog::finished, asking, [asking] {
        // Must precede setFocus(), as a disabled widget cannot take the focus.
        asking->setEnabled(true);
        asking->window()->activateWindow();
        asking->setFocus(Qt::OtherFocusReason);
    });
    window->show();
    window->activateWindow();
    // valueEdit() throws for a missing index, so a query without fields has to skip this.
    if (!m_fields.empty())
        window->valueEdit(0)->setFocus(Qt::ActiveWindowFocusReason);
    return window;
}

// --- the query window ----------------------------------------------------

QbeWindow::QbeWindow(QbeManager *manager, QWidget *parent) : QDialog(parent), m_manager(manager)
{
    setWindowTitle(tr("Query by Example"));
    setObjectName(QStringLiteral("QbeWindow"));
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Field")), 0, 0);
    grid->addWidget(new QLabel(tr("Operator")), 0, 1);
    grid->addWidget(new QLabel(tr("Value")), 0, 2);
    int r = 1;
    // One entry is added to m_ops and m_values per field, in field order; query() and showQuery()
    // rely on the three lists sharing an index.
    for (const QbeField &f : manager->fields()) {
        auto *label = new QLabel(f.title);
        auto *ops = new QComboBox;
        // The operator travels as item data, so reading it back depends neither on the translated
        // text nor on the position in the box.
        for (const QbeOperator &o : qbeOperators())
            ops->addItem(tr(o.text), int(o.op));
        auto *value = new QLineEdit;
        const Picture picture(f.picture);
        // Without a usable picture the length stays at the line edit's default.
        if (picture.isValid() && picture.width() > 0)
            value->setMaxLength(picture.width());
        label->setBuddy(value);
        grid->addWidget(label, r, 0);
        grid->addWidget(ops, r, 1);
        grid->addWidget(value, r, 2);
        m_ops.push_back(ops);
        m_values.push_back(value);
        ++r;
    }

    m_saved = new QComboBox;
    // Editable, so that a name not yet in the list can be typed for saving.
    m_saved->setEditable(true);
    m_saved->setMinimumContentsLength(16);
    m_saved->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_saved->setObjectName(QStringLiteral("savedQueries"));
    auto *load = new QPushButton(tr("&Load"));
    auto *save = new QPushButton(tr("&Save"));
    auto *remove = new QPushButton(tr("De&lete"));
    load->setObjectName(QStringLiteral("load"));
    save->setObjectName(QStringLiteral("save"));
    remove->setObjectName(QStringLiteral("delete"));
    connect(load, &QPushButton::clicked, this, &QbeWindow::loadSelected);
    connect(save, &QPushButton::clicked, this, &QbeWindow::saveAs);
    connect(remove, &QPushButton::clicked, this, &QbeWindow::deleteSelected);
    auto *savedRow = new QHBoxLayout;
    savedRow->addWidget(new QLabel(tr("Saved query:")));
    savedRow->addWidget(m_saved, 1);
    savedRow->addWidget(load);
    savedRow->addWidget(save);
    savedRow->addWidget(remove);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // The reset role triggers neither accepted nor rejected, so clearing leaves the window open.
    QPushButton *clear = buttons->addButton(tr("C&lear"), QDialogButtonBox::ResetRole);
    clear->setObjectName(QStringLiteral("clear"));
    connect(clear, &QPushButton::clicked, this, &QbeWindow::clearAll);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(savedRow);
    layout->addWidget(buttons);
    fillSaved();
    connect(manager, &QbeManager::savedQueriesChanged, this, &QbeWindow::fillSaved);
    // The first thing a user types is a value, not an operator.
    if (!m_values.empty())
        m_values.front()->setFocus(Qt::OtherFocusReason);
}

// at() throws for an index out of range; a negative one turns into a huge size_t and throws too.
QComboBox *QbeWindow::operatorBox(int field) const { return m_ops.at(std::size_t(field)); }
QLineEdit *QbeWindow::valueEdit(int field) const { return m_values.at(std::size_t(field)); }

QbeQuery QbeWindow::query() const
{
    QbeQuery q;
    const auto &fields = m_manager->fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const QString value = m_values[i]->text();
        // A blank value means no term, whatever its operator says. Trimming serves the test only:
        // the term keeps the value with its spaces.
        if (value.trimmed().isEmpty())
            continue;
        q.terms.push_back({fields[i].title, Op(m_ops[i]->currentData().toInt()), value});
    }
    return q;
}

void QbeWindow::showQuery(const QbeQuery &query)
{
    // Lines that the query does not mention must end up blank. A term for a field not shown is
    // ignored, and of two terms for one field the later is shown.
    clearAll();
    const auto &fields = m_manager->fields();
    for (const QbeTerm &t : query.terms) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].title != t.field)
                continue;
            m_ops[i]->setCurrentIndex(m_ops[i]->findData(int(t.op)));
            m_values[i]->setText(t.value);
        }
    }
}

void QbeWindow::clearAll()
{
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        m_values[i]->clear();
        m_ops[i]->setCurrentIndex(0);
    }
}

void QbeWindow::fillSaved()
{
    // Refilling the box changes its edit text, so the name being typed is put aside and restored
    // afterwards.
    const QString typed = m_saved->currentText();
    m_saved->clear();
    m_saved->addItems(m_manager->savedQueries());
    m_saved->setCurrentText(typed);
}

void QbeWindow::loadSelected()
{
    const QString name = m_saved->currentText().trimmed();
    // Fills the controls only; the query comes into force when the window is accepted. An unknown
    // name leaves all lines blank.
    if (!name.isEmpty())
        showQuery(m_manager->loadQuery(name));
}

// Stores what the controls show now without putting it in force; saveQuery() trims the name and
// ignores a blank one.
void QbeWindow::saveAs() { m_manager->saveQuery(m_saved->currentText(), query()); }

void QbeWindow::deleteSelected()
{
    m_manager->deleteQuery(m_saved->currentText().trimmed());
    // Has to follow the deletion: the signal it sends runs fillSaved(), which puts the old name
    // back into the box.
    m_saved->setCurrentText(QString());
}

} // namespace qm
