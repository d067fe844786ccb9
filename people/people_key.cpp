#include "people/people_key.h"

#include "framework/core/text.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <memory>
#include <stdexcept>

namespace qm {

namespace {

struct CollatorClose {
    void operator()(UCollator *c) const { ucol_close(c); }
};
using Collator = std::unique_ptr<UCollator, CollatorClose>;

// The root collation ("" is the root locale, whatever the environment says),
// letter case ignored. Normalisation on, so that a name typed with a
// combining accent keys like the same name with a precomposed one.
Collator openCollator()
{
    UErrorCode status = U_ZERO_ERROR;
    Collator c(ucol_open("", &status));
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("no root collation: ") + u_errorName(status));
    ucol_setStrength(c.get(), UCOL_SECONDARY);
    ucol_setAttribute(c.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    return c;
}

// A collator per thread: a UCollator is not documented as safe for
// concurrent use, and opening one costs microseconds once per thread.
const UCollator *collator()
{
    thread_local const Collator c = openCollator();
    return c.get();
}

QByteArray sortKey(const UChar *text, int length)
{
    // Names hold at most 30 characters: a key fits the first buffer nearly
    // always; a longer text (bad data, a typed search) gets a second call.
    QByteArray key(128, Qt::Uninitialized);
    int size = ucol_getSortKey(collator(), text, length, reinterpret_cast<uint8_t *>(key.data()), int(key.size()));
    if (size > key.size()) {
        key.resize(size);
        size = ucol_getSortKey(collator(), text, length, reinterpret_cast<uint8_t *>(key.data()), int(key.size()));
    }
    // The key ends in a zero byte, which no other byte of it is: without it
    // the bytes still compare in the same order.
    key.resize(size > 0 ? size - 1 : 0);
    return key;
}

} // namespace

QByteArray lastNameKey(const QString &lastName)
{
    const QString name = withoutTrailingBlanks(lastName);
    return sortKey(reinterpret_cast<const UChar *>(name.utf16()), int(name.size()));
}

QByteArray lastNameKey(const char *utf8, int bytes)
{
    return lastNameKey(QString::fromUtf8(utf8, bytes));
}

std::int32_t lastNameKeyVersion()
{
    UVersionInfo v;
    ucol_getVersion(collator(), v);
    const std::uint32_t packed = std::uint32_t(v[0]) << 24 | std::uint32_t(v[1]) << 16 | std::uint32_t(v[2]) << 8 | v[3];
    return packed == 0 ? 1 : static_cast<std::int32_t>(packed);
}

} // namespace qm
