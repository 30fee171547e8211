#pragma once

#include "admin/subcommand.h"

namespace korvela::admin {

// import-pathology FILE.csv [--check] [--skip-bad] [--column 字段=列名 ...] [--file Data.Dat]
Result<Options> parseImportPathology(const QStringList& arguments);
int runImportPathology(const Options& options, const QString& programFolder, std::FILE* out, std::FILE* err);

} // namespace korvela::admin
