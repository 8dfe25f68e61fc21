#include "sheet/DelimitedText.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QVarLengthArray>

namespace rowline {
namespace {

QStringList SplitAt(const QString& line, QStringView token) {
    QStringList pieces;
    pieces.reserve(line.count(token) + 1);
    qsizetype from = 0;
    for (qsizetype at = line.indexOf(token); at >= 0; at = line.indexOf(token, from)) {
        pieces.append(line.mid(from, at - from));
        from = at + token.size();
    }
    pieces.append(line.mid(from));
    return pieces;
}

}  // namespace

QString Join(const QStringList& values, const QString& separator) {
    // Sized once: a sheet of thousands of rows joins each of them.
    qsizetype size = 0;
    for (const QString& value : values) {
        size += value.size() + 2;
    }
    if (!values.isEmpty()) {
        size += (values.size() - 1) * separator.size();
    }
    QString line;
    line.reserve(size);
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0) {
            line += separator;
        }
        line += u'"';
        line += values[i];
        line += u'"';
    }
    return line;
}

QStringList Split(const QString& line, const QString& separator) {
    if (!separator.isEmpty()) {
        // Quote, separator, quote, built where it costs no allocation for the usual
        // short separator: every row of a sheet is split.
        QVarLengthArray<QChar, 16> quoted;
        quoted.append(u'"');
        quoted.append(separator.constData(), separator.size());
        quoted.append(u'"');
        const QStringView token(quoted.constData(), quoted.size());
        if (line.contains(token)) {
            QStringList pieces = SplitAt(line, token);
            if (!pieces.first().isEmpty()) {
                pieces.first().remove(0, 1);
            }
            if (!pieces.last().isEmpty()) {
                pieces.last().chop(1);
            }
            return pieces;
        }
        if (line.contains(separator)) {
            return SplitAt(line, separator);
        }
    }
    if (line.size() >= 2 && line.startsWith(u'"') && line.endsWith(u'"')) {
        return {line.mid(1, line.size() - 2)};
    }
    // A lone quote is both the first and the last character.
    return {line == QStringLiteral("\"") ? QString() : line};
}

QString Blank(int columns, const QString& blankValue, const QString& separator) {
    QStringList cells;
    for (int i = 0; i < columns; ++i) {
        cells.append(blankValue);
    }
    return Join(cells, separator);
}

bool ReadLines(const QString& path, QStringList* lines) {
    // A pipe or device would block or never end.
    if (!QFileInfo(path).isFile()) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        QStringDecoder gb("GB18030");
        if (gb.isValid()) {
            text = gb.decode(bytes);
        }
    }
    lines->clear();
    if (text.isEmpty()) {
        return true;
    }
    if (text.endsWith(u'\n')) {
        text.chop(1);
    }
    for (QString& line : text.split(u'\n')) {
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        lines->append(line);
    }
    return true;
}

bool WriteLines(const QString& path, const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    // The new file is renamed over the old one; a folder, pipe or device stays untouched.
    const QFileInfo target(path);
    if (target.exists() && !target.isFile()) {
        return false;
    }
    QSaveFile file(path);
    // flush() before commit(): commit() renames even when its own flush fails (QTBUG-75077).
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() && file.commit();
}

}  // namespace rowline
