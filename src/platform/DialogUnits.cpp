/*
 * Converts dialog template measurements to pixels. MeasureBaseUnits() derives the base units from
 * a font, both FromDialogUnits() overloads scale by them, and DialogFont() supplies a font in the
 * family ChineseFontFamily() picks.
 */
#include "platform/DialogUnits.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>
#include <algorithm>

namespace platform {
namespace {

// Windows' MulDiv: the product in 64 bits, the quotient rounded half away from zero.
int mulDiv(int value, int numerator, int denominator) {
    const long long p = static_cast<long long>(value) * numerator;
    // 42 / 4 is 10.5 and gives 44 / 4 = 11; -42 gives -11. The denominator must be positive.
    const long long half = denominator / 2;
    return static_cast<int>(p >= 0 ? (p + half) / denominator : (p - half) / denominator);
}

}  // namespace

BaseUnits MeasureBaseUnits(const QFont& font) {
    const QFontMetrics fm(font);
    const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // letters / 26 is twice the average of the 52 letters, so adding 1 and halving rounds it: 338
    // gives 13, then 7.
    const int average = (letters / 26 + 1) / 2;
    const int ideograph = (fm.horizontalAdvance(QChar(0x4E2D)) + 1) / 2;
    return BaseUnits{std::max({average, ideograph, 1}), std::max(fm.height(), 1)};
}

QRect FromDialogUnits(const BaseUnits& units, int x, int y, int width, int height) {
    const int left = mulDiv(x, units.x, 4);
    const int top = mulDiv(y, units.y, 8);
    // Edges are converted, not sizes, so neighbouring controls still meet after rounding. With
    // units.x = 6, x = 1 and width = 1 give edges 2 and 3, a width of 1, where the width alone
    // would round to 2.
    const int right = mulDiv(x + width, units.x, 4);
    const int bottom = mulDiv(y + height, units.y, 8);
    return QRect(left, top, right - left, bottom - top);
}

QSize FromDialogUnits(const BaseUnits& units, int width, int height) {
    return QSize(mulDiv(width, units.x, 4), mulDiv(height, units.y, 8));
}

QString ChineseFontFamily() {
    // Looked up once; fonts installed later are not noticed.
    static const QString family = [] {
        const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        for (const QString& preferred : {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                         QStringLiteral("Droid Sans Fallback")}) {
            if (families.contains(preferred)) {
                return preferred;
            }
        }
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

QFont DialogFont(int pointSize) {
    QFont font;
    const QString family = ChineseFontFamily();
    if (!family.isEmpty()) {
        font.setFamilies({family});
    }
    // Sizes in pixels at 96 dots per inch, so layouts do not depend on the screen's
    // reported resolution (the offscreen platform and Xvfb report different ones).
    font.setPixelSize(std::max(1, (pointSize * 96 + 36) / 72));
    return font;
}

}  // namespace platform
