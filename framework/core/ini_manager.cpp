/*
 * Keeps settings as text maps in memory and mirrors them into an INI file through QSettings.
 * Opening the file fills the maps and the section index; after that reads are answered from
 * memory, while a change goes to memory first and then to the file, so it holds for the run even
 * when the write fails. Impl does the file work without locking, so a public method takes its
 * mutex before calling in. When the file is lost the QSettings object is dropped, and a null
 * object means memory-only work from then on. The index reaches the file when stop() runs.
 */
#include "framework/core/ini_manager.h"

#include "framework/core/error_manager.h"
#include "framework/core/sqlite_keyed_file.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSettings>

namespace qm {

namespace {

const QString kIndexSection = QStringLiteral("__Dont_Touch_Me__");
const QString kSectorsKey = QStringLiteral("Sectors");
const QString kTitle = QStringLiteral("Settings");

// QSettings reads "/" and "\" in a name as a sub-section; the INI manager's
// names are plain, so those characters (and the escape itself) are escaped.
QString encodeName(const QString &name)
{
    // The escape character is escaped too, so that decoding has one answer: "a/b" becomes "a%2Fb",
    // while a name that really is "a%2Fb" becomes "a%252Fb".
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        if (c == u'%')
            out += QLatin1String("%25");
        else if (c == u'/')
            out += QLatin1String("%2F");
        else if (c == u'\\')
            out += QLatin1String("%5C");
        else
            out += c;
    }
    return out;
}

QString decodeName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        // One pass from left to right, and a decoded character is not looked at again: "%252F"
        // gives "%" and then the plain text "2F", not a slash. A "%" that starts none of the three
        // escapes stays as it is, so a hand-written "50%" survives.
        const QStringView rest = QStringView(name).mid(i);
        if (rest.startsWith(QLatin1String("%25"))) {
            out += u'%';
            // Two here and one from the loop step over the three characters of the escape.
            i += 2;
        } else if (rest.startsWith(QLatin1String("%2F"))) {
            out += u'/';
            i += 2;
        } else if (rest.startsWith(QLatin1String("%5C"))) {
            out += u'\\';
            i += 2;
        } else {
            out += name.at(i);
        }
    }
    return out;
}

// A value as text; an unquoted "a,b" in a hand-edited file reads as a list.
QString textOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

// The mutex guards the pointer, not the object behind it: a pointer got from instance() must not
// be used once stop() or another start() has run.
std::unique_ptr<IniManager> g_instance;
QMutex g_instanceMutex;

// Held while a program reads a section again and writes its changes, so that
// two programs sharing the file never change it from the same old copy.
// (QSettings takes "<name>.lock" itself while it writes, so this lock has a
// name of its own.) Without the right to make it, the change goes ahead
// unlocked; writing then fails as well and is said.
class EditLock {
public:
    explicit EditLock(const QString &fileName) : m_lock(fileName + QStringLiteral(".edit-lock"))
    {
        // In milliseconds: a lock older than ten seconds counts as left behind and may be taken
        // over, and a program waits at most five seconds for one. Work done under this lock
        // therefore has to be short.
        m_lock.setStaleLockTime(10000);
        if (!m_lock.tryLock(5000) && m_lock.error() == QLockFile::LockFailedError)
            qWarning().noquote() << "INI manager: another program holds" << fileName << "; changing it unlocked";
    }

private:
    QLockFile m_lock;
};

} // namespace

// Apart from open() and load(), which run in the constructor before anyone else can reach the
// object, the methods here expect the caller to hold the mutex. It is not recursive, so they must
// not call back into IniManager's locking methods.
struct IniManager::Impl {
    mutable QMutex mutex;
    QString fileName;
    std::unique_ptr<QSettings> settings;   // null when the file cannot be used
    QMap<QString, QMap<QString, QString>> values;
    // Sections found in the file's index or stored by this run. A section that someone typed into
    // the file by hand is in values but not here.
    QStringList index;
    QHash<QString, QString> descriptions;
    bool told = false;                     // the one notice has been given
    QSet<QString> damagedTold;             // sections whose damage was said

    void tell(const QString &text)
    {
        // The flag is shared by all these notices: after a damaged file was reported at the start,
        // a later failure to write is not shown as well.
        if (told)
            return;
        told = true;
        ErrorManager::instance().notify(kTitle, text);
    }

    // Whether the end of the run is writing (then failures are not said:
    // the frame has gone, and nothing the user asked for is lost).
    enum class Say { Yes, No };

    void open();
    void load();
    bool mayWrite(Say say);
    bool write(const QString &section, const QString &key, const QString *value);
    void reread(const QString &section);
    void writeIndex();
    bool sync(Say say);
    void unwritable(Say say);
    void remember(const QString &section);
};

// Ends in one of three states: settings read, an empty start on a new file after the damaged one
// was moved away, or settings null and everything in memory.
void IniManager::Impl::open()
{
    settings = std::make_unique<QSettings>(fileName, QSettings::IniFormat);
    if (settings->status() == QSettings::NoError) {
        load();
        return;
    }
    if (settings->status() == QSettings::FormatError) {
        // Keep the damaged file for the user instead of writing over it.
        settings.reset();
        const QString kept = fileName + QStringLiteral(".damaged");
        // QFile::rename() does not replace an existing file, so an older kept copy has to go
        // first. Only the latest damaged file is therefore kept.
        QFile::remove(kept);
        if (QFile::rename(fileName, kept)) {
            settings = std::make_unique<QSettings>(fileName, QSettings::IniFormat);
            tell(QStringLiteral("The settings file %1 is damaged. The program starts without saved settings; "
                                "the damaged file was kept as %2.")
                     .arg(fileName, kept));
            return;
        }
        tell(QStringLiteral("The settings file %1 is damaged and cannot be replaced. The program starts without "
                            "saved settings and keeps changes only until it ends.")
                 .arg(fileName));
        return;
    }
    settings.reset();
    tell(QStringLiteral("The settings file %1 cannot be read. The program starts without saved settings and "
                        "keeps changes only until it ends.")
             .arg(fileName));
}

void IniManager::Impl::load()
{
    for (const QString &group : settings->childGroups()) {
        settings->beginGroup(group);
        const QString section = decodeName(group);
        if (section == kIndexSection) {
            for (const QString &key : settings->childKeys()) {
                // The count is worked out again from the merged list in writeIndex(), so it is not
                // loaded as if it were a section.
                if (key == kSectorsKey)
                    continue;
                const QString name = decodeName(key);
                index.append(name);
                descriptions.insert(name, textOf(settings->value(key)));
            }
        } else {
            QMap<QString, QString> &keys = values[section];
            for (const QString &key : settings->childKeys())
                keys.insert(decodeName(key), textOf(settings->value(key)));
        }
        settings->endGroup();
    }
}

void IniManager::Impl::unwritable(Say say)
{
    if (say == Say::Yes)
        tell(QStringLiteral("The settings file %1 cannot be written. Changes are kept only until the program ends.")
                 .arg(fileName));
    else
        qWarning().noquote() << "INI manager:" << fileName << "cannot be written; the changes of this run are not kept";
}

// The permission bits decide, also for the superuser, who could write
// anything.
bool IniManager::Impl::mayWrite(Say say)
{
    // No notice is needed here, because whichever step dropped the settings has already reported
    // it.
    if (!settings)
        return false;
    if (writableByPermissionBits(fileName))
        return true;
    unwritable(say);
    return false;
}

bool IniManager::Impl::sync(Say say)
{
    if (!settings)
        return false;
    settings->sync();
    if (settings->status() == QSettings::NoError)
        return true;
    // The object is given up for the rest of the run, so later writes return early instead of
    // trying the same failed change again. The maps in memory are not touched.
    settings.reset();
    unwritable(say);
    return false;
}

// A null value means remove the key; a pointer to an empty string stores an empty value. The
// caller has already changed the map in memory.
bool IniManager::Impl::write(const QString &section, const QString &key, const QString *value)
{
    if (!mayWrite(Say::Yes))
        return false;
    // The slash added here is the only one left in the path: section "a/b" and key "c" give
    // "a%2Fb/c", one group and one key.
    const QString path = encodeName(section) + QLatin1Char('/') + encodeName(key);
    if (value)
        settings->setValue(path, *value);
    else
        settings->remove(path);
    return sync(Say::Yes);
}

// Takes the section as the file holds it now, with what other programs
// wrote since. A file this run cannot write keeps the run's own copy, which
// holds the changes made in memory.
void IniManager::Impl::reread(const QString &section)
{
    if (!settings || !writableByPermissionBits(fileName))
        return;
    // For QSettings, syncing also takes in what other programs wrote to the file. If it fails, the
    // section in memory stays as it was.
    settings->sync();
    if (settings->status() != QSettings::NoError)
        return;
    QMap<QString, QString> fresh;
    settings->beginGroup(encodeName(section));
    for (const QString &key : settings->childKeys())
        fresh.insert(decodeName(key), textOf(settings->value(key)));
    settings->endGroup();
    if (fresh.isEmpty())
        values.remove(section);
    else
        values.insert(section, fresh);
}

// Writes the section index merged with the one in the file (sections
// another program recorded stay), and only when that changes the file.
void IniManager::Impl::writeIndex()
{
    if (!mayWrite(Say::No))
        return;
    // Taken before the sync, so that no other holder of this lock can write between reading the
    // index and putting the merged one back.
    const EditLock lock(fileName);
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        settings.reset();
        unwritable(Say::No);
        return;
    }
    QStringList merged;
    QHash<QString, QString> mergedDescriptions;
    settings->beginGroup(kIndexSection);
    const bool hasCount = settings->contains(kSectorsKey);
    const QString count = textOf(settings->value(kSectorsKey));
    for (const QString &key : settings->childKeys()) {
        if (key == kSectorsKey)
            continue;
        const QString name = decodeName(key);
        merged << name;
        mergedDescriptions.insert(name, textOf(settings->value(key)));
    }
    settings->endGroup();
    // Copies from before this run's entries go in, to tell below whether the merge changed
    // anything.
    const QStringList onFile = merged;
    const QHash<QString, QString> describedOnFile = mergedDescriptions;
    for (const QString &section : index) {
        if (!merged.contains(section))
            merged << section;
        // This run's description wins over the one in the file. With A and B in the file and B and
        // C here, the result is A, B, C with a count of 3, and B described as this run has it.
        mergedDescriptions.insert(section, descriptions.value(section, section));
    }
    if (hasCount && count == QString::number(merged.size()) && onFile == merged
        && describedOnFile == mergedDescriptions)
        return;
    settings->remove(kIndexSection);
    settings->beginGroup(kIndexSection);
    settings->setValue(kSectorsKey, QString::number(merged.size()));
    for (const QString &section : merged)
        settings->setValue(encodeName(section), mergedDescriptions.value(section, section));
    settings->endGroup();
    sync(Say::No);
}

void IniManager::Impl::remember(const QString &section)
{
    // A section that is already known keeps its description; a new one is described by its own
    // name until setDescription() is called.
    if (!index.contains(section)) {
        index.append(section);
        descriptions.insert(section, section);
    }
}

IniManager::IniManager(const QString &fileName)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->fileName = fileName;
    m_impl->open();
}

IniManager::~IniManager() = default;

IniManager *IniManager::instance()
{
    QMutexLocker lock(&g_instanceMutex);
    return g_instance.get();
}

IniManager *IniManager::start(const QString &fileName)
{
    // Before the lock, since stop() takes the same mutex. It also writes the old manager's index
    // first, so a new manager on the same file reads it.
    stop();
    QMutexLocker lock(&g_instanceMutex);
    g_instance.reset(new IniManager(fileName));
    return g_instance.get();
}

void IniManager::stop()
{
    // Declared before the lock on its mutex further down, so that the lock is released first and
    // the mutex is still alive then. Moving the pointer out makes instance() return null before
    // the file is written.
    std::unique_ptr<IniManager> manager;
    {
        QMutexLocker lock(&g_instanceMutex);
        manager = std::move(g_instance);
    }
    if (!manager)
        return;
    QMutexLocker lock(&manager->m_impl->mutex);
    manager->m_impl->writeIndex();
}

QString IniManager::fileName() const
{
    return m_impl->fileName;
}

QString IniManager::value(const QString &section, const QString &key, const QString &fallback) const
{
    QMutexLocker lock(&m_impl->mutex);
    const auto s = m_impl->values.constFind(section);
    if (s == m_impl->values.constEnd())
        return fallback;
    return s->value(key, fallback);
}

bool IniManager::contains(const QString &section, const QString &key) const
{
    QMutexLocker lock(&m_impl->mutex);
    const auto s = m_impl->values.constFind(section);
    return s != m_impl->values.constEnd() && s->contains(key);
}

void IniManager::setValue(const QString &section, const QString &key, const QString &value)
{
    if (section.isEmpty() || section == kIndexSection || key.isEmpty()) {
        qWarning().noquote() << "INI manager: refused to store" << section << "/" << key;
        return;
    }
    QMutexLocker lock(&m_impl->mutex);
    // The value counts for the run from here on, whatever write() returns.
    m_impl->values[section].insert(key, value);
    m_impl->remember(section);
    m_impl->write(section, key, &value);
}

void IniManager::removeKey(const QString &section, const QString &key)
{
    QMutexLocker lock(&m_impl->mutex);
    auto s = m_impl->values.find(section);
    // A key that is not in memory causes no write. Removing the last key leaves the section in the
    // index.
    if (s == m_impl->values.end() || !s->remove(key))
        return;
    m_impl->write(section, key, nullptr);
}

void IniManager::removeSection(const QString &section)
{
    if (section.isEmpty() || section == kIndexSection)
        return;
    QMutexLocker lock(&m_impl->mutex);
    m_impl->values.remove(section);
    m_impl->index.removeAll(section);
    m_impl->descriptions.remove(section);
    if (m_impl->mayWrite(Impl::Say::Yes)) {
        m_impl->settings->remove(encodeName(section));
        m_impl->sync(Impl::Say::Yes);
    }
}

bool IniManager::editSection(const QString &section, const std::function<void(Section &)> &change)
{
    if (section.isEmpty() || section == kIndexSection) {
        qWarning().noquote() << "INI manager: refused to change" << section;
        return false;
    }
    QMutexLocker lock(&m_impl->mutex);
    Impl &d = *m_impl;
    // The mutex comes first, then the file lock, and reread() after both, so that the copy being
    // edited is current for threads and programs alike. The file lock lasts until the function
    // returns.
    const EditLock fileLock(d.fileName);
    d.reread(section);
    const Section before = d.values.value(section);
    Section after = before;
    // Runs with the mutex held: the callback must work on the map it is given and not call this
    // manager, or the thread waits for itself.
    change(after);
    if (after.isEmpty())
        d.values.remove(section);
    else
        d.values.insert(section, after);
    d.remember(section);
    // Nothing to write, so the answer is whether a settings file is in use at all. The section has
    // still been put in the index.
    if (after == before)
        return d.settings != nullptr;
    if (!d.mayWrite(Impl::Say::Yes))
        return false;
    const QString group = encodeName(section) + QLatin1Char('/');
    // Keys that did not change are left alone. From a=1, b=2 to b=3, c=4 this loop writes b and c,
    // and the next one removes a.
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const auto old = before.constFind(it.key());
        if (old == before.cend() || *old != it.value())
            d.settings->setValue(group + encodeName(it.key()), it.value());
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            d.settings->remove(group + encodeName(it.key()));
    }
    return d.sync(Impl::Say::Yes);
}

IniManager::Section IniManager::section(const QString &section) const
{
    QMutexLocker lock(&m_impl->mutex);
    return m_impl->values.value(section);
}

void IniManager::refresh(const QString &section)
{
    QMutexLocker lock(&m_impl->mutex);
    m_impl->reread(section);
}

void IniManager::reportDamaged(const QString &section, const QString &key)
{
    {
        // The lock covers the set alone and is released before the notice goes out.
        QMutexLocker lock(&m_impl->mutex);
        if (m_impl->damagedTold.contains(section))
            return;
        m_impl->damagedTold.insert(section);
    }
    ErrorManager::instance().notify(
        kTitle, QStringLiteral("The settings file %1 holds a damaged entry (%2 in section %3). It is skipped.")
                    .arg(m_impl->fileName, key, section));
}

QStringList IniManager::keys(const QString &section) const
{
    QMutexLocker lock(&m_impl->mutex);
    return m_impl->values.value(section).keys();
}

QStringList IniManager::sections() const
{
    QMutexLocker lock(&m_impl->mutex);
    return m_impl->index;
}

QString IniManager::description(const QString &section) const
{
    QMutexLocker lock(&m_impl->mutex);
    return m_impl->descriptions.value(section);
}

void IniManager::setDescription(const QString &section, const QString &description)
{
    if (section.isEmpty() || section == kIndexSection)
        return;
    QMutexLocker lock(&m_impl->mutex);
    // Changes memory only; the description reaches the file with the index in writeIndex(). A
    // section without any keys can be described and is then listed.
    m_impl->remember(section);
    m_impl->descriptions.insert(section, description);
}

bool IniManager::isWritable() const
{
    QMutexLocker lock(&m_impl->mutex);
    return m_impl->settings != nullptr && writableByPermissionBits(m_impl->fileName);
}

void IniManager::update()
{
    QMutexLocker lock(&m_impl->mutex);
    // Lets QSettings exchange changes with the file, but the maps are not reloaded from it;
    // refresh() and editSection() do that for one section.
    if (m_impl->settings && writableByPermissionBits(m_impl->fileName))
        m_impl->sync(Impl::Say::No);
}

} // namespace qm
