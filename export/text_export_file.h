#pragma once
// The text export file: every line holds 40 elements, each in double quotes
// (quotes inside doubled, trailing spaces removed), separated by ";" and
// ended by CR LF. Texts are written in UTF-8, as the people file keeps them.
// Lines are gathered in a buffer and written in large blocks; the first
// failure of a write is kept and reported when the file is closed.

#include <QString>
#include <QStringView>
#include <string>

namespace qm {

class TextExportFile {
public:
    static constexpr int Columns = 40;
    static constexpr int ElementWidth = 1024;   // characters per element
    static constexpr int NameWidth = 255;

    // "./" + table name without trailing spaces + "_exp.csv", cut to 255.
    static QString fileName(const QString &table);

    TextExportFile() = default;
    ~TextExportFile();
    TextExportFile(const TextExportFile &) = delete;
    TextExportFile &operator=(const TextExportFile &) = delete;

    // Creates the file (an existing one is replaced by an empty file).
    // False when it cannot be created; errorText() says why.
    bool create(const QString &path);
    bool isOpen() const { return m_fd >= 0; }

    // Adds one line: `count` elements (at most 40), then empty ones up to 40.
    void addLine(const QStringView *elements, int count);

    // Writes what is buffered and closes the file. False when any write or
    // the close failed; errorText() says why.
    bool close();

    bool hasFailed() const { return !m_error.isEmpty(); }
    QString errorText() const { return m_error; }
    QString path() const { return m_path; }

private:
    void appendElement(QStringView text);
    void flush();
    void fail(int error);

    int m_fd = -1;
    QString m_path;
    QString m_error;
    std::string m_buffer;
};

} // namespace qm
