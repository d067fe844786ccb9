#include "framework/core/ini_manager.h"

#include "framework/core/error_manager.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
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
        const QStringView rest = QStringView(name).mid(i);
        if (rest.startsWith(QLatin1String("%25"))) {
            out += u'%';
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

IniManager *g_instance = nullptr;
QMutex g_instanceMutex;

} // namespace

struct IniManager::Impl {
    mutable QMutex mutex;
    QString fileName;
    std::unique_ptr<QSettings> settings;   // null when the file cannot be used
    QMap<QString, QMap<QString, QString>> values;
    QStringList index;
    QHash<QString, QString> descriptions;
    bool told = false;                     // the one notice has been given

    void tell(const QString &text)
    {
        if (told)
            return;
        told = true;
        ErrorManager::instance().notify(kTitle, text);
    }

    void open();
    void load();
    bool write(const QString &section, const QString &key, const QString *value);
    void writeIndex();
    bool sync();
    void remember(const QString &section);
};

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

bool IniManager::Impl::sync()
{
    if (!settings)
        return false;
    settings->sync();
    if (settings->status() == QSettings::NoError)
        return true;
    settings.reset();
    tell(QStringLiteral("The settings file %1 cannot be written. Changes are kept only until the program ends.")
             .arg(fileName));
    return false;
}

bool IniManager::Impl::write(const QString &section, const QString &key, const QString *value)
{
    if (!settings)
        return false;
    const QString path = encodeName(section) + QLatin1Char('/') + encodeName(key);
    if (value)
        settings->setValue(path, *value);
    else
        settings->remove(path);
    return sync();
}

void IniManager::Impl::writeIndex()
{
    if (!settings)
        return;
    settings->remove(kIndexSection);
    settings->beginGroup(kIndexSection);
    settings->setValue(kSectorsKey, QString::number(index.size()));
    for (const QString &section : index)
        settings->setValue(encodeName(section), descriptions.value(section, section));
    settings->endGroup();
    sync();
}

void IniManager::Impl::remember(const QString &section)
{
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
    return g_instance;
}

IniManager *IniManager::start(const QString &fileName)
{
    stop();
    QMutexLocker lock(&g_instanceMutex);
    g_instance = new IniManager(fileName);
    return g_instance;
}

void IniManager::stop()
{
    IniManager *manager = nullptr;
    {
        QMutexLocker lock(&g_instanceMutex);
        manager = g_instance;
        g_instance = nullptr;
    }
    if (!manager)
        return;
    {
        QMutexLocker lock(&manager->m_impl->mutex);
        manager->m_impl->writeIndex();
    }
    delete manager;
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
    m_impl->values[section].insert(key, value);
    m_impl->remember(section);
    m_impl->write(section, key, &value);
}

void IniManager::removeKey(const QString &section, const QString &key)
{
    QMutexLocker lock(&m_impl->mutex);
    auto s = m_impl->values.find(section);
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
    if (m_impl->settings) {
        m_impl->settings->remove(encodeName(section));
        m_impl->sync();
    }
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
    m_impl->remember(section);
    m_impl->descriptions.insert(section, description);
}

bool IniManager::isWritable() const
{
    QMutexLocker lock(&m_impl->mutex);
    return m_impl->settings != nullptr;
}

void IniManager::update()
{
    QMutexLocker lock(&m_impl->mutex);
    m_impl->sync();
}

} // namespace qm
