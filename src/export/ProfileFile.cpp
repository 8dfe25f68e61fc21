// profiles.ini: one section per profile, named after it, UTF-8:
//
//   [毕业照]
//   size=480x640          ; pixels, or 26x32mm
//   dpi=300
//   kb=20-40              ; or 60 for an upper limit alone; empty for none
//   background=lightblue  ; a colour name or #RRGGBB; empty keeps the backdrop
//   folders={班级}
//   name={图片命名}.jpg

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

#include "export/DeliveryProfile.h"

namespace photoexport {
namespace {

// A profile file is a few hundred bytes; anything far larger is no profile file.
constexpr qint64 kMaxFileBytes = 1 << 20;

// Keys stay in file order and may repeat. The line is that of the header, counted from 1 for the
// error messages.
struct Section {
    QString name;
    QList<std::pair<QString, QString>> keys;  // lower-case key, value
    int line = 0;
};

// A file that does not exist counts as read, with no lines: LoadProfiles then gives the built-in
// profiles alone, and SaveProfile starts a new file. False, with *error set, means the file is
// there but cannot be used.
bool ReadLines(const QString& path, QStringList* lines, QString* error) {
    QFile f(path);
    if (!f.exists()) {
        return true;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取 %1：%2").arg(path, f.errorString());
        return false;
    }
    if (f.size() > kMaxFileBytes) {
        *error = QStringLiteral("%1 太大（%2 字节），不是方案文件").arg(path).arg(f.size());
        return false;
    }
    QString text = QString::fromUtf8(f.read(kMaxFileBytes));
    // A byte order mark left in front of the first "[" would hide that section's header from
    // SectionName.
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    *lines = text.split(u'\n');
    return true;
}

// The name between the brackets, or an empty string where the line is no header. "[]" counts as no
// header, nor does a line with anything but blanks after "]". Parse and SaveProfile both use this,
// so they agree on where a section begins.
QString SectionName(const QString& line) {
    const QString t = line.trimmed();
    return t.startsWith(u'[') && t.endsWith(u']') ? t.mid(1, t.size() - 2).trimmed() : QString();
}

// Lines before the first header and lines without a key and "=" are passed over without an error.
// A name that occurs twice gives two sections.
QList<Section> Parse(const QStringList& lines) {
    QList<Section> sections;
    for (int i = 0; i < lines.size(); ++i) {
        const QString t = lines[i].trimmed();
        if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#')) {
            continue;
        }
        const QString name = SectionName(t);
        if (!name.isEmpty()) {
            sections.append(Section{name, {}, i + 1});
            continue;
        }
        const qsizetype eq = t.indexOf(u'=');
        if (eq > 0 && !sections.isEmpty()) {
            // A comment may follow a value after blanks and ";" (a "#" starts a colour).
            QString value = t.mid(eq + 1);
            static const QRegularExpression comment(QStringLiteral("\\s;.*$"));
            // Trimming comes after the cut: in "kb= ; none" the blank before ";" is what marks the
            // comment, and the value ends up empty. In "a;b" no blank precedes the ";", so all of
            // it is kept.
            value.remove(comment);
            sections.last().keys.append({t.left(eq).trimmed().toLower(), value.trimmed()});
        }
    }
    return sections;
}

// "26x32mm" into millimetres, "358x441" into pixels.
bool ReadSize(const QString& text, DeliveryProfile* p) {
    QString t = text.trimmed().toLower();
    const bool mm = t.endsWith(QLatin1String("mm"));
    if (mm) {
        // Only one "mm" at the very end is taken off, so "26x32mm" is read, while "26mmx32mm"
        // fails at the number 26mm.
        t.chop(2);
    }
    t.replace(QChar(0x00D7), u'x');
    const QStringList parts = t.split(u'x');
    if (parts.size() != 2) {
        return false;
    }
    if (!mm) {
        const std::optional<QSize> px = ParseSize(t);
        if (!px) {
            return false;
        }
        // Setting one kind of size clears the other, since base may come from a built-in profile
        // given in the other unit, and SectionLines picks the unit by widthMm > 0.
        p->widthMm = p->heightMm = 0;
        p->pixels = *px;
        return true;
    }
    bool okW = false;
    bool okH = false;
    const double w = parts[0].trimmed().toDouble(&okW);
    const double h = parts[1].trimmed().toDouble(&okH);
    if (!okW || !okH || !(w > 0 && w <= 1000) || !(h > 0 && h <= 1000)) {
        return false;
    }
    p->widthMm = w;
    p->heightMm = h;
    p->pixels = QSize();
    return true;
}

// Leaves *value as it was on failure. Zero passes here.
bool ReadInt(const QString& text, int* value) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < 0) {
        return false;
    }
    *value = v;
    return true;
}

// The section read over base (the built-in profile of its name, or the defaults).
std::optional<DeliveryProfile> ReadSection(const Section& s, DeliveryProfile base, QString* error) {
    base.name = s.name;
    base.builtIn = false;
    // When a key repeats, its last value holds, but an unusable earlier one still rejects the
    // section. Keys not named below are ignored.
    for (const auto& [key, value] : s.keys) {
        bool ok = true;
        if (key == QLatin1String("size")) {
            ok = ReadSize(value, &base);
        } else if (key == QLatin1String("dpi")) {
            ok = ReadInt(value, &base.dpi);
        } else if (key == QLatin1String("kb")) {
            ok = ParseKbRange(value, &base.minKb, &base.maxKb);
        } else if (key == QLatin1String("background")) {
            if (value.isEmpty()) {
                // An invalid colour stands for keeping the photo's own backdrop. It has to be set
                // explicitly, as base may bring a background of its own.
                base.background = QColor();
            } else if (const std::optional<QColor> c = ParseBackground(value)) {
                base.background = *c;
            } else {
                ok = false;
            }
        } else if (key == QLatin1String("folders")) {
            base.folders = value;
        } else if (key == QLatin1String("name")) {
            base.fileName = value;
        }
        if (!ok) {
            *error = QStringLiteral("第 %1 行起的方案“%2”：%3=%4 不能用").arg(s.line).arg(s.name, key, value);
            return std::nullopt;
        }
    }
    // Checked once all keys are in, because the values have to fit together, including those taken
    // from base.
    const QString problem = ProfileProblem(base);
    if (!problem.isEmpty()) {
        *error = QStringLiteral("第 %1 行起的方案“%2”：%3").arg(s.line).arg(s.name, problem);
        return std::nullopt;
    }
    return base;
}

// The counterpart of ReadSection. Every key is written, even an empty one: a section named after a
// built-in profile is read over it, so a key left out would bring the built-in value back. Limits
// of 20 and 40 give "kb=20-40", 0 and 60 give "kb=60", and 0 and 0 give "kb=".
QStringList SectionLines(const DeliveryProfile& p) {
    const QSize px = p.PixelSize();
    QString kb;
    if (p.minKb > 0) {
        kb = QStringLiteral("%1-%2").arg(p.minKb).arg(p.maxKb);
    } else if (p.maxKb > 0) {
        kb = QString::number(p.maxKb);
    }
    return {QStringLiteral("[%1]").arg(p.name.trimmed()),
            p.widthMm > 0 ? QStringLiteral("size=%1x%2mm").arg(p.widthMm).arg(p.heightMm)
                          : QStringLiteral("size=%1x%2").arg(px.width()).arg(px.height()),
            QStringLiteral("dpi=%1").arg(p.dpi),
            QStringLiteral("kb=") + kb,
            QStringLiteral("background=") + BackgroundText(p.background),
            QStringLiteral("folders=") + p.folders,
            QStringLiteral("name=") + p.fileName};
}

}  // namespace

// Starts from the built-in profiles and lays the file's sections over them. A section that cannot
// be used adds to problems and the rest are still read, so a built-in profile of that name stays
// available.
ProfileList LoadProfiles(const QString& path) {
    ProfileList list;
    list.profiles = BuiltInProfiles();
    QStringList lines;
    QString error;
    if (!ReadLines(path, &lines, &error)) {
        list.problems.append(error);
        return list;
    }
    for (const Section& s : Parse(lines)) {
        // Looked up among the built-in profiles, not in the list being built: of two sections with
        // one name, the second inherits nothing from the first and replaces it whole.
        const std::optional<DeliveryProfile> builtIn = FindProfile(BuiltInProfiles(), s.name);
        const std::optional<DeliveryProfile> p = ReadSection(s, builtIn.value_or(DeliveryProfile{}), &error);
        if (!p) {
            list.problems.append(error);
            continue;
        }
        bool replaced = false;
        for (DeliveryProfile& known : list.profiles) {
            // A profile of the same name keeps its place in the list; new ones go to the end in
            // file order.
            if (known.name.compare(p->name, Qt::CaseInsensitive) == 0) {
                known = *p;
                replaced = true;
            }
        }
        if (!replaced) {
            list.profiles.append(*p);
        }
    }
    return list;
}

// Rewrites the whole file with this profile's section at the end: saving B into a file with A, B
// and C leaves A, C, B. Comments inside the old section go with it.
bool SaveProfile(const DeliveryProfile& profile, QString* error, const QString& path) {
    const QString problem = ProfileProblem(profile);
    if (!problem.isEmpty()) {
        *error = problem;
        return false;
    }
    QStringList lines;
    // A file that cannot be read stops the save, because writing without its lines would drop the
    // other profiles.
    if (!ReadLines(path, &lines, error)) {
        return false;
    }
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) {
        lines.removeLast();
    }
    // The section of this name goes, with its keys; everything else stays as it was.
    QStringList out;
    bool skipping = false;
    for (const QString& line : lines) {
        const QString name = SectionName(line);
        if (!name.isEmpty()) {
            // Decided anew at each header, so every section of this name is left out, not just the
            // first.
            skipping = name.compare(profile.name.trimmed(), Qt::CaseInsensitive) == 0;
        }
        if (!skipping) {
            out.append(line);
        }
    }
    // Taking out the last section can leave blank lines at the end again; they go so that exactly
    // one separates the new section.
    while (!out.isEmpty() && out.last().trimmed().isEmpty()) {
        out.removeLast();
    }
    if (!out.isEmpty()) {
        out.append(QString());
    }
    out += SectionLines(profile);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("无法写入 %1：%2").arg(path, f.errorString());
        return false;
    }
    // The result of write is not looked at here, since QSaveFile remembers a failed write and
    // commit then returns false, leaving the old file in place.
    f.write((out.join(u'\n') + u'\n').toUtf8());
    if (!f.commit()) {
        *error = QStringLiteral("无法写入 %1：%2").arg(path, f.errorString());
        return false;
    }
    return true;
}

}  // namespace photoexport
