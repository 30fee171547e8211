#include "records/history_schema.h"

#include "records/pathology.h"
#include "records/report_sql.h"

namespace korvela {

namespace {

// The time of a change as the history writes it: UTC to the millisecond, the same text on both
// engines.
constexpr char16_t kFileNow[] = u"strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";

struct Change
{
    const char16_t* event;  // INSERT, UPDATE, DELETE
    const char16_t* action; // the history's own word for it
    const char16_t* name;   // of the trigger (and on the server its function)
    bool before;            // the change has a version before it
    bool after;             // and one after it
};

constexpr Change kChanges[] = {
    {u"INSERT", u"新建", u"inserted", false, true},
    {u"UPDATE", u"修改", u"updated", true, true},
    {u"DELETE", u"删除", u"deleted", true, false},
};

// A table whose every change the history keeps: the reports (A) and, from version 2, the
// pathology results. Each has a history table of its own, chained on its own.
struct Tracked
{
    const char16_t* table;   // as the file names it; the server folds it to lower case
    const char16_t* history; // its history table, also the name of the chain
    const char16_t* rowId;   // the row's own id column
    const char16_t* idColumn; // the history's column holding that id
    const char16_t* number;  // the column holding the screening number
    const char16_t* trigger; // the file's triggers' name before the change's (A_history_inserted)
    const char16_t* function; // the server's trigger functions' name before the change's
    QString (*values)(const ReportSql& sql, const QString& row);
};

QString reportValues(const ReportSql& sql, const QString& row) { return sql.valuesJson(row); }

QString pathologyValues(const ReportSql& sql, const QString& row) { return PathologySql(sql.dialect()).valuesJson(row); }

constexpr Tracked kReports{u"A", u"report_history", u"rowid", u"report_id", u"A3", u"A_history_", u"korvela_a_", reportValues};
constexpr Tracked kPathology{u"pathology", u"pathology_history", u"id", u"result_id", u"number", u"pathology_history_",
                             u"korvela_pathology_", pathologyValues};

QString text(const char16_t* s) { return QString::fromUtf16(s); }

// A history table: per change its order in the chain, action, time, who, where, the changed row's
// id and screening number, the versions before and after, the change a save brought back and the
// chain's hash.
QString historyTable(const Tracked& tracked, const QString& id, const QString& integer)
{
    return QStringLiteral(
               "CREATE TABLE %3 (\n"
               "    seq %1,\n"
               "    action text NOT NULL,\n"
               "    at text NOT NULL,\n"
               "    who text NOT NULL,\n"
               "    host text NOT NULL,\n"
               "    %4 %2 NOT NULL,\n"
               "    number text,\n"
               "    before text,\n"
               "    after text,\n"
               "    restores %2,\n"
               "    hash text NOT NULL\n"
               ")")
        .arg(id, integer, text(tracked.history), text(tracked.idColumn));
}

// The tables of both engines; `id` is the chain's own column of order.
QString tables(const QString& id, const QString& integer)
{
    return historyTable(kReports, id, integer) + QStringLiteral(
               ";\n"
               "CREATE TABLE access_log (\n"
               "    seq %1,\n"
               "    at text,\n"
               "    who text,\n"
               "    host text,\n"
               "    event text NOT NULL,\n"
               "    report_id %2,\n"
               "    number text,\n"
               "    detail text,\n"
               "    hash text\n"
               ");\n"
               "CREATE TABLE korvela_chain (name text PRIMARY KEY, seq %2 NOT NULL, hash text)")
        .arg(id, integer);
}

// The two tables, the chains' heads and the indexes, for the engine of `sql`.
std::vector<QString> tablesAndIndexes(const ReportSql& sql, const QString& id, const QString& integer)
{
    std::vector<QString> statements;
    for (const QString& s : tables(id, integer).split(QStringLiteral(";\n")))
        statements.push_back(s);
    statements.push_back(QStringLiteral(
        "INSERT INTO korvela_chain (name, seq, hash) VALUES ('report_history', 0, NULL), ('access_log', 0, NULL)"));
    // A report's versions, a number's changes (trimmed, Latin case folded as the save compares
    // it), a person's changes, and a period, each newest first from its index.
    const QString number = sql.numberKey(QStringLiteral("number"));
    statements.push_back(QStringLiteral("CREATE INDEX report_history_report ON report_history (report_id, seq)"));
    statements.push_back(QStringLiteral("CREATE INDEX report_history_number ON report_history (%1, seq)").arg(number));
    statements.push_back(QStringLiteral("CREATE INDEX report_history_who ON report_history (who, seq)"));
    statements.push_back(QStringLiteral("CREATE INDEX report_history_at ON report_history (at)"));
    statements.push_back(QStringLiteral("CREATE INDEX access_log_number ON access_log (%1, seq)").arg(number));
    statements.push_back(QStringLiteral("CREATE INDEX access_log_who ON access_log (who, seq)"));
    return statements;
}

// Each change of a tracked table's row adds one history row in the change's own statement, chained
// to the row before it; the chain's head moves with it.
std::vector<QString> fileTriggers(const Tracked& tracked, const ReportSql& sql)
{
    std::vector<QString> statements;
    for (const Change& change : kChanges) {
        const QString row = change.after ? QStringLiteral("NEW") : QStringLiteral("OLD");
        statements.push_back(
            QStringLiteral(
                "CREATE TRIGGER %8%1 AFTER %2 ON %9 BEGIN\n"
                "INSERT INTO %10 (seq, action, at, who, host, %11, number, before, after, restores, hash)\n"
                "SELECT seq, action, at, who, host, row_id, number, before, after, restores,\n"
                "       korvela_digest(prev, seq, action, at, who, host, row_id, number, before, after, restores)\n"
                "FROM (SELECT c.seq + 1 AS seq, c.hash AS prev, korvela_action('%3') AS action, %4 AS at,\n"
                "             korvela_who() AS who, korvela_host() AS host, %5.%12 AS row_id, %5.%13 AS number,\n"
                "             %6 AS before, %7 AS after, korvela_restores() AS restores\n"
                "      FROM korvela_chain c WHERE c.name = '%10');\n"
                "UPDATE korvela_chain SET (seq, hash) = (SELECT seq, hash FROM %10 ORDER BY seq DESC LIMIT 1)\n"
                "    WHERE name = '%10';\n"
                "END")
                .arg(text(change.name), text(change.event), text(change.action), text(kFileNow), row,
                     change.before ? tracked.values(sql, QStringLiteral("OLD")) : QStringLiteral("NULL"),
                     change.after ? tracked.values(sql, QStringLiteral("NEW")) : QStringLiteral("NULL"),
                     text(tracked.trigger), text(tracked.table))
                .arg(text(tracked.history), text(tracked.idColumn), text(tracked.rowId), text(tracked.number)));
    }
    return statements;
}

// Version 2: the pathology results, matched to the examinations by screening number, and their
// own history. `integer`/`id` as for the history tables; `who` and `now` the engine's defaults.
std::vector<QString> pathologyTables(const ReportSql& sql, const QString& id, const QString& integer,
                                     const QString& who, const QString& now, const QString& dateShape)
{
    const auto list = [](const QStringList& texts) -> QString { return u"'" + texts.join(u"', '") + u"'"; };
    return {
        QStringLiteral("CREATE TABLE pathology (\n"
                       "    id %1,\n"
                       "    number text NOT NULL,\n"
                       "    procedure_date text NOT NULL CHECK (%2),\n"
                       "    procedure text NOT NULL CHECK (procedure IN (%3)),\n"
                       "    result text NOT NULL CHECK (result IN (%4)),\n"
                       "    side text NOT NULL CHECK (side IN (%5)),\n"
                       "    note text NOT NULL DEFAULT '',\n"
                       "    entered_by text NOT NULL DEFAULT %6,\n"
                       "    entered_at text NOT NULL DEFAULT %7\n"
                       ")")
            .arg(id, dateShape, list(pathologyProcedures()), list(pathologyResults()), list(pathologySides()), who, now),
        // A result equal in every field is there once; a number's results are read from the same index.
        QStringLiteral("CREATE UNIQUE INDEX pathology_same ON pathology (%1, procedure_date, procedure, result, side, note)")
            .arg(sql.numberKey(QStringLiteral("number"))),
        historyTable(kPathology, QStringLiteral("%1 PRIMARY KEY").arg(integer), integer),
        QStringLiteral("INSERT INTO korvela_chain (name, seq, hash) VALUES ('pathology_history', 0, NULL)"),
        QStringLiteral("CREATE INDEX pathology_history_result ON pathology_history (result_id, seq)"),
        QStringLiteral("CREATE INDEX pathology_history_number ON pathology_history (%1, seq)")
            .arg(sql.numberKey(QStringLiteral("number"))),
    };
}

// A patient's examinations by day on the file: whether she came back later, and when, is read from
// this index alone (the follow-up list, the audit's next examination). The server reads a
// patient's few rows through its key index instead, which check holds it to.
QString keyDayIndex(const ReportSql& sql)
{
    return QStringLiteral("CREATE INDEX A_key_day ON A (%1, %2)").arg(sql.key(), sql.calendarDay());
}

void append(std::vector<QString>& to, std::vector<QString> statements)
{
    for (QString& s : statements)
        to.push_back(std::move(s));
}

std::vector<QString> fileSchema(int from, int to)
{
    const ReportSql sql(SqlDialect::Sqlite);
    std::vector<QString> statements;
    if (from < 1 && to >= 1) {
        append(statements, tablesAndIndexes(sql, QStringLiteral("INTEGER PRIMARY KEY"), QStringLiteral("INTEGER")));
        append(statements, fileTriggers(kReports, sql));
        // An access is written as its event, report and detail; the rest is filled in here, chained.
        statements.push_back(QStringLiteral(
            "CREATE TRIGGER access_log_chained AFTER INSERT ON access_log BEGIN\n"
            "UPDATE access_log SET at = u.at, who = u.who, host = u.host, number = u.number,\n"
            "       hash = korvela_digest(u.prev, NEW.seq, u.at, u.who, u.host, NEW.event, NEW.report_id, u.number, NEW.detail)\n"
            "FROM (SELECT c.hash AS prev, %1 AS at, korvela_who() AS who, korvela_host() AS host,\n"
            "             (SELECT A3 FROM A WHERE rowid = NEW.report_id) AS number\n"
            "      FROM korvela_chain c WHERE c.name = 'access_log') AS u\n"
            "WHERE access_log.seq = NEW.seq;\n"
            "UPDATE korvela_chain SET (seq, hash) = (SELECT seq, hash FROM access_log WHERE seq = NEW.seq)\n"
            "    WHERE name = 'access_log';\n"
            "END")
                                 .arg(text(kFileNow)));
    }
    if (from < 2 && to >= 2) {
        append(statements, pathologyTables(sql, QStringLiteral("INTEGER PRIMARY KEY"), QStringLiteral("INTEGER"),
                                           QStringLiteral("(korvela_who())"), u'(' + text(kFileNow) + u')',
                                           QStringLiteral("procedure_date GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]'")));
        append(statements, fileTriggers(kPathology, sql));
        statements.push_back(keyDayIndex(sql));
    }
    statements.push_back(QStringLiteral("PRAGMA user_version = %1").arg(to));
    return statements;
}

// The chain's hash of a row on the server, byte for byte as the program's own
// (store/history_chain.h), of the previous hash and the row's columns, each a text expression.
QString serverDigest(const QStringList& columns)
{
    QStringList parts;
    for (const QString& c : columns)
        parts << QStringLiteral("CASE WHEN %1 IS NULL THEN '-' ELSE octet_length(%1) || ':' || %1 END").arg(c);
    return QStringLiteral("encode(sha256(convert_to(%1, 'UTF8')), 'hex')").arg(parts.join(QStringLiteral(" || ")));
}

// The server's statement-level trigger function for one kind of change: the changed rows read
// from the statement's transition tables in row order, each chained to the one before while the
// chain's head row stays locked to the end of the transaction, so two saves never fork the chain
// and a save waits for the chain only at its very end.
QString serverTriggerFunction(const Tracked& tracked, const Change& change, const ReportSql& sql)
{
    const QString id = text(tracked.rowId).toLower();
    const QString number = text(tracked.number).toLower();
    QString rows;
    if (change.before && change.after)
        rows = QStringLiteral("SELECT n.%3 AS row_id, n.%4 AS number, %1 AS before, %2 AS after "
                              "FROM old_rows o JOIN new_rows n ON n.%3 = o.%3 ORDER BY n.%3")
                   .arg(tracked.values(sql, QStringLiteral("o")), tracked.values(sql, QStringLiteral("n")), id, number);
    else if (change.after)
        rows = QStringLiteral("SELECT n.%2 AS row_id, n.%3 AS number, NULL::text AS before, %1 AS after "
                              "FROM new_rows n ORDER BY n.%2")
                   .arg(tracked.values(sql, QStringLiteral("n")), id, number);
    else
        rows = QStringLiteral("SELECT o.%2 AS row_id, o.%3 AS number, %1 AS before, NULL::text AS after "
                              "FROM old_rows o ORDER BY o.%2")
                   .arg(tracked.values(sql, QStringLiteral("o")), id, number);
    return QStringLiteral(
               "CREATE FUNCTION %5%1() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER\n"
               "SET search_path = pg_catalog, public AS $$\n"
               "DECLARE\n"
               "    c record;\n"
               "    s bigint;\n"
               "    p text;\n"
               "    t text := korvela_now();\n"
               "    w text := session_user;\n"
               "    h text := korvela_host();\n"
               "    a text := coalesce(nullif(current_setting('korvela.action', true), ''), '%2');\n"
               "    r bigint := nullif(current_setting('korvela.restores', true), '')::bigint;\n"
               "BEGIN\n"
               "    UPDATE korvela_chain SET seq = seq WHERE name = '%6' RETURNING seq, hash INTO s, p;\n"
               "    FOR c IN %3 LOOP\n"
               "        s := s + 1;\n"
               "        p := %4;\n"
               "        INSERT INTO %6 (seq, action, at, who, host, %7, number, before, after, restores, hash)\n"
               "            VALUES (s, a, t, w, h, c.row_id, c.number, c.before, c.after, r, p);\n"
               "    END LOOP;\n"
               "    UPDATE korvela_chain SET seq = s, hash = p WHERE name = '%6';\n"
               "    RETURN NULL;\n"
               "END $$")
        .arg(text(change.name), text(change.action), rows,
             serverDigest(QString::fromLatin1("p s::text a t w h c.row_id::text c.number c.before c.after r::text").split(u' ')),
             text(tracked.function), text(tracked.history), text(tracked.idColumn));
}

// The server's trigger functions and statement-level triggers of a tracked table.
std::vector<QString> serverTriggers(const Tracked& tracked, const ReportSql& sql)
{
    std::vector<QString> statements;
    for (const Change& change : kChanges) {
        statements.push_back(serverTriggerFunction(tracked, change, sql));
        const QString transition = change.before && change.after ? QStringLiteral("OLD TABLE AS old_rows NEW TABLE AS new_rows")
                                   : change.after                 ? QStringLiteral("NEW TABLE AS new_rows")
                                                                  : QStringLiteral("OLD TABLE AS old_rows");
        statements.push_back(QStringLiteral("CREATE TRIGGER %4%1 AFTER %2 ON %5 REFERENCING %3 "
                                            "FOR EACH STATEMENT EXECUTE FUNCTION %6%1()")
                                 .arg(text(change.name), text(change.event), transition,
                                      text(tracked.trigger).toLower(), text(tracked.table).toLower(), text(tracked.function)));
    }
    return statements;
}

// Nobody but the owner writes the history, the log or the chain's head; the staff read them and
// change the reports.
std::vector<QString> serverRights()
{
    return {QStringLiteral("REVOKE ALL ON report_history, access_log, korvela_chain, korvela_schema, pathology_history FROM PUBLIC"),
            QStringLiteral("REVOKE ALL ON FUNCTION korvela_log_access(text, bigint[], text) FROM PUBLIC"),
            QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON a, pathology TO korvela_staff"),
            QStringLiteral("GRANT SELECT ON report_history, access_log, korvela_schema, pathology_history TO korvela_staff"),
            QStringLiteral("GRANT EXECUTE ON FUNCTION korvela_log_access(text, bigint[], text) TO korvela_staff")};
}

// Version 1 on the server: the staff's role, the version table, the history and the access log.
std::vector<QString> serverHistory(const ReportSql& sql)
{
    std::vector<QString> statements;
    // The staff's group role; a person's own role is a member of it (korvela-admin add-user).
    statements.push_back(QStringLiteral(
        "DO $$ BEGIN\n"
        "    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'korvela_staff') THEN\n"
        "        CREATE ROLE korvela_staff NOLOGIN;\n"
        "    END IF;\n"
        "EXCEPTION WHEN insufficient_privilege THEN\n"
        "    RAISE insufficient_privilege USING MESSAGE = format('建立工作人员的组角色 korvela_staff 需要 CREATEROLE 权限："
        "请在服务器上以 root 运行 runuser -u postgres -- psql -c ''ALTER ROLE %I CREATEROLE''，再重试', current_user);\n"
        "END $$"));
    statements.push_back(QStringLiteral("CREATE TABLE korvela_schema (version integer NOT NULL)"));
    statements.push_back(QStringLiteral("INSERT INTO korvela_schema (version) VALUES (1)"));
    append(statements, tablesAndIndexes(sql, QStringLiteral("bigint PRIMARY KEY"), QStringLiteral("bigint")));

    statements.push_back(QStringLiteral(
        "CREATE FUNCTION korvela_now() RETURNS text LANGUAGE sql SET search_path = pg_catalog AS $$\n"
        "    SELECT to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')\n"
        "$$"));
    statements.push_back(QStringLiteral(
        "CREATE FUNCTION korvela_host() RETURNS text LANGUAGE sql SET search_path = pg_catalog AS $$\n"
        "    SELECT coalesce(host(inet_client_addr()), 'local')\n"
        "$$"));
    append(statements, serverTriggers(kReports, sql));
    // An access as the server records it: who, where and when by the server, the number from the
    // report; one row per report, or one without a report for a search.
    statements.push_back(QStringLiteral(
        "CREATE FUNCTION korvela_log_access(event text, report_ids bigint[], detail text) RETURNS void\n"
        "LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public AS $$\n"
        "DECLARE\n"
        "    id bigint;\n"
        "    num text;\n"
        "    s bigint;\n"
        "    p text;\n"
        "    t text := korvela_now();\n"
        "    w text := session_user;\n"
        "    h text := korvela_host();\n"
        "BEGIN\n"
        "    UPDATE korvela_chain SET seq = seq WHERE name = 'access_log' RETURNING seq, hash INTO s, p;\n"
        "    FOREACH id IN ARRAY coalesce(report_ids, ARRAY[NULL::bigint]) LOOP\n"
        "        num := (SELECT a3 FROM a WHERE rowid = id);\n"
        "        s := s + 1;\n"
        "        p := %1;\n"
        "        INSERT INTO access_log (seq, at, who, host, event, report_id, number, detail, hash)\n"
        "            VALUES (s, t, w, h, event, id, num, detail, p);\n"
        "    END LOOP;\n"
        "    UPDATE korvela_chain SET seq = s, hash = p WHERE name = 'access_log';\n"
        "END $$")
                             .arg(serverDigest(QString::fromLatin1("p s::text t w h event id::text num detail").split(u' '))));
    return statements;
}

std::vector<QString> serverSchema(int from, int to)
{
    const ReportSql sql(SqlDialect::Postgres);
    std::vector<QString> statements;
    if (from < 1 && to >= 1)
        append(statements, serverHistory(sql));
    if (from < 2 && to >= 2) {
        append(statements, pathologyTables(sql, QStringLiteral("bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"),
                                           QStringLiteral("bigint"), QStringLiteral("session_user"),
                                           QStringLiteral("korvela_now()"),
                                           QStringLiteral("procedure_date ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$'")));
        append(statements, serverTriggers(kPathology, sql));
    }
    statements.push_back(QStringLiteral("UPDATE korvela_schema SET version = %1").arg(to));
    if (to == kSchemaVersion)
        append(statements, serverRights());
    return statements;
}

} // namespace

std::vector<QString> schemaUpgrade(SqlDialect dialect, int from, int to)
{
    return dialect == SqlDialect::Postgres ? serverSchema(from, to) : fileSchema(from, to);
}

std::vector<QString> historySchema(SqlDialect dialect)
{
    return schemaUpgrade(dialect, 0);
}

} // namespace korvela
