#include "bench/people/people_generator.h"

#include "people/people_loader.h"
#include "people/people_store.h"
#include "people/people_text_index.h"
#include "framework/core/file_manager.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <deque>
#include <future>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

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

// --- the realistic vocabulary ---------------------------------------------

// The most common last names come first, in about the order of how common
// they are; rarer ones are built from syllables.
const char *const CommonLastNames[] = {
    "Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis", "Rodriguez", "Martinez",
    "Müller", "Hernandez", "Lopez", "Gonzalez", "Wilson", "Anderson", "Schmidt", "Thomas", "Taylor", "Moore",
    "Jackson", "Martin", "Lee", "Perez", "Thompson", "White", "Harris", "Sanchez", "Clark", "Ramirez",
    "Lewis", "Robinson", "Walker", "Young", "Allen", "King", "Wright", "Scott", "Torres", "Nguyen",
    "Hill", "Flores", "Green", "Adams", "Nelson", "Baker", "Hall", "Rivera", "Campbell", "Mitchell",
    "Carter", "Roberts", "Schneider", "Fischer", "Weber", "Meyer", "Wagner", "Becker", "Schulz", "Hoffmann",
    "Dubois", "Lefèvre", "Mercier", "Girard", "Bonnet", "Lambert", "Fontaine", "Rousseau", "Vincent", "Émile",
    "Ångström", "Öberg", "Søndergaard", "Ødegaard", "Lindqvist", "Björk", "Åberg", "Nyström", "Sjöberg", "Holm",
    "Núñez", "Peña", "Ibáñez", "Muñoz", "Gómez", "Díaz", "Fernández", "Jiménez", "Álvarez", "Ortíz",
    "Weiß", "Groß", "Strauß", "O'Brien", "O'Neill", "McDonald", "MacLeod", "van der Berg", "de la Cruz",
    "du Pont", "van Dijk"};

// Syllables that start or continue a built name, and the endings that close
// one. Only letters of Latin-1, which every code page of the export holds.
const char *const Syllables[] = {
    "an", "ber", "bran", "car", "dal", "del", "den", "dor", "el", "fen", "gar", "gil", "hal", "har",
    "ken", "kin", "lan", "ler", "lin", "mar", "mer", "mon", "nor", "ol", "or", "pen", "ral", "ren",
    "ric", "ros", "sal", "sen", "ster", "tal", "ton", "ul", "ver", "wick", "win", "zel", "bo", "ka",
    "li", "ma", "ni", "ru", "se", "ta", "vi", "zo"};
const char *const LastEndings[] = {
    "son", "sen", "man", "berg", "field", "ley", "ton", "ford", "wood", "er", "ez", "ski", "ova", "ini",
    "ard", "ham", "by", "stad", "holm", "quist", "escu", "eau", "ault", "stein", "hart", "mann", "well",
    "oglu", "ides", "ak"};
const char *const Prefixes[] = {"van ", "de ", "O'", "Mac", "von der ", "de la ", "di ", "St. "};
const char *const FemaleEndings[] = {"a", "ia", "ina", "elle", "ette", "ine", "een", "ie", "anna", "ilde"};
const char *const MaleEndings[] = {"o", "an", "er", "in", "us", "ard", "old", "ric", "mund", "win"};

// Vowels that an accented name may carry instead of the plain one.
struct Accent {
    char plain;
    const char *accented[3];
};
const Accent Accents[] = {{'a', {"á", "å", "ä"}}, {'e', {"é", "è", "ë"}}, {'o', {"ö", "ø", "ó"}},
                          {'u', {"ü", "ú", "ü"}}, {'i', {"í", "ï", "î"}}, {'n', {"ñ", "ñ", "ñ"}}};

// Possible ranks of built names: enough that even 10,000,000 people keep
// finding new ones.
constexpr double LastNameSpan = 16'777'216.0;
constexpr double FirstNameSpan = 20'000.0;

// A rank from 0 to span - 1 with a Zipf-like spread: log-uniform over
// [offset, offset + span), so rank k comes up about in proportion to
// 1 / (k + offset). The offset keeps the first ranks from taking a large
// share of everybody (the most common last name is some 0.7 % of people).
std::uint64_t zipfRank(std::uint64_t r, double offset, double span)
{
    const double u = double(r >> 11) * 0x1.0p-53;
    const double x = offset * std::exp(u * std::log((offset + span) / offset));
    return std::min(std::uint64_t(x - offset), std::uint64_t(span) - 1);
}

// The digits of `number` in the base of the syllable list, each a
// syllable (shuffled by its place, so that neighbouring numbers do not
// look alike), the first capitalised: every number its own name.
std::string syllables(std::uint64_t number)
{
    constexpr std::uint64_t Base = std::size(Syllables);
    std::string name;
    unsigned place = 0;
    do {
        name += Syllables[(number % Base * 17 + place * 7) % Base];
        number /= Base;
        ++place;
    } while (number > 0);
    name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

// Puts an accent on one vowel (or n) of `name`, if it has one.
std::string accented(std::string name, std::uint64_t h)
{
    for (std::size_t i = 1; i < name.size(); ++i) {
        for (const Accent &a : Accents) {
            if (name[i] == a.plain && (h & 1)) {
                return name.substr(0, i) + a.accented[(h >> 1) % 3] + name.substr(i + 1);
            }
        }
        h = (h >> 1) | (h << 63);
    }
    return name;
}

std::string builtLastName(std::uint64_t rank)
{
    const std::uint64_t h = mix(rank ^ 0x5EED0F1A57ull);
    std::string name = syllables(rank) + pick(LastEndings, h >> 40);
    const unsigned roll = unsigned(h & 0xff);
    if (roll < 16)
        name = accented(std::move(name), mix(h));
    if (roll >= 16 && roll < 24)
        name = pick(Prefixes, h >> 20) + name;
    if (roll >= 24 && roll < 32)
        name += "-" + builtLastName(mix(rank) % std::uint64_t(LastNameSpan));
    return name;
}

QString lastName(std::uint64_t r)
{
    const std::uint64_t rank = zipfRank(r, 10.0, LastNameSpan);
    const std::size_t common = std::size(CommonLastNames);
    QString name = rank < common ? QString::fromUtf8(CommonLastNames[rank]) : QString::fromUtf8(builtLastName(rank));
    name.truncate(PeopleWidth::LastName);
    // A few are typed in capitals or in small letters.
    const unsigned caseRoll = unsigned(r & 0x1ff);
    if (caseRoll == 0)
        name = name.toUpper();
    else if (caseRoll == 1)
        name = name.toLower();
    return name;
}

QString firstName(std::uint64_t r, bool female)
{
    const std::uint64_t rank = zipfRank(r, 3.0, FirstNameSpan);
    const auto &common = female ? FemaleNames : MaleNames;
    if (rank < std::size(common))
        return QString::fromUtf8(common[rank]);
    const std::uint64_t h = mix(rank * 2 + (female ? 1 : 0));
    std::string name = syllables(rank) + (female ? pick(FemaleEndings, h >> 40) : pick(MaleEndings, h >> 40));
    if ((h & 0x1f) == 0)
        name = accented(std::move(name), mix(h));
    QString text = QString::fromUtf8(name);
    text.truncate(PeopleWidth::FirstName);
    return text;
}

PeopleRecord realisticPerson(std::int64_t index, std::uint64_t seed)
{
    const std::uint64_t r = mix(seed * 0x100000001B3ull ^ std::uint64_t(index));
    const std::uint64_t r2 = mix(r);
    const std::uint64_t r3 = mix(r2);
    PeopleRecord p;
    p.id = static_cast<std::int32_t>(index + 1);
    const unsigned genderRoll = unsigned(r % 1000);
    bool female = genderRoll < 490;
    if (genderRoll < 490)
        p.gender = QStringLiteral("F");
    else if (genderRoll < 980)
        p.gender = QStringLiteral("M");
    else {
        p.gender = QString::fromUtf8(pick(OtherGenders, r >> 12)).trimmed();
        female = (r >> 20) & 1;
    }
    p.firstName = firstName(r3, female);
    p.lastName = lastName(r2);
    return p;
}

// --- the small vocabulary ---------------------------------------------------

PeopleRecord smallVocabularyPerson(std::int64_t index, std::uint64_t seed)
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

} // namespace

PeopleRecord generatedPerson(std::int64_t index, std::uint64_t seed, Vocabulary vocabulary)
{
    return vocabulary == Vocabulary::Small ? smallVocabularyPerson(index, seed) : realisticPerson(index, seed);
}

namespace {

// People made ahead of the writer, with their last-name keys.
struct Batch {
    std::vector<PeopleRecord> people;
    std::vector<QVariant> keys;
};

constexpr std::int64_t BatchSize = 8192;

Batch makeBatch(std::int64_t first, std::int64_t count, std::uint64_t seed, Vocabulary vocabulary)
{
    Batch batch;
    batch.people.reserve(std::size_t(count));
    batch.keys.reserve(std::size_t(count));
    for (std::int64_t i = first; i < first + count; ++i) {
        batch.people.push_back(generatedPerson(i, seed, vocabulary));
        batch.keys.push_back(people_store::keyValue(batch.people.back().lastName));
    }
    return batch;
}

// Appends through the loader, which keeps every key in step row by row.
QString appendPeople(const QString &path, std::int64_t count, std::uint64_t seed, Vocabulary vocabulary)
{
    PeopleLoader loader(path);
    if (!loader.isOpen())
        return loader.errorText();
    const std::int64_t first = loader.lastId();
    for (std::int64_t i = 0; i < count; ++i) {
        PeopleRecord p = generatedPerson(first + i, seed, vocabulary);
        if (!loader.add(p))
            return loader.errorText();
    }
    if (!loader.finish())
        return loader.errorText();
    return {};
}

// Fills a file made here and now, which no one else has open: the file is
// made by the people file's own schema, then its key indexes are set aside
// (their statements kept as the schema wrote them) and the index for
// "contains" held back, the rows go in in one transaction without a journal,
// the people and their collation keys being made on other threads ahead of
// the writer, and at the end every index is built at once from the stored
// rows (sorted, on several threads) and the file goes back to write-ahead
// logging. The file is made under another name and takes its own when it is
// complete, so that a failed or killed run never leaves a half-made file
// where a benchmark would take it for a finished one.
QString fillNewFile(const QString &path, std::int64_t count, std::uint64_t seed, Vocabulary vocabulary,
                    const GenerateProgress &progress)
{
    const auto done = [&](const QString &step) {
        if (progress)
            progress(step);
    };
    const QString making = path + QStringLiteral(".making");
    const auto removeMaking = [&] {
        for (const char *suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(making + QLatin1String(suffix));
    };
    removeMaking();
    FileManager file(people_store::settings(making));
    if (!file.open()) {
        removeMaking();
        return QStringLiteral("the people file could not be made");
    }
    SqliteConnection &db = file.connection();
    auto failure = [&](const QString &what, bool fromSqlite = true) {
        const QString text = fromSqlite ? what + QStringLiteral(": ") + db.errorText() : what;
        file.close();
        removeMaking();
        return text;
    };
    const int threads = std::clamp(QThread::idealThreadCount() - 1, 1, 8);
    const QByteArray settings[] = {
        "PRAGMA journal_mode=OFF", "PRAGMA synchronous=OFF", "PRAGMA cache_size=-262144",
        "PRAGMA threads=" + QByteArray::number(threads)};
    for (const QByteArray &sql : settings) {
        if (db.exec(sql.constData()) != SQLITE_OK)
            return failure(QString::fromLatin1(sql));
    }
    std::vector<std::pair<QByteArray, QByteArray>> indexes;   // name, statement
    {
        SqlStatement list = db.prepare("SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = ?"
                                       " AND sql IS NOT NULL ORDER BY rowid");
        list.bind(1, QString::fromLatin1(people_store::Table));
        while (list.step() == SQLITE_ROW)
            indexes.emplace_back(list.columnBlob(0), list.columnBlob(1));
    }
    for (const auto &index : indexes) {
        const QByteArray drop = "DROP INDEX \"" + index.first + '"';
        if (db.exec(drop.constData()) != SQLITE_OK)
            return failure(QStringLiteral("setting the keys aside"));
    }
    if (people_text::holdBack(db) != SQLITE_OK)
        return failure(QStringLiteral("holding the index for \"contains\" back"));
    if (db.exec("BEGIN") != SQLITE_OK)
        return failure(QStringLiteral("BEGIN"));
    {
        SqlStatement insert = db.prepare(people_store::InsertSql);
        if (!insert.isValid())
            return failure(QStringLiteral("the insert"));
        std::deque<std::future<Batch>> ahead;
        std::int64_t next = 0;
        auto plan = [&] {
            while (next < count && ahead.size() < std::size_t(2 * threads)) {
                const std::int64_t n = std::min(BatchSize, count - next);
                ahead.push_back(std::async(std::launch::async, makeBatch, next, n, seed, vocabulary));
                next += n;
            }
        };
        plan();
        while (!ahead.empty()) {
            Batch batch = ahead.front().get();
            ahead.pop_front();
            plan();
            for (std::size_t i = 0; i < batch.people.size(); ++i) {
                const QString tooWide = peopleWidthProblem(batch.people[i]);
                if (!tooWide.isEmpty())
                    return failure(tooWide, false);
                people_store::bindRecord(insert, 1, batch.people[i], batch.keys[i]);
                const int rc = insert.step();
                insert.reset();
                if (rc != SQLITE_DONE)
                    return failure(QStringLiteral("storing person %1").arg(batch.people[i].id));
            }
        }
    }
    done(QStringLiteral("%1 people stored").arg(count));
    for (const auto &index : indexes) {
        if (db.exec(index.second.constData()) != SQLITE_OK)
            return failure(QStringLiteral("building %1").arg(QString::fromUtf8(index.first)));
        done(QStringLiteral("index %1 built").arg(QString::fromUtf8(index.first)));
    }
    if (db.exec("COMMIT") != SQLITE_OK)
        return failure(QStringLiteral("COMMIT"));
    if (people_text::catchUp(db) != SQLITE_OK)
        return failure(QStringLiteral("building the index for \"contains\""));
    if (db.exec("PRAGMA journal_mode=WAL") != SQLITE_OK)
        return failure(QStringLiteral("PRAGMA journal_mode=WAL"));
    done(QStringLiteral("index for \"contains\" built"));
    file.close();
    QFile::remove(path);   // nothing or an empty file
    if (!QFile::rename(making, path)) {
        removeMaking();
        return QStringLiteral("the people file could not be given its name %1").arg(path);
    }
    return {};
}

} // namespace

QString generatePeople(const QString &path, std::int64_t count, std::uint64_t seed, Vocabulary vocabulary,
                       const GenerateProgress &progress)
{
    const QFileInfo info(path);
    if (!info.exists() || info.size() == 0)
        return fillNewFile(path, count, seed, vocabulary, progress);
    return appendPeople(path, count, seed, vocabulary);
}

} // namespace qm::bench
