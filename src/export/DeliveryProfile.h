#pragma once

#include <QColor>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <optional>

#include "export/PhotoOutput.h"

// Delivery profiles: the form one receiver asks photos in (size, resolution, file size,
// background colour, names and folders). The four the program knows are built in; a
// station keeps its own, and changes to the built-in ones, in profiles.ini. No widgets.
namespace photoexport {

// A background colour the operator can name.
struct NamedColour {
    QString key;   // as the command line takes it: "lightblue"
    QString name;  // as the operator reads it: "浅蓝"
    QColor colour;
};
// white, lightblue, blue, red, lightgrey, in that order.
const QList<NamedColour>& BackgroundColours();
// A key, a Chinese name or "#RRGGBB" (case does not matter); nullopt for anything else.
std::optional<QColor> ParseBackground(const QString& text);
// The key of a named colour, otherwise "#RRGGBB"; empty for an invalid colour.
QString BackgroundText(const QColor& colour);
// The operator's name of a named colour, otherwise "#RRGGBB"; "原背景" for an invalid one.
QString BackgroundTitle(const QColor& colour);

struct DeliveryProfile {
    QString name;
    // The print size: in millimetres when widthMm is set, otherwise pixels at dpi.
    double widthMm = 0;
    double heightMm = 0;
    QSize pixels;
    int dpi = 300;
    int minKb = 0;      // 0: no lower limit
    int maxKb = 0;      // 0: no upper limit
    QColor background;  // invalid: the backdrop the photo was taken against
    QString folders;    // a name template for the folders ("{年级}/{班级}"); empty: none
    QString fileName = QStringLiteral("{图片命名}.jpg");
    bool builtIn = false;  // one of the four, unchanged by the station

    // millimetres at dpi rounded to the nearest pixel, or the pixels given.
    QSize PixelSize() const;
    // The millimetres given, or the pixels at dpi.
    QSizeF PrintSizeMm() const;
    // folders and fileName joined by "/".
    QString NameTemplate() const;
    OutputSpec Output() const;
    // "26×32 mm 300 dpi，≤60 KB，浅蓝" for lists.
    QString Summary() const;
};

// 学籍照, 身份证, 毕业照, 学生证, as the receivers publish them.
QList<DeliveryProfile> BuiltInProfiles();

// Why the profile cannot be used, or an empty text.
QString ProfileProblem(const DeliveryProfile& profile);

// The station's profile file: profiles.ini in the working directory.
QString ProfilesPath();

struct ProfileList {
    QList<DeliveryProfile> profiles;  // the built-in ones first, then the station's
    QStringList problems;             // sections of the file that could not be read, and why
};

// The built-in profiles with the station's over them: a section named like a built-in
// profile replaces it, any other adds one. A missing file is no problem.
ProfileList LoadProfiles(const QString& path = ProfilesPath());

// Writes the profile as a section of the file (replacing one of its name), keeping the
// other sections as they are. False, with the reason, for a profile that cannot be used
// or a file that cannot be written (the old file is then unchanged).
bool SaveProfile(const DeliveryProfile& profile, QString* error, const QString& path = ProfilesPath());

// "60" (an upper limit alone) or "20-40" (a range), whole numbers from 0 to 100000, the
// lower not above the upper; empty is no limit. False for anything else.
bool ParseKbRange(const QString& text, int* minKb, int* maxKb);

// The profile the export dialog's fields make, named name: base's millimetres are kept
// while the pixels and dpi are still the ones they make, and the name template is split
// at its last "/" into the folders and the file name.
DeliveryProfile ProfileFromFields(const DeliveryProfile& base, const QString& name, const QSize& pixels, int dpi,
                                  int minKb, int maxKb, const QColor& background, const QString& nameTemplate);

// The profile of that name (case does not matter), or nullopt.
std::optional<DeliveryProfile> FindProfile(const QList<DeliveryProfile>& profiles, const QString& name);

}  // namespace photoexport
