#pragma once
// The text export file: every line holds 40 elements, each in double quotes
// (quotes inside doubled, trailing spaces removed), separated by ";" and
// ended by CR LF. Texts are written in UTF-8, as the people file keeps them.
// Lines are gathered in a buffer; full buffers are written by a thread of
// the file's own while the next one fills. The first failure of a write is
// kept and reported when the file is closed.
//
// The lines go to a temporary file beside the name, held against other
// writers (a second export in the same folder, in any process, cannot
// create the file while this one is open); close() puts it in place whole
// when every write succeeded. Until then, and when anything failed or the
// file was abandoned, the previous file of that name stays as it was.

#include "writer/replacement_file.h"

#include <QString>
#include <QStringView>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace qm {

class TextExportFile {
public:
    static constexpr int Columns = 40;
    static constexpr int ElementWidth = 1024;   // characters per element

    // "./" + table name without trailing spaces + "_exp.csv", never cut.
    static QString fileName(const QString &table);

    TextExportFile() = default;
    ~TextExportFile();
    TextExportFile(const TextExportFile &) = delete;
    TextExportFile &operator=(const TextExportFile &) = delete;

    // Starts the file that will replace path (a link at path is replaced
    // itself), after the guard has accepted it. False when it cannot be
    // created (another export holds it, the guard refused it, the system's
    // reason); nothing was changed, and errorText() and result() say why.
    bool create(const QString &path, const tabulon::ReplacementFile::Guard &guard = {});
    bool isOpen() const { return m_fd >= 0; }

    // Adds one line: `count` elements (at most 40), then empty ones up to 40.
    void addLine(const QStringView *elements, int count);

    // The same line element by element, for the record loop: beginLine(),
    // then per element addElement() or addUtf8Element() (elements past the
    // 40th are dropped), then endLine().
    void beginLine() { m_lineElements = 0; }
    // A text, cut to 1024 characters, without its trailing spaces.
    void addElement(QStringView text);
    // A text given as well-formed UTF-8 of at most 1024 UTF-16 units (as
    // utf8Prefix() in code_page.h gives it) and without trailing spaces:
    // written as it is, quotes doubled.
    void addUtf8Element(std::string_view utf8);
    // Adds the empty elements up to 40 and CR LF.
    void endLine();

    // Writes what is buffered, closes the file and puts it in place. False
    // when any write, the flush or the rename failed: the previous file then
    // stays as it was, and errorText() says why.
    bool close();
    // close() in two steps, so that the caller closes its other files
    // meanwhile: beginClose() hands the rest to the writing thread, which
    // puts the file in place; endClose() waits for it and gives close()'s
    // result. Nothing else may be called on the file in between.
    void beginClose();
    bool endClose();
    // Closes without putting the file in place: the previous file stays.
    void abandon();
    // create()'s refusal: 0, an errno value or the writer's negative code
    // (tabulon::kFileLocked: another export holds the file).
    std::int32_t result() const { return m_result; }

    bool hasFailed() const;
    QString errorText() const;
    QString path() const { return m_path; }

private:
    void appendElement(QStringView text);
    // Starts the next element of the line; false when the line is full.
    bool startElement()
    {
        if (m_fd < 0 || m_lineElements >= Columns)
            return false;
        if (m_lineElements++ > 0)
            m_buffer.data[m_buffer.size++] = ';';
        return true;
    }
    // Hands the filled buffer to the writing thread (waits while it is
    // still writing the previous one).
    void handOver();
    void writeBlocks();
    // Ends the writing thread once it has written every block (and, when
    // `commit`, put the file in place); does not wait for it.
    void stopWriting(bool commit);
    void commitHere(std::unique_lock<std::mutex> &lock);
    void fail(int error);

    // A block of lines; room for one more line of the longest kind is
    // always left after the point where it is handed over.
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
    };

    tabulon::ReplacementFile m_output;
    int m_fd = -1;
    QString m_path;
    std::int32_t m_result = 0;
    Block m_buffer;             // being filled
    int m_lineElements = 0;     // elements of the line being built

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Block m_pending;            // being written
    bool m_hasPending = false;
    bool m_closing = false;
    bool m_committing = false;  // the writing thread puts the file in place
    int m_errno = 0;
    std::int64_t m_written = 0;   // bytes the writing thread has written
    std::thread m_writer;
};

} // namespace qm
