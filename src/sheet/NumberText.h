#pragma once

#include <QString>

// How numeric cells read as text: the way a spreadsheet user reads them.
namespace xls {

// Whole numbers without a decimal part ("3", "20130101"); others in the shortest
// decimal form that reads back as the same double ("0.1", "123456.789"), in exponent
// form only for very large or very small magnitudes ("1e+20", "1e-07").
QString NumberText(double value);

// True for the built-in number formats that show a date or time: 14-22 and 45-47, and
// the East Asian date formats 27-36 and 50-58 that Chinese and Japanese Excel define.
bool IsBuiltInDateFormat(int formatIndex);

// True for a format code that shows a date: it holds d, y, or m without h or s (so
// "h:mm" stays a number), outside quoted text, escaped characters and [...] sections.
bool IsDateFormatCode(const QString& code);

// The serial day number as YYYY-MM-DD in the 1900 date system (with its fictitious
// 1900-02-29, serial 60) or the 1904 system; empty when the value is no date Excel
// can show.
QString DateText(double serial, bool dateSystem1904);

}  // namespace xls
