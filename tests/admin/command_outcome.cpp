#include "command_outcome.h"

#include <QByteArray>

namespace korvela::test {

namespace {

QString readAll(std::FILE* f)
{
    std::rewind(f);
    QByteArray bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.append(buffer, qsizetype(n));
    std::fclose(f);
    return QString::fromUtf8(bytes);
}

} // namespace

Outcome run(int (*command)(const admin::Options&, const QString&, std::FILE*, std::FILE*),
            const admin::Options& options, const QString& folder)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int exit = command(options, folder, out, err);
    return {exit, readAll(out), readAll(err)};
}

} // namespace korvela::test
