#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace cli {

// An option of a command: "--name" alone, or "--name VALUE" / "--name=VALUE".
struct OptionSpec {
    QString name;  // without the dashes
    bool takesValue = false;
    bool repeatable = false;
    // The value names a file or folder: taken from the directory the command was typed in.
    bool isPath = false;
};

struct Parsed {
    QStringList positional;
    QHash<QString, QStringList> values;  // option -> its values (a flag has one empty value)
    bool help = false;

    bool has(const QString& name) const { return values.contains(name); }
    QString value(const QString& name) const { return values.value(name).value(0); }
};

// Reads args (the words after the command) against the options. Returns an empty text
// when they fit, otherwise what is wrong (an unknown option, a missing value, an option
// given twice that may be given once). "-h" and "--help" set help; "--" ends the options.
QString ParseArguments(const QStringList& args, const QList<OptionSpec>& options, Parsed* out);

// Makes the paths among the parsed words absolute, taken from dir (the directory the
// command was typed in, before it changes into the station folder): the positional words
// when positionalPaths, and the values of the options marked isPath. An empty word stays
// empty, so that it is refused as a missing name rather than taken for dir itself.
void ResolvePaths(Parsed* parsed, const QList<OptionSpec>& options, bool positionalPaths, const QString& dir);

}  // namespace cli
