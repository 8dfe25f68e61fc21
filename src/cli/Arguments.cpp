/*
 * Splits a command's words into positional words, option values and a help mark, and later turns
 * the path words absolute. ParseArguments walks the list once, checks each option against its
 * OptionSpec and stops at the first word that does not fit. ResolvePaths then rewrites the same
 * Parsed in place, so it has to run after parsing and before the process changes directory.
 */
#include "cli/Arguments.h"

#include <QDir>

namespace cli {

QString ParseArguments(const QStringList& args, const QList<OptionSpec>& options, Parsed* out) {
    *out = Parsed{};
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // A lone "-" counts as a positional word, and so does everything after "--"; "-x" gets
        // past this test and is refused below, since -h is the only short form.
        if (optionsEnded || !arg.startsWith(u'-') || arg == QLatin1String("-")) {
            out->positional.append(arg);
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            out->help = true;
            continue;
        }
        if (!arg.startsWith(QLatin1String("--"))) {
            return QStringLiteral("未知的选项 %1").arg(arg);
        }
        QString name = arg.mid(2);
        QString value;
        bool inlineValue = false;
        // The first "=" splits: "--name=a=b" gives the name "name" and the value "a=b".
        const qsizetype eq = name.indexOf(u'=');
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inlineValue = true;
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& o : options) {
            if (o.name == name) {
                spec = &o;
            }
        }
        if (spec == nullptr) {
            return QStringLiteral("未知的选项 --%1").arg(name);
        }
        if (spec->takesValue && !inlineValue) {
            if (i + 1 >= args.size()) {
                return QStringLiteral("选项 --%1 后面缺少值").arg(name);
            }
            // The next word is taken whatever it looks like: "--class --json" makes "--json" the
            // class.
            value = args[++i];
        } else if (!spec->takesValue && inlineValue) {
            return QStringLiteral("选项 --%1 不带值").arg(name);
        }
        if (out->values.contains(name) && !spec->repeatable) {
            return QStringLiteral("选项 --%1 只能给一次").arg(name);
        }
        out->values[name].append(value);
    }
    return QString();
}

void ResolvePaths(Parsed* parsed, const QList<OptionSpec>& options, bool positionalPaths, const QString& dir) {
    const auto resolve = [&](QString& word) {
        if (word.isEmpty() || QDir::isAbsolutePath(word)) {
            return;
        }
        // Only "." goes: ".." after a symbolic link means what the file system says,
        // which a purely textual clean-up would get wrong.
        QStringList parts = word.split(u'/', Qt::SkipEmptyParts);
        // With dir "/x", "./a//b/" becomes "/x/a/b" and "." becomes "/x".
        parts.removeAll(QStringLiteral("."));
        word = parts.isEmpty() ? dir : dir + u'/' + parts.join(u'/');
    };
    if (positionalPaths) {
        for (QString& word : parsed->positional) {
            resolve(word);
        }
    }
    for (const OptionSpec& o : options) {
        if (o.isPath && parsed->values.contains(o.name)) {
            for (QString& value : parsed->values[o.name]) {
                resolve(value);
            }
        }
    }
}

}  // namespace cli
