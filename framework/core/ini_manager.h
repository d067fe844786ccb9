#pragma once
// The INI manager on a QSettings file in INI format. The program hands over
// "quillmere.INI" without a directory, so the file lives in the working
// directory, next to the data file PEOPLE.sqlite. It keeps an index of the
// sections it has written in "__Dont_Touch_Me__": "Sectors" holds their
// number and one key per section (the section's name) its description.
//
// Values are kept in memory and written to the file as they are stored. A
// damaged file is moved aside to "<name>.damaged" and the program starts
// without saved settings; a file that cannot be read or written leaves the
// settings in memory for the run. Either is said once, as a notice through
// the error manager: a file that cannot be read when the program starts, a
// file that cannot be written when the user first stores something in it
// (never at the end of the run). The permission bits decide whether the
// file may be written, also for the superuser. Section and key names may
// hold any character ("/" and "\" do not make sub-sections).
//
// Several programs may share the file: editSection() reads a section again
// under a lock on the file and writes only the keys it changed, and the
// section index is merged with the one in the file when it is written.

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace qm {

class IniManager {
public:
    using Section = QMap<QString, QString>;   // key -> value

    // The program-wide INI manager (null before start() and after stop()).
    static IniManager *instance();

    // Opens the file and reads the section index. A damaged or unreadable
    // file never stops the program: it starts with no saved settings and
    // says so once through the error manager.
    static IniManager *start(const QString &fileName);
    static void stop();   // writes the section index back

    QString fileName() const;

    QString value(const QString &section, const QString &key, const QString &fallback = {}) const;
    bool contains(const QString &section, const QString &key) const;
    // Writes at once (and records the section in the index). The index
    // section itself and an empty section name are refused.
    void setValue(const QString &section, const QString &key, const QString &value);
    void removeKey(const QString &section, const QString &key);
    // Changes a section in one step that another program sharing the file
    // cannot come between: under a lock on the file the section is read
    // again from the file, `change` edits that copy, and only the keys it
    // added, changed or removed are written. Returns false when the file
    // could not be written (the change then holds for the run only, and
    // this is said once). The index section and an empty name are refused.
    bool editSection(const QString &section, const std::function<void(Section &)> &change);
    // A section's keys and values as last read or written.
    Section section(const QString &section) const;
    // Reads a section again from the file, with what other programs wrote
    // since (cheap when the file has not changed).
    void refresh(const QString &section);
    // Says once per section and run that an entry of it is damaged and
    // skipped (a count that is no number, or claims more than the section
    // holds, or an entry missing).
    void reportDamaged(const QString &section, const QString &key);
    void removeSection(const QString &section);
    QStringList keys(const QString &section) const;
    QStringList sections() const;   // sections in the index, in the order first written
    // A section's description in the index (its name unless set).
    QString description(const QString &section) const;
    void setDescription(const QString &section, const QString &description);
    // False when the file cannot be written: settings then last for the run only.
    bool isWritable() const;
    // Gives the manager its update call (values are already written).
    void update();

    ~IniManager();
private:
    explicit IniManager(const QString &fileName);
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qm
