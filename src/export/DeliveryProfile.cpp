/*
 * Works out what a delivery profile means: its pixel and print size, joined name template, output
 * limits, summary and validity, along with parsing the colour and KB texts an operator types. A
 * profile gives its size either in millimetres, from which the pixels follow through the dpi, or
 * directly in pixels; PixelSize makes that choice, and Output, Summary, ProfileProblem and
 * ProfileFromFields go through it. An invalid colour stands for the backdrop as taken, and 0 KB
 * for no limit. ProfileFromFields checks nothing itself, so its result needs ProfileProblem before
 * use.
 */
#include "export/DeliveryProfile.h"

#include <QDir>
#include <cmath>

#include "export/NameTemplate.h"

namespace photoexport {
namespace {

constexpr int kMaxDpi = 2400;
constexpr int kMaxKb = 100000;
constexpr int kMaxSide = 10000;

// An inch is 25.4 mm, so 26 mm at 300 dpi is 307.09 and gives 307 pixels, and 32 mm is 377.95 and
// gives 378.
int Round(double mm, int dpi) {
    return static_cast<int>(std::lround(mm * dpi / 25.4));
}

QString Number(double v) {
    // The 'g' format drops trailing zeros: 26.0 shows as "26" and 35.5 as "35.5".
    return QString::number(v, 'g', 6);
}

}  // namespace

// The list order is the order shown in the background box. BackgroundText gives the key and
// BackgroundTitle the name, and ParseBackground accepts both.
const QList<NamedColour>& BackgroundColours() {
    static const QList<NamedColour> colours{
        {QStringLiteral("white"), QStringLiteral("白色"), QColor(0xFF, 0xFF, 0xFF)},
        {QStringLiteral("lightblue"), QStringLiteral("浅蓝"), QColor(0x64, 0xC5, 0xFF)},
        {QStringLiteral("blue"), QStringLiteral("蓝色"), QColor(0x43, 0x8E, 0xDB)},
        {QStringLiteral("red"), QStringLiteral("红色"), QColor(0xFF, 0x00, 0x00)},
        {QStringLiteral("lightgrey"), QStringLiteral("浅灰"), QColor(0xF0, 0xF0, 0xF0)},
    };
    return colours;
}

std::optional<QColor> ParseBackground(const QString& text) {
    const QString t = text.trimmed();
    for (const NamedColour& c : BackgroundColours()) {
        if (t.compare(c.key, Qt::CaseInsensitive) == 0 || t == c.name) {
            return c.colour;
        }
    }
    // Only the six-digit form: "#RGB" or names Qt knows ("salmon") are easy to mistype.
    if (t.size() == 7 && t.startsWith(u'#')) {
        bool ok = false;
        const uint rgb = t.mid(1).toUInt(&ok, 16);
        // toUInt accepts a leading sign, so without these tests "#+12345" would pass as a colour.
        if (ok && !t.mid(1).contains(u'+') && !t.mid(1).contains(u'-')) {
            // fromRgb ignores the alpha bits, which are zero here, so the colour comes out opaque.
            return QColor::fromRgb(rgb);
        }
    }
    return std::nullopt;
}

// ParseBackground reads the result back, except the empty text of an invalid colour, for which it
// returns nullopt; a caller has to treat empty text as the backdrop as taken.
QString BackgroundText(const QColor& colour) {
    if (!colour.isValid()) {
        return QString();
    }
    for (const NamedColour& c : BackgroundColours()) {
        if (c.colour.rgb() == colour.rgb()) {
            return c.key;
        }
    }
    return colour.name(QColor::HexRgb).toUpper();
}

QString BackgroundTitle(const QColor& colour) {
    if (!colour.isValid()) {
        return QStringLiteral("原背景");
    }
    for (const NamedColour& c : BackgroundColours()) {
        if (c.colour.rgb() == colour.rgb()) {
            return c.name;
        }
    }
    return colour.name(QColor::HexRgb).toUpper();
}

QSize DeliveryProfile::PixelSize() const {
    // Millimetres win over the pixels field, which is used only when a side or the dpi is missing.
    if (widthMm > 0 && heightMm > 0 && dpi > 0) {
        return QSize(Round(widthMm, dpi), Round(heightMm, dpi));
    }
    return pixels;
}

QSizeF DeliveryProfile::PrintSizeMm() const {
    if (widthMm > 0 && heightMm > 0) {
        return QSizeF(widthMm, heightMm);
    }
    if (dpi <= 0) {
        return QSizeF();
    }
    // The reverse of Round, without rounding: 358×441 pixels at 350 dpi print at about 25.98×32.00
    // mm.
    return QSizeF(pixels.width() * 25.4 / dpi, pixels.height() * 25.4 / dpi);
}

QString DeliveryProfile::NameTemplate() const {
    const QString folder = folders.trimmed();
    return folder.isEmpty() ? fileName : folder + u'/' + fileName;
}

OutputSpec DeliveryProfile::Output() const {
    // A KB is 1024 bytes here, so a limit of 60 becomes 61440 bytes, and 0 stays 0.
    OutputSpec spec(PixelSize(), dpi, qint64(maxKb) * 1024);
    spec.minBytes = qint64(minKb) * 1024;
    spec.background = background;
    return spec;
}

QString DeliveryProfile::Summary() const {
    const QSize px = PixelSize();
    // The arg call with two strings fills %1 and %2 together; the later calls each take the lowest
    // marker left, %3 and then %4.
    QString text = widthMm > 0 ? QStringLiteral("%1×%2 mm（%3×%4 像素）")
                                     .arg(Number(widthMm), Number(heightMm))
                                     .arg(px.width())
                                     .arg(px.height())
                               : QStringLiteral("%1×%2 像素").arg(px.width()).arg(px.height());
    text += QStringLiteral(" %1 dpi").arg(dpi);
    if (minKb > 0 && maxKb > 0) {
        text += QStringLiteral("，%1–%2 KB").arg(minKb).arg(maxKb);
    } else if (maxKb > 0) {
        text += QStringLiteral("，≤%1 KB").arg(maxKb);
    } else if (minKb > 0) {
        text += QStringLiteral("，≥%1 KB").arg(minKb);
    }
    text += QStringLiteral("，") + BackgroundTitle(background);
    return text;
}

// A profile given in millimetres leaves its pixels empty, and one given in pixels has 0 for both
// millimetre sides, so only one of the two sizes is ever set. The first one, 26×32 mm at 300 dpi,
// comes out at 307×378 pixels.
QList<DeliveryProfile> BuiltInProfiles() {
    const auto make = [](const QString& name, double wMm, double hMm, QSize px, int dpi, int minKb, int maxKb,
                         const QColor& background, const QString& folders, const QString& file) {
        DeliveryProfile p;
        p.name = name;
        p.widthMm = wMm;
        p.heightMm = hMm;
        p.pixels = px;
        p.dpi = dpi;
        p.minKb = minKb;
        p.maxKb = maxKb;
        p.background = background;
        p.folders = folders;
        p.fileName = file;
        p.builtIn = true;
        return p;
    };
    const QColor lightBlue(0x64, 0xC5, 0xFF);
    const QString byPicture = QStringLiteral("{图片命名}.jpg");
    return {
        // At least 150 dpi is asked for; 300 prints as sharp as a photo lab prints.
        // Schools fill the picture name with the ID number the registration uses.
        make(QStringLiteral("学籍照"), 26, 32, {}, 300, 0, 60, lightBlue, QStringLiteral("{年级}/{班级}"), byPicture),
        make(QStringLiteral("身份证"), 0, 0, QSize(358, 441), 350, 0, 0, QColor(0xFF, 0xFF, 0xFF),
             QStringLiteral("{班级}"), byPicture),
        make(QStringLiteral("毕业照"), 0, 0, QSize(480, 640), 300, 20, 40, lightBlue, QStringLiteral("{班级}"),
             byPicture),
        // The school chooses the colour: the backdrop is kept until it does.
        make(QStringLiteral("学生证"), 0, 0, QSize(295, 413), 300, 10, 100, QColor(), QStringLiteral("{班级}"),
             byPicture),
    };
}

// Returns the first problem as text for the operator, or an empty string when the profile can be
// used. The dpi and millimetres are checked before the pixel size because PixelSize calculates
// with them.
QString ProfileProblem(const DeliveryProfile& p) {
    const QString name = p.name.trimmed();
    if (name.isEmpty()) {
        return QStringLiteral("方案名称是空的");
    }
    // Brackets enclose section names in an ini file and a line break ends an entry, so a name must
    // hold neither.
    if (name.contains(u'[') || name.contains(u']') || name.contains(u'\n') || name.contains(u'\r')) {
        return QStringLiteral("方案名称“%1”不能含有“[”“]”或换行").arg(name);
    }
    if (p.dpi < 1 || p.dpi > kMaxDpi) {
        return QStringLiteral("dpi 要是 1 到 %1 的整数").arg(kMaxDpi);
    }
    // The first test catches one side without the other. Two negative sides would pass it, as
    // neither is above 0, so they are tested separately.
    if ((p.widthMm > 0) != (p.heightMm > 0) || p.widthMm < 0 || p.heightMm < 0) {
        return QStringLiteral("毫米尺寸要有宽和高");
    }
    const QSize px = p.PixelSize();
    // This also bounds sizes that come from millimetres: 300 mm at 1000 dpi would be 11811 pixels
    // and is refused.
    if (px.width() < 1 || px.height() < 1 || px.width() > kMaxSide || px.height() > kMaxSide) {
        return QStringLiteral("照片尺寸要在 1 到 %1 像素之间").arg(kMaxSide);
    }
    if (p.minKb < 0 || p.maxKb < 0 || p.minKb > kMaxKb || p.maxKb > kMaxKb) {
        return QStringLiteral("KB 限制要在 0 到 %1 之间").arg(kMaxKb);
    }
    // A maxKb of 0 sets no upper limit, so there is nothing to compare the minimum with.
    if (p.maxKb > 0 && p.minKb > p.maxKb) {
        return QStringLiteral("KB 下限 %1 大于上限 %2").arg(p.minKb).arg(p.maxKb);
    }
    // ProfileFromFields splits at the last "/", so a slash in the file name would move part of it
    // into the folders the next time the fields are read.
    if (p.fileName.contains(u'/')) {
        return QStringLiteral("文件名模板不能含有“/”，文件夹写在文件夹模板里");
    }
    QString why;
    // The joined template is parsed, so a mistake in either the folders or the file name is found
    // here.
    if (!NameTemplate::Parse(p.NameTemplate(), &why)) {
        return why;
    }
    return QString();
}

QString ProfilesPath() {
    // Resolved against the process's working directory at each call, so changing that directory
    // changes which file is meant.
    return QDir::current().filePath(QStringLiteral("profiles.ini"));
}

bool ParseKbRange(const QString& text, int* minKb, int* maxKb) {
    const QString t = text.trimmed();
    const auto number = [](const QString& s, int* v) {
        bool ok = false;
        *v = s.trimmed().toInt(&ok);
        // toInt accepts a leading "+", which is refused here; an empty side of a range, as in
        // "20-", fails in toInt.
        return ok && *v >= 0 && *v <= kMaxKb && !s.contains(u'+');
    };
    // Parsed into locals so that the caller's values stay untouched when false is returned.
    int lo = 0;
    int hi = 0;
    if (!t.isEmpty()) {
        const qsizetype dash = t.indexOf(u'-');
        // A single number is the upper limit: "60" gives 0 and 60, while "20-40" gives 20 and 40.
        // Empty text skips this and gives 0 and 0.
        const bool ok = dash < 0 ? number(t, &hi) : number(t.left(dash), &lo) && number(t.mid(dash + 1), &hi);
        // Refuses a reversed range such as "40-20" and a range whose upper end is 0; a plain "0"
        // is accepted as no limit.
        if (!ok || (hi > 0 && lo > hi) || (dash >= 0 && hi == 0)) {
            return false;
        }
    }
    *minKb = lo;
    *maxKb = hi;
    return true;
}

DeliveryProfile ProfileFromFields(const DeliveryProfile& base, const QString& name, const QSize& pixels, int dpi,
                                  int minKb, int maxKb, const QColor& background, const QString& nameTemplate) {
    DeliveryProfile p = base;
    p.name = name.trimmed();
    // The result is the station's own profile, even when it is based on a built-in one.
    p.builtIn = false;
    // Millimetres survive only if size and dpi are unchanged. With 26×32 mm at 300 dpi, typing 350
    // dpi but leaving 307×378 must drop them, or PixelSize would return 358×441 instead of the
    // pixels entered.
    if (!(base.widthMm > 0 && pixels == base.PixelSize() && dpi == base.dpi)) {
        p.widthMm = p.heightMm = 0;
    }
    p.pixels = pixels;
    p.dpi = dpi;
    p.minKb = minKb;
    p.maxKb = maxKb;
    p.background = background;
    // "{年级}/{班级}/{图片命名}.jpg" splits into "{年级}/{班级}" and "{图片命名}.jpg". Without a slash the index
    // is -1, so mid(0) takes the whole text as the file name.
    const qsizetype slash = nameTemplate.lastIndexOf(u'/');
    p.folders = slash < 0 ? QString() : nameTemplate.left(slash);
    p.fileName = nameTemplate.mid(slash + 1);
    return p;
}

// Returns a copy of the first match, so the result outlives a reload of the list. Only the name
// asked for is trimmed, not the stored ones.
std::optional<DeliveryProfile> FindProfile(const QList<DeliveryProfile>& profiles, const QString& name) {
    for (const DeliveryProfile& p : profiles) {
        if (p.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0) {
            return p;
        }
    }
    return std::nullopt;
}

}  // namespace photoexport
