#include "people/pg_last_name_index.h"

#include "people/pg_connection.h"
#include "framework/core/sqlite_keyed_file.h"

namespace qm::pg_names {

namespace {

// Pieces of this many characters at most: a longer text is looked up by its
// first three and each name found is checked for the whole text.
constexpr int LongestPiece = 3;

// The statements that make the index, in order (run only when it is
// missing). Names with an empty folded text have no pieces and are not
// counted: the reserved rows of every station would otherwise all count on
// one row of people_last_names and wait for each other.
//
// A piece that many names hold (more than 1,000 and more than one in a
// hundred of all names: most pieces of one or two letters) is marked common
// and its names are not listed: people with it are so dense in the key that
// walking the key finds a page of them at once. Only rarer pieces list their
// names, which keeps the index a small part of the table. A common piece
// stays common.
const char *const CreateStatements[] = {
    "CREATE TABLE people_last_names ("
    " last_name_key bytea NOT NULL,"
    " last_name_fold text COLLATE \"C\" NOT NULL,"
    " people integer NOT NULL,"
    " PRIMARY KEY (last_name_key, last_name_fold))",
    "CREATE TABLE people_last_name_pieces ("
    " piece text COLLATE \"C\" NOT NULL,"
    " last_name_key bytea NOT NULL,"
    " last_name_fold text COLLATE \"C\" NOT NULL,"
    " PRIMARY KEY (piece, last_name_key, last_name_fold))",
    "CREATE TABLE people_last_name_piece_counts ("
    " piece text COLLATE \"C\" PRIMARY KEY,"
    " names integer NOT NULL,"
    " common boolean NOT NULL DEFAULT false)",
    // Every piece of one to three characters of a name, each once.
    "CREATE FUNCTION people_name_pieces(name text) RETURNS SETOF text LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $f$"
    " SELECT DISTINCT substr(name, i, l) FROM generate_series(1, length(name)) AS i, generate_series(1, 3) AS l"
    " WHERE i + l - 1 <= length(name) $f$",
    // Whether a piece is common, for the reads. PL/pgSQL and parallel
    // unsafe on purpose: called with a constant it is evaluated once, before
    // the part of the read it gates, and it keeps the statement from starting
    // parallel workers for a part that will not run.
    "CREATE FUNCTION people_last_name_piece_is_common(piece text) RETURNS boolean LANGUAGE plpgsql STABLE"
    " PARALLEL UNSAFE AS $f$ BEGIN RETURN EXISTS (SELECT 1 FROM people_last_name_piece_counts AS c"
    " WHERE c.common AND c.piece = people_last_name_piece_is_common.piece); END $f$",
    // How many names make a piece common.
    "CREATE FUNCTION people_common_piece_names(all_names double precision) RETURNS integer LANGUAGE sql IMMUTABLE"
    " AS $f$ SELECT greatest(1000, ceil(all_names / 100))::integer $f$",
    // Adds the net change of people per name, in key order (stations that
    // change the same names lock them in the same order, as they lock the
    // pieces' counts); a name new to the table is listed under its rare
    // pieces, a name nobody has any more is taken out.
    "CREATE FUNCTION people_last_names_count(keys bytea[], folds text[], deltas integer[]) RETURNS void"
    " LANGUAGE plpgsql AS $f$"
    " DECLARE new_keys bytea[]; new_folds text[]; old_keys bytea[]; old_folds text[]; BEGIN"
    " WITH d AS (SELECT k, f, sum(n)::integer AS n FROM unnest(keys, folds, deltas) AS u(k, f, n)"
    "            WHERE f <> '' GROUP BY k, f HAVING sum(n) <> 0),"
    "      up AS (INSERT INTO people_last_names AS t (last_name_key, last_name_fold, people)"
    "             SELECT k, f, n FROM d ORDER BY k, f"
    "             ON CONFLICT (last_name_key, last_name_fold) DO UPDATE SET people = t.people + EXCLUDED.people"
    "             RETURNING t.last_name_key, t.last_name_fold, t.people)"
    " SELECT array_agg(up.last_name_key), array_agg(up.last_name_fold) INTO new_keys, new_folds"
    "   FROM up JOIN d ON d.k = up.last_name_key AND d.f = up.last_name_fold WHERE d.n > 0 AND up.people = d.n;"
    " IF new_keys IS NOT NULL THEN"
    "   WITH np AS (SELECT p, k, f FROM unnest(new_keys, new_folds) AS u(k, f)"
    "               CROSS JOIN LATERAL people_name_pieces(f) AS p),"
    "        c AS (INSERT INTO people_last_name_piece_counts AS t (piece, names)"
    "              SELECT p, count(*) FROM np GROUP BY p ORDER BY p"
    "              ON CONFLICT (piece) DO UPDATE SET names = t.names + EXCLUDED.names WHERE NOT t.common"
    "              RETURNING t.piece, t.names)"
    "   INSERT INTO people_last_name_pieces (piece, last_name_key, last_name_fold)"
    "   SELECT np.p, np.k, np.f FROM np JOIN c ON c.piece = np.p ON CONFLICT DO NOTHING;"
    "   WITH promoted AS (UPDATE people_last_name_piece_counts SET common = true"
    "                     WHERE NOT common AND piece IN (SELECT people_name_pieces(f) FROM unnest(new_folds) AS f)"
    "                     AND names > people_common_piece_names((SELECT reltuples FROM pg_class"
    "                                                            WHERE oid = 'people_last_names'::regclass))"
    "                     RETURNING piece)"
    "   DELETE FROM people_last_name_pieces WHERE piece IN (SELECT piece FROM promoted);"
    " END IF;"
    " WITH gone AS (DELETE FROM people_last_names WHERE people <= 0 AND (last_name_key, last_name_fold) IN"
    "               (SELECT k, f FROM unnest(keys, folds) AS u(k, f)) RETURNING last_name_key, last_name_fold)"
    " SELECT array_agg(last_name_key), array_agg(last_name_fold) INTO old_keys, old_folds FROM gone;"
    " IF old_keys IS NOT NULL THEN"
    "   PERFORM 1 FROM people_last_name_piece_counts WHERE NOT common AND piece IN"
    "     (SELECT people_name_pieces(f) FROM unnest(old_folds) AS f) ORDER BY piece FOR UPDATE;"
    "   UPDATE people_last_name_piece_counts AS t SET names = t.names - g.n"
    "     FROM (SELECT p, count(*) AS n FROM unnest(old_folds) AS f CROSS JOIN LATERAL people_name_pieces(f) AS p"
    "           GROUP BY p) AS g WHERE t.piece = g.p AND NOT t.common;"
    "   DELETE FROM people_last_name_piece_counts WHERE NOT common AND names <= 0 AND piece IN"
    "     (SELECT people_name_pieces(f) FROM unnest(old_folds) AS f);"
    "   DELETE FROM people_last_name_pieces AS x USING unnest(old_keys, old_folds) AS u(k, f)"
    "     CROSS JOIN LATERAL people_name_pieces(u.f) AS p"
    "     WHERE x.piece = p AND x.last_name_key = u.k AND x.last_name_fold = u.f;"
    " END IF;"
    " END $f$",
    // The triggers' work, as the owner of the index. Row triggers whose
    // conditions let only rows whose name counts call it: a station's
    // reserved row (no name yet) or a change that keeps the name costs the
    // server no call at all.
    "CREATE FUNCTION people_last_names_step() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER"
    " SET search_path FROM CURRENT AS $f$ BEGIN"
    " IF TG_OP = 'INSERT' THEN"
    "   PERFORM people_last_names_count(ARRAY[NEW.last_name_key], ARRAY[NEW.last_name_fold], ARRAY[1]);"
    " ELSIF TG_OP = 'DELETE' THEN"
    "   PERFORM people_last_names_count(ARRAY[OLD.last_name_key], ARRAY[OLD.last_name_fold], ARRAY[-1]);"
    " ELSIF TG_OP = 'UPDATE' THEN"
    "   PERFORM people_last_names_count(ARRAY[NEW.last_name_key, OLD.last_name_key],"
    "                                   ARRAY[NEW.last_name_fold, OLD.last_name_fold], ARRAY[1, -1]);"
    " ELSE"
    "   TRUNCATE people_last_name_pieces, people_last_name_piece_counts, people_last_names;"
    " END IF;"
    " RETURN NULL; END $f$",
    // Counts and cuts every name of the table at once.
    "CREATE FUNCTION people_last_names_rebuild() RETURNS void LANGUAGE plpgsql SECURITY DEFINER"
    " SET search_path FROM CURRENT AS $f$ DECLARE all_names bigint; BEGIN"
    " TRUNCATE people_last_name_pieces, people_last_name_piece_counts, people_last_names;"
    " INSERT INTO people_last_names SELECT last_name_key, last_name_fold, count(*) FROM people"
    "   WHERE last_name_fold <> '' GROUP BY 1, 2;"
    " GET DIAGNOSTICS all_names = ROW_COUNT;"
    // Every piece of every name, cut once: counted, then listed unless common.
    " WITH x AS MATERIALIZED (SELECT p, last_name_key AS k, last_name_fold AS f FROM people_last_names"
    "                         CROSS JOIN LATERAL people_name_pieces(last_name_fold) AS p),"
    "      c AS (INSERT INTO people_last_name_piece_counts SELECT p, count(*),"
    "            count(*) > people_common_piece_names(all_names) FROM x GROUP BY p RETURNING piece, common)"
    " INSERT INTO people_last_name_pieces SELECT x.p, x.k, x.f FROM x JOIN c ON c.piece = x.p"
    "   WHERE NOT c.common ORDER BY 1, 2, 3;"
    " END $f$",
    // A bulk load holds them back (holdBack()).
    "CREATE TRIGGER people_last_names_insert AFTER INSERT ON people FOR EACH ROW"
    " WHEN (NEW.last_name_fold <> '' AND current_setting('quillmere.hold_back_names', true) IS DISTINCT FROM 'on')"
    " EXECUTE FUNCTION people_last_names_step()",
    "CREATE TRIGGER people_last_names_update AFTER UPDATE OF last_name_key, last_name_fold ON people FOR EACH ROW"
    " WHEN ((OLD.last_name_key, OLD.last_name_fold) IS DISTINCT FROM (NEW.last_name_key, NEW.last_name_fold)"
    " AND current_setting('quillmere.hold_back_names', true) IS DISTINCT FROM 'on')"
    " EXECUTE FUNCTION people_last_names_step()",
    "CREATE TRIGGER people_last_names_delete AFTER DELETE ON people FOR EACH ROW"
    " WHEN (OLD.last_name_fold <> '' AND current_setting('quillmere.hold_back_names', true) IS DISTINCT FROM 'on')"
    " EXECUTE FUNCTION people_last_names_step()",
    "CREATE TRIGGER people_last_names_truncate AFTER TRUNCATE ON people FOR EACH STATEMENT"
    " EXECUTE FUNCTION people_last_names_step()",
    "SELECT people_last_names_rebuild()",
};

QString firstCharacters(const QString &text, int n)
{
    const QList<uint> points = text.toUcs4();
    if (points.size() <= n)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), n);
}

QByteArray placeholder(std::vector<pg::Param> &params, pg::Param p)
{
    params.push_back(std::move(p));
    return "$" + QByteArray::number(qulonglong(params.size()));
}

} // namespace

bool create(pg::Connection &db)
{
    pg::Result r = db.exec("SELECT to_regclass('people_last_name_pieces') IS NOT NULL");
    if (!r.ok())
        return false;
    if (r.bytes(0, 0) == "t")
        return true;
    if (!db.exec("SAVEPOINT last_name_index").ok())
        return false;
    for (const char *statement : CreateStatements) {
        r = db.exec(statement);
        if (!r.ok())
            break;
    }
    db.exec(r.ok() ? "RELEASE SAVEPOINT last_name_index" : "ROLLBACK TO SAVEPOINT last_name_index");
    return r.ok();
}

bool isUsable(pg::Connection &db)
{
    // has_table_privilege() fails on a table that is not there: asked only
    // when all are.
    pg::Result r = db.exec(
        "SELECT CASE WHEN to_regclass('people_last_name_pieces') IS NULL OR to_regclass('people_last_names') IS NULL"
        " OR to_regclass('people_last_name_piece_counts') IS NULL"
        " OR to_regprocedure('people_last_name_piece_is_common(text)') IS NULL THEN false"
        " ELSE has_table_privilege('people_last_name_pieces', 'SELECT')"
        " AND has_table_privilege('people_last_names', 'SELECT')"
        " AND has_table_privilege('people_last_name_piece_counts', 'SELECT') END");
    return r.ok() && r.bytes(0, 0) == "t";
}

void holdBack(pg::Connection &db)
{
    db.exec("SET LOCAL quillmere.hold_back_names = on");
}

bool rebuild(pg::Connection &db, QString *error)
{
    pg::Result r = db.exec("SELECT to_regprocedure('people_last_names_rebuild()') IS NOT NULL");
    if (r.ok() && r.bytes(0, 0) == "t")
        r = db.exec("SELECT people_last_names_rebuild()");
    if (r.ok())
        r = db.exec("SET LOCAL quillmere.hold_back_names = off");
    if (!r.ok())
        *error = r.errorText();
    return r.ok();
}

std::optional<Search> searchFor(const std::vector<PeopleCondition> &conditions)
{
    for (const PeopleCondition &c : conditions) {
        if (c.field != PeopleField::LastName || c.op != PeopleCondition::Op::Contains)
            continue;
        const QString text = foldText(c.value.toString());
        if (text.isEmpty())
            continue;   // every name contains it
        return Search{firstCharacters(text, LongestPiece), text};
    }
    return std::nullopt;
}

QByteArray isCommon(const Search &search, std::vector<pg::Param> &params)
{
    return "people_last_name_piece_is_common(" + placeholder(params, search.piece) + "::text)";
}

QByteArray namesQuery(const Search &search, std::vector<pg::Param> &params, const QByteArray &bound, bool strict,
                      bool backward, int limit)
{
    QByteArray sql = "SELECT DISTINCT last_name_key FROM people_last_name_pieces WHERE piece = " + placeholder(params, search.piece);
    if (!search.pieceIsText())
        sql += " AND strpos(last_name_fold, " + placeholder(params, search.text) + ") > 0";
    if (!bound.isEmpty())
        sql += " AND last_name_key " + QByteArray(backward ? (strict ? "<" : "<=") : (strict ? ">" : ">=")) + " " + bound;
    return sql + " ORDER BY last_name_key" + (backward ? " DESC" : "") + " LIMIT " + QByteArray::number(limit);
}

std::int64_t countPeople(pg::Connection &db, const Search &search, std::int64_t limit)
{
    // Every name counts at least one person: more than `limit` names are
    // more than `limit` people, and looking further would cost for nothing.
    std::vector<pg::Param> params;
    QByteArray sql = "WITH g AS (SELECT last_name_key, last_name_fold FROM people_last_name_pieces WHERE piece = "
                   + placeholder(params, search.piece);
    if (!search.pieceIsText())
        sql += " AND strpos(last_name_fold, " + placeholder(params, search.text) + ") > 0";
    const QByteArray most = QByteArray::number(qlonglong(limit));
    sql += " LIMIT " + most + " + 1) SELECT CASE WHEN " + isCommon(search, params) + " OR (SELECT count(*) FROM g) > "
         + most + " THEN " + most
         + " + 1 ELSE (SELECT coalesce(sum(n.people), 0) FROM g JOIN people_last_names AS n"
           " USING (last_name_key, last_name_fold)) END";
    pg::Result r = db.exec(sql.constData(), params);
    if (!r.ok())
        return -1;
    return r.integer(0, 0);
}

} // namespace qm::pg_names
