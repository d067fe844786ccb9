#pragma once
// The last-name key as a person reads it: a collation sort key of the name
// (ICU's root collation at secondary strength), so that letter case is
// ignored, accents count after the base letters and every letter sorts among
// its own ("Émile" beside "Emile", "Øster" among the O's). The key does not
// depend on the machine's locale, so every station and every store of the
// people table computes the same bytes for the same name.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace qm {

// The sort key of a last name, trailing blanks ignored. Keys compare as
// plain bytes (memcmp, shorter first on a common prefix); two names that
// differ only in letter case have the same key. Safe on any thread.
QByteArray lastNameKey(const QString &lastName);
// The same for a name as stored UTF-8 bytes.
QByteArray lastNameKey(const char *utf8, int bytes);

// The form of the keys lastNameKey() makes: the collation's version, which
// changes when the collation rules change (a new ICU). A store records it
// with its keys and computes them again when it differs. Never 0.
std::int32_t lastNameKeyVersion();

} // namespace qm
