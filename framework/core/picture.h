#pragma once
// Display pictures: "@S10", "@s30", "n4", "@N20", "pPage <<<#p", "@D...".

#include <QString>
#include <QVariant>
#include <optional>

namespace qm {

class Picture {
public:
    // Parses a picture; an invalid picture gives isValid() == false and a
    // reason, never a crash.
    explicit Picture(const QString &text);

    bool isValid() const;
    QString error() const;
    QString text() const;

    enum class Kind { Invalid, String, Numeric, Pattern, Date };
    Kind kind() const;
    // Number of display positions.
    int width() const;

    // Formats a value: texts for string pictures, numbers for numeric and
    // pattern pictures, standard dates for date pictures.
    QString format(const QVariant &value) const;
    // Reads a displayed text back: a number, a text, or a standard date.
    // Empty optional when the text does not fit the picture.
    std::optional<QVariant> deformat(const QString &text) const;

private:
    struct Parsed;
    std::shared_ptr<const Parsed> m_parsed;
};

// Shorthands.
QString formatPicture(const QVariant &value, const QString &picture);
QVariant deformatPicture(const QString &text, const QString &picture);

// Standard dates: a day count with 1 January 1900 = 36163 (so 28 December 1800 = 1).
std::int32_t standardDate(int year, int month, int day);
bool fromStandardDate(std::int32_t date, int *year, int *month, int *day);

} // namespace qm
