#pragma once

#include <QString>
#include <QTextStream>

#include "cli/Arguments.h"

namespace cli {

struct Context {
    Parsed args;
    bool json = false;
    QTextStream& out;
    QTextStream& err;
};

struct Command {
    const char* name;
    QList<OptionSpec> options;
    QString usage;  // synopsis and description for --help
    int (*run)(Context&);
};

// Every command, in the order --help lists them.
const QList<Command>& Commands();

}  // namespace cli
