/*
 * Turns a naming template into a list of pieces, joins those pieces with one student's texts into
 * a relative path, and checks or rewrites such paths. Parse settles braces and field names once,
 * so Expand has no failure to report. A student's own text can still bring in slashes, dots or
 * blanks, which is why PathProblem judges the expanded path and not the template. The functions
 * work on text alone and never touch the disk.
 */
#include "export/NameTemplate.h"

#include <QStringList>

namespace photoexport {
namespace {

const QStringList& FieldNames() {
    // The position in this list is the number Parse stores in a piece and Expand switches on, so a
    // changed order needs the cases there changed too.
    static const QStringList names{QStringLiteral("班级"), QStringLiteral("序号"), QStringLiteral("姓名"),
                                   QStringLiteral("图片命名"), QStringLiteral("年级")};
    return names;
}

constexpr qsizetype kNameMax = 255;

}  // namespace

// error must not be null: each refusal writes through it, and success leaves it untouched.
std::optional<NameTemplate> NameTemplate::Parse(const QString& text, QString* error) {
    NameTemplate t;
    t.text_ = text;
    if (text.trimmed().isEmpty()) {
        *error = QStringLiteral("命名模板是空的");
        return std::nullopt;
    }
    QString literal;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'}') {
            *error = QStringLiteral("命名模板“%1”的第%2个字符“}”前面没有“{”").arg(text).arg(i + 1);
            return std::nullopt;
        }
        if (c != u'{') {
            literal += c;
            continue;
        }
        // Fields cannot nest: in "{a{b}" the next "{" (index 2) comes before the "}" (index 4), so
        // the first brace is reported as unpaired.
        const qsizetype close = text.indexOf(u'}', i + 1);
        const qsizetype nextOpen = text.indexOf(u'{', i + 1);
        if (close < 0 || (nextOpen >= 0 && nextOpen < close)) {
            *error = QStringLiteral("命名模板“%1”的第%2个字符“{”没有配对的“}”").arg(text).arg(i + 1);
            return std::nullopt;
        }
        const QString name = text.mid(i + 1, close - i - 1);
        // The match is exact, so "{}" or a name with a space inside the braces is refused.
        const int field = static_cast<int>(FieldNames().indexOf(name));
        if (field < 0) {
            *error = QStringLiteral("命名模板里没有字段“{%1}”；可用的字段是 {班级}、{序号}、{姓名}、{图片命名}、{年级}")
                         .arg(name);
            return std::nullopt;
        }
        if (!literal.isEmpty()) {
            t.pieces_.append(Piece{-1, literal});
            literal.clear();
        }
        t.pieces_.append(Piece{field, QString()});
        // The loop's ++i then steps past the "}", so the check above meets only braces that close
        // nothing.
        i = close;
    }
    if (!literal.isEmpty()) {
        t.pieces_.append(Piece{-1, literal});
    }
    return t;
}

QString NameTemplate::Expand(const NameFields& fields) const {
    QString out;
    for (const Piece& p : pieces_) {
        switch (p.field) {
            case 0:
                out += fields.className;
                break;
            case 1:
                out += fields.serialNo;
                break;
            case 2:
                out += fields.name;
                break;
            case 3:
                out += fields.imageName;
                break;
            case 4:
                out += GradeOf(fields.className);
                break;
            // Literal pieces carry -1 and land here.
            default:
                out += p.literal;
                break;
        }
    }
    return out;
}

QString GradeOf(const QString& className) {
    const QString text = className.trimmed();
    const qsizetype ji = text.indexOf(u'级');
    if (ji > 0) {
        return text.left(ji + 1);
    }
    qsizetype end = 0;
    // 0xFF08 is the full-width "（". A text that starts with a digit or bracket leaves end at 0 and
    // is returned whole.
    while (end < text.size() && !text[end].isDigit() && text[end] != u'(' && text[end] != QChar(0xFF08)) {
        ++end;
    }
    return end > 0 ? text.left(end) : text;
}

QString PathProblem(const QString& relative) {
    if (relative.startsWith(u'/')) {
        return QStringLiteral("以“/”开头，会写到导出文件夹以外");
    }
    if (relative.contains(u'\\')) {
        return QStringLiteral("含有“\\”，在别的系统上会写到别的文件夹");
    }
    if (relative.contains(QChar(0))) {
        return QStringLiteral("含有空字符");
    }
    // split keeps empty parts, so "a//b.jpg" is caught below and parts.last() always exists.
    const QStringList parts = relative.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part == QLatin1String("..")) {
            return QStringLiteral("含有“..”，会写到导出文件夹以外");
        }
        if (part == QLatin1String(".")) {
            return QStringLiteral("含有“.”这样的文件夹名");
        }
        if (part.trimmed().isEmpty()) {
            return QStringLiteral("有一段名字是空的");
        }
        // The limit counts UTF-8 bytes: 83 Chinese characters of three bytes plus ".jpg" make 253
        // and fit, 84 make 256 and do not.
        if (part.toUtf8().size() > kNameMax) {
            return QStringLiteral("有一段名字超过255字节");
        }
    }
    // A file name that is only an extension (".jpg" from an empty picture name) names
    // nobody and is hidden on most systems.
    const QString& file = parts.last();
    const qsizetype dot = file.lastIndexOf(u'.');
    if (dot == 0 || (dot > 0 && file.left(dot).trimmed().isEmpty())) {
        return QStringLiteral("文件名是空的");
    }
    return QString();
}

namespace {

QString WithoutTrailingSpacesAndDots(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && (text[end - 1] == u' ' || text[end - 1] == u'.')) {
        --end;
    }
    return text.left(end);
}

}  // namespace

QString WrittenName(const QString& name, bool fileName) {
    // The end is trimmed first so that the last dot is the extension's: "a.jpg. " becomes "a.jpg"
    // before the search.
    QString whole = WithoutTrailingSpacesAndDots(name);
    const qsizetype dot = whole.lastIndexOf(u'.');
    if (!fileName || dot <= 0) {
        return whole;
    }
    return WithoutTrailingSpacesAndDots(whole.left(dot)) + whole.mid(dot);
}

QString WrittenPath(const QString& relative) {
    QStringList parts = relative.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        parts[i] = WrittenName(parts[i], i + 1 == parts.size());
    }
    return parts.join(u'/');
}

QString CollisionKey(const QString& relative) {
    // Composing first makes "é" equal to "e" plus a combining accent; folding then makes "A.JPG"
    // equal to "a.jpg".
    return relative.normalized(QString::NormalizationForm_C).toCaseFolded();
}

}  // namespace photoexport
