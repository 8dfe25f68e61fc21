#pragma once

#include <QString>
#include <QTextStream>

#include "cli/Arguments.h"

namespace station {
class Station;
}

namespace cli {

struct Context {
    Parsed args;  // paths in it are absolute already (see ResolvePaths)
    bool json = false;
    QTextStream& out;
    QTextStream& err;
    // The station the command works on (the working directory is its folder).
    station::Station& station;
};

struct Command {
    const char* name;
    QList<OptionSpec> options;
    QString usage;  // synopsis and description for --help
    int (*run)(Context&);
    bool positionalPaths = false;  // the words after the command name files or folders
};

// Every command, in the order --help lists them.
const QList<Command>& Commands();

}  // namespace cli
