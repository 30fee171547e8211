#pragma once

#include "admin/subcommand.h"

#include <QString>

#include <cstdio>

namespace korvela::test {

// What a subcommand wrote to its standard output and its standard error, and its exit status.
struct Outcome
{
    int exit;
    QString out;
    QString err;
};

// Runs the subcommand's run function on the program folder, its output caught.
Outcome run(int (*command)(const admin::Options&, const QString&, std::FILE*, std::FILE*),
            const admin::Options& options, const QString& folder);

} // namespace korvela::test
