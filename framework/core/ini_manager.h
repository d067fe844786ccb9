#pragma once
// The INI manager on a QSettings file in INI format. The file name is handed
// over without a directory, so it lives in the working directory. It keeps an
// index of the sections it has written in "__Dont_Touch_Me__" ("Sectors" holds
// their number and one key per section its description).

#include <QString>
#include <QStringList>
#include <memory>

namespace qm {

class IniManager {
public:
    // The program-wide INI manager (null before start() and after stop()).
    static IniManager *instance();

    // Opens the file and reads the section index. A damaged or unreadable
    // file never stops the program: it starts with no saved settings and
    // says so once through the error manager.
    static IniManager *start(const QString &fileName);
    static void stop();   // writes the section index back

    QString fileName() const;

    QString value(const QString &section, const QString &key, const QString &fallback = {}) const;
    // Writes at once (and records the section in the index).
    void setValue(const QString &section, const QString &key, const QString &value);
    void removeKey(const QString &section, const QString &key);
    void removeSection(const QString &section);
    QStringList keys(const QString &section) const;
    QStringList sections() const;   // sections in the index
    // Gives the manager its update call (values are already written).
    void update();

    ~IniManager();
private:
    explicit IniManager(const QString &fileName);
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qm
