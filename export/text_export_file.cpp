#include "export/text_export_file.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qm {

namespace {

constexpr std::size_t FlushSize = 1 << 20;

QStringView withoutTrailingSpaces(QStringView text)
{
    qsizetype n = text.size();
    while (n > 0 && text[n - 1] == u' ')
        --n;
    return text.first(n);
}

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

} // namespace

QString TextExportFile::fileName(const QString &table)
{
    QString name = QStringLiteral("./") + withoutTrailingSpaces(table).toString() + QStringLiteral("_exp.csv");
    return name.left(NameWidth);
}

TextExportFile::~TextExportFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TextExportFile::create(const QString &path)
{
    if (m_fd >= 0)
        close();
    m_path = path;
    m_error.clear();
    m_buffer.clear();
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        fail(errno);
        return false;
    }
    m_buffer.reserve(FlushSize + 64 * 1024);
    return true;
}

void TextExportFile::appendElement(QStringView text)
{
    text = withoutTrailingSpaces(text.first(std::min<qsizetype>(text.size(), ElementWidth)));
    m_buffer.push_back('"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (c == u'"') {
            m_buffer.append("\"\"", 2);
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD;   // a lone half of a pair cannot be written in UTF-8
        }
        appendUtf8(m_buffer, c);
    }
    m_buffer.push_back('"');
}

void TextExportFile::addLine(const QStringView *elements, int count)
{
    static const std::string emptyTail = [] {
        std::string s;
        for (int i = 0; i < Columns; ++i)
            s += ";\"\"";
        return s;
    }();
    if (m_fd < 0)
        return;
    count = std::clamp(count, 0, Columns);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            m_buffer.push_back(';');
        appendElement(elements[i]);
    }
    if (count == 0)
        m_buffer.append(emptyTail, 1, std::string::npos);   // no separator before the first
    else
        m_buffer.append(emptyTail, 0, std::size_t(Columns - count) * 3);
    m_buffer.append("\r\n", 2);
    if (m_buffer.size() >= FlushSize)
        flush();
}

void TextExportFile::flush()
{
    const char *data = m_buffer.data();
    std::size_t left = m_buffer.size();
    while (left > 0 && !hasFailed()) {
        const ssize_t n = ::write(m_fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
            break;
        }
        data += n;
        left -= std::size_t(n);
    }
    m_buffer.clear();
}

bool TextExportFile::close()
{
    if (m_fd < 0)
        return !hasFailed();
    flush();
    if (::close(m_fd) != 0)
        fail(errno);
    m_fd = -1;
    return !hasFailed();
}

void TextExportFile::fail(int error)
{
    if (m_error.isEmpty())
        m_error = QString::fromLocal8Bit(std::strerror(error));
}

} // namespace qm
