#include "sheet/NumberText.h"

#include <QDate>
#include <QLocale>
#include <cmath>

namespace xls {

QString NumberText(double value) {
    if (!std::isfinite(value)) {
        return QStringLiteral("#NUM!");
    }
    if (value == 0) {
        return QStringLiteral("0");  // also for -0
    }
    const double magnitude = std::fabs(value);
    if (magnitude < 1e15 && std::trunc(value) == value) {
        return QString::number(static_cast<qint64>(value));
    }
    if (magnitude >= 1e-5 && magnitude < 1e15) {
        return QString::number(value, 'f', QLocale::FloatingPointShortest);
    }
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

bool IsBuiltInDateFormat(int formatIndex) {
    return (formatIndex >= 14 && formatIndex <= 22) || (formatIndex >= 27 && formatIndex <= 36) ||
           (formatIndex >= 45 && formatIndex <= 47) || (formatIndex >= 50 && formatIndex <= 58);
}

bool IsDateFormatCode(const QString& code) {
    bool dayOrYear = false;
    bool month = false;
    bool time = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == u'"') {
            const qsizetype end = code.indexOf(u'"', i + 1);
            i = end < 0 ? code.size() : end;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;  // the next character is shown literally or only measures a width
        } else if (c == u'[') {
            const qsizetype end = code.indexOf(u']', i + 1);
            const QString inside = code.mid(i + 1, end < 0 ? -1 : end - i - 1).toLower();
            // [h], [mm], [ss]: elapsed time; anything else is a colour, condition or locale.
            if (!inside.isEmpty() && (inside.count(u'h') == inside.size() || inside.count(u'm') == inside.size() ||
                                      inside.count(u's') == inside.size())) {
                time = true;
            }
            i = end < 0 ? code.size() : end;
        } else {
            switch (c.toLower().unicode()) {
                case u'd':
                case u'y':
                    dayOrYear = true;
                    break;
                case u'm':
                    month = true;
                    break;
                case u'h':
                case u's':
                    time = true;
                    break;
                default:
                    break;
            }
        }
    }
    return dayOrYear || (month && !time);
}

QString DateText(double serial, bool dateSystem1904) {
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466) {
        return QString();
    }
    // Excel rounds to the second before it shows the day, so 0.9999999 of a day is the next day.
    const auto days = static_cast<qint64>(std::floor(std::round(serial * 86400.0) / 86400.0));
    if (dateSystem1904) {
        const QDate date = QDate(1904, 1, 1).addDays(days);
        return date.year() <= 9999 ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
    }
    // Serial 1 is 1900-01-01; Excel counts 1900 as a leap year, so serial 60 is the
    // day that never was and later serials are one day ahead of the calendar.
    if (days == 0) {
        return QStringLiteral("1900-01-00");
    }
    if (days == 60) {
        return QStringLiteral("1900-02-29");
    }
    const QDate date = QDate(1899, 12, days < 60 ? 31 : 30).addDays(days);
    return date.year() <= 9999 ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

}  // namespace xls
