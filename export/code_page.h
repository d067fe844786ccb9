#pragma once
// Texts reach the spreadsheet writer in code page 1252, the code page the
// sheet declares; what that code page cannot hold becomes "?".

#include <QStringView>
#include <string>

namespace qm {

// Converts a text to code page 1252 bytes, one "?" per character that has no
// place there (a character outside the Basic Multilingual Plane counts once).
std::string toCp1252(QStringView text);
// The same, appended to `out`.
void appendCp1252(QStringView text, std::string &out);

} // namespace qm
