#include "bench/people/people_generator.h"

#include "people/people_loader.h"

#include <array>
#include <iterator>

namespace qm::bench {

namespace {

const char *const FemaleNames[] = {
    "Mary", "Patricia", "Jennifer", "Linda", "Elizabeth", "Barbara", "Susan", "Jessica", "Sarah", "Karen",
    "Nancy", "Lisa", "Margaret", "Betty", "Sandra", "Ashley", "Dorothy", "Kimberly", "Emily", "Donna",
    "Michelle", "Carol", "Amanda", "Melissa", "Deborah", "Stephanie", "Rebecca", "Laura", "Sharon", "Cynthia",
    "Anna", "Maria", "Sophie", "Chloé", "Zoë", "Hélène", "Inès", "Ingrid", "Astrid", "Greta",
    "Marta", "Lucía", "Agnès", "Brigitte", "Ines", "Julia", "Lena", "Mia", "Noémie", "Åsa"};
const char *const MaleNames[] = {
    "James", "Robert", "John", "Michael", "David", "William", "Richard", "Joseph", "Thomas", "Charles",
    "Christopher", "Daniel", "Matthew", "Anthony", "Mark", "Donald", "Steven", "Paul", "Andrew", "Joshua",
    "Kenneth", "Kevin", "Brian", "George", "Timothy", "Ronald", "Edward", "Jason", "Jeffrey", "Ryan",
    "Émile", "José", "François", "Jürgen", "Søren", "Björn", "André", "Jérôme", "Raphaël", "Joël",
    "Hans", "Pierre", "Luis", "Marco", "Stefan", "Lars", "Olaf", "Pedro", "Tomás", "Ángel"};
const char *const LastNames[] = {
    "Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis", "Rodriguez", "Martinez",
    "Hernandez", "Lopez", "Gonzalez", "Wilson", "Anderson", "Thomas", "Taylor", "Moore", "Jackson", "Martin",
    "Lee", "Perez", "Thompson", "White", "Harris", "Sanchez", "Clark", "Ramirez", "Lewis", "Robinson",
    "Walker", "Young", "Allen", "King", "Wright", "Scott", "Torres", "Nguyen", "Hill", "Flores",
    "Green", "Adams", "Nelson", "Baker", "Hall", "Rivera", "Campbell", "Mitchell", "Carter", "Roberts",
    "Müller", "Schmidt", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker", "Schulz", "Hoffmann",
    "Dubois", "Lefèvre", "Mercier", "Émile", "Girard", "Bonnet", "Lambert", "Fontaine", "Rousseau", "Vincent",
    "Ångström", "Öberg", "Søndergaard", "Ødegaard", "Lindqvist", "Björk", "Åberg", "Nyström", "Sjöberg", "Holm",
    "Núñez", "Peña", "Ibáñez", "Muñoz", "Gómez", "Díaz", "Fernández", "Jiménez", "Álvarez", "Ortíz",
    "Çelik", "Öztürk", "Şahin", "Weiß", "Groß", "Strauß", "O'Brien", "O'Neill", "McDonald", "MacLeod",
    "van der Berg", "Van Der Berg", "de la Cruz", "De La Cruz", "du Pont", "Du Pont", "van Dijk", "Van Dijk",
    "SMITH", "smith", "MILLER", "émile", "ÉMILE", "mcdonald", "Mcdonald", "JONES", "lee", "LEE"};
const char *const OtherGenders[] = {"X", "U", " ", "m", "f"};

// splitmix64: a good spread from a counter, so that any person can be made
// on its own without the ones before it.
std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

template <std::size_t N>
const char *pick(const char *const (&names)[N], std::uint64_t r)
{
    return names[r % N];
}

} // namespace

PeopleRecord generatedPerson(std::int64_t index, std::uint64_t seed)
{
    const std::uint64_t r = mix(seed * 0x100000001B3ull ^ std::uint64_t(index));
    const std::uint64_t r2 = mix(r);
    PeopleRecord p;
    p.id = static_cast<std::int32_t>(index + 1);
    const unsigned genderRoll = unsigned(r % 100);
    if (genderRoll < 48) {
        p.gender = QStringLiteral("F");
        p.firstName = QString::fromUtf8(pick(FemaleNames, r >> 8));
    } else if (genderRoll < 96) {
        p.gender = QStringLiteral("M");
        p.firstName = QString::fromUtf8(pick(MaleNames, r >> 8));
    } else {
        p.gender = QString::fromUtf8(pick(OtherGenders, r >> 8)).trimmed();
        p.firstName = QString::fromUtf8((r >> 20) & 1 ? pick(FemaleNames, r >> 24) : pick(MaleNames, r >> 24));
    }
    // Common names come up far more often than rare ones.
    const std::size_t count = std::size(LastNames);
    const std::size_t common = 30;
    const std::size_t at = (r2 % 4 == 0) ? (r2 >> 8) % count : (r2 >> 8) % common;
    p.lastName = QString::fromUtf8(LastNames[at]);
    return p;
}

QString generatePeople(const QString &path, std::int64_t count, std::uint64_t seed)
{
    PeopleLoader loader(path);
    if (!loader.isOpen())
        return loader.errorText();
    const std::int64_t first = loader.lastId();
    for (std::int64_t i = 0; i < count; ++i) {
        PeopleRecord p = generatedPerson(first + i, seed);
        if (!loader.add(p))
            return loader.errorText();
    }
    if (!loader.finish())
        return loader.errorText();
    return {};
}

} // namespace qm::bench
