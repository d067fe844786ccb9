#pragma once
// Damage to a people file made behind SQLite's back, for the tests of the
// key checks (the people tests and the program's own on the command line).

#include <QByteArray>
#include <QString>

namespace qm::test {

// Overwrites the first `from` inside the root page of `index` with `to` (as
// long), leaving the table alone.
void damageIndex(const QString &path, const char *index, const QByteArray &from, const QByteArray &to);

} // namespace qm::test
