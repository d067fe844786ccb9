#pragma once
// Texts reach the spreadsheet writer in code page 1252, the code page the
// sheet declares; what that code page cannot hold becomes "?".
//
// The export also reads the people file's texts as their stored UTF-8 bytes
// and, where that gives the same bytes as the way through QString, converts
// and cuts them without making a QString: utf8Prefix() says where.

#include "framework/core/text.h"

#include <QStringView>

#include <optional>
#include <string>
#include <string_view>

namespace qm {

// Converts a text to code page 1252 bytes, one "?" per character that has no
// place there (a character outside the Basic Multilingual Plane counts once).
std::string toCp1252(QStringView text);
// The same, appended to `out`.
void appendCp1252(QStringView text, std::string &out);

// One UTF-16 unit in code page 1252 (a half of a surrogate pair gives "?").
char cp1252Byte(char16_t c);

// The bytes of the first `units` UTF-16 units of a stored text (the part
// QString::fromUtf8(utf8).left(units) holds), when those bytes are
// well-formed UTF-8 whose characters decode and encode back unchanged and
// the cut does not fall between the two halves of a pair; nullopt otherwise.
std::optional<std::string_view> utf8Prefix(std::string_view utf8, int units);
// Appends a text that utf8Prefix() passed in code page 1252, as
// appendCp1252() does for the same text as a QString.
void appendCp1252FromUtf8(std::string_view utf8, std::string &out);

} // namespace qm
