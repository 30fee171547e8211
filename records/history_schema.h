#pragma once

#include "core/database.h"

#include <QString>
#include <vector>

namespace korvela {

// The statements that bring a store at version `from` to version `to`, run in one transaction.
// Version 1: the history of every report (report_history), the access log (access_log), the
// head of each hash chain (korvela_chain) and the triggers on table A that write the history in
// the transaction of each change; on the server also the group role korvela_staff. Version 2: the
// pathology results (pathology) and their history (pathology_history), written the same way. Then
// the version itself, and on the server the staff's rights, given again even when nothing else is
// to be done (a restore of a dump leaves them out), when `to` is the newest: the staff change reports and results, read the
// histories and the log, and add to them only through the triggers and korvela_log_access().
std::vector<QString> schemaUpgrade(SqlDialect dialect, int from, int to = kSchemaVersion);

// A new store's: schemaUpgrade from version 0.
std::vector<QString> historySchema(SqlDialect dialect);

} // namespace korvela
