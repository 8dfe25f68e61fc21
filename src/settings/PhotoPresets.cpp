/*
 * Supplies the choices of the photo settings dialog and turns them into the texts that get stored.
 * The item lists are what the operator sees, and the index chosen there selects the stored width
 * and height or resolution. Every candidate setting, preset or typed, can then be put through one
 * check that yields a message and the field to blame. The item lists and the lookup tables are
 * tied together by position alone, so an entry added to one needs its partner at the same index.
 */
#include "settings/PhotoPresets.h"

#include "platform/Text.h"
#include "settings/PhotoGeometry.h"

namespace settings {
namespace {

// A whole number without sign, at most nine digits so it fits an int.
bool readWholeNumber(const QString& text, int* value) {
    // Blanks around the number are accepted, and *value keeps its old content when the text is
    // refused.
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 9 || !platform::IsAsciiDigits(t)) {
        return false;
    }
    *value = platform::AtoiLike(t);
    return true;
}

}  // namespace

QStringList SizePresetItems() {
    // Each item begins with its width because a stored width is matched to its item by prefix.
    return {QStringLiteral("22×32(身份证)"), QStringLiteral("25×35(一寸照)"), QStringLiteral("26×32(学籍照)"),
            QStringLiteral("27×38(小一寸)"), QStringLiteral("33×48(普证照)"), QStringLiteral("40×55(大一寸)")};
}

QStringList DpiPresetItems() {
    // 350 dpi: the education office's ID photo (26 x 32 mm at 350 dpi, with 26×32 above).
    return {QStringLiteral("  72dpi"), QStringLiteral("150dpi"), QStringLiteral("200dpi"),
            QStringLiteral("250dpi"),  QStringLiteral("300dpi"), QStringLiteral("350dpi")};
}

SizeTexts SizeTextsForPreset(int index) {
    // Five rows serve six items: index 5, the 40×55 item, is covered by the return after the
    // table.
    static const char* const kSizes[][2] = {{"22", "32"}, {"25", "35"}, {"26", "32"}, {"27", "38"}, {"33", "48"}};
    if (index >= 0 && index < static_cast<int>(std::size(kSizes))) {
        return {QString::fromLatin1(kSizes[index][0]), QString::fromLatin1(kSizes[index][1])};
    }
    return {QStringLiteral("40"), QStringLiteral("55")};
}

QString DpiTextForPreset(int index) {
    static const char* const kDpis[] = {"72", "150", "200", "250", "300", "350"};
    // Index -1, a combo with nothing chosen, fails this test and gets 300.
    if (index >= 0 && index < static_cast<int>(std::size(kDpis))) {
        return QString::fromLatin1(kDpis[index]);
    }
    return QStringLiteral("300");
}

// For 26 mm at 350 dpi, 91000 + 127 = 91127, and dividing by 254 gives 358. The product is formed
// in 64 bits so that large arguments do not overflow an int.
int RoundedPixels(int millimetres, int dpi) {
    // (mm x dpi x 10 + 127) / 254 rounds half up without floating point.
    return static_cast<int>((static_cast<qint64>(millimetres) * dpi * 10 + 127) / 254);
}

QList<OutputPreset> OutputPresets() {
    const auto preset = [](const QString& name, int w, int h, int dpi) {
        return OutputPreset{name, w, h, dpi, QSize(RoundedPixels(w, dpi), RoundedPixels(h, dpi))};
    };
    return {preset(QStringLiteral("证件照 26×32 mm 350 dpi"), 26, 32, 350)};
}

int FindItemWithPrefix(const QStringList& items, const QString& text) {
    // Every item begins with the empty text, so without this test an empty value would select item
    // 0.
    if (text.isEmpty()) {
        return -1;
    }
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].startsWith(text, Qt::CaseInsensitive)) {
            return i;
        }
    }
    return -1;
}

QString CheckPhotoSetting(const QString& width, const QString& height, const QString& dpi, int* field) {
    int w = 0;
    int h = 0;
    int d = 0;
    const QString sizeRule =
        QStringLiteral("照片的宽和高必须是 1 到 %1 之间的整数（单位：毫米）。").arg(kMaxMillimetres);
    // The range is tested after the text has parsed, so w holds the typed number by then.
    if (!readWholeNumber(width, &w) || w < 1 || w > kMaxMillimetres) {
        *field = 0;
        return QStringLiteral("宽度“%1”无效：").arg(width.trimmed()) + sizeRule;
    }
    if (!readWholeNumber(height, &h) || h < 1 || h > kMaxMillimetres) {
        *field = 1;
        return QStringLiteral("高度“%1”无效：").arg(height.trimmed()) + sizeRule;
    }
    if (!readWholeNumber(dpi, &d) || d < 1 || d > kMaxDpi) {
        *field = 2;
        return QStringLiteral("分辨率“%1”无效：分辨率必须是 1 到 %2 之间的整数（单位：dpi）。")
            .arg(dpi.trimmed())
            .arg(kMaxDpi);
    }
    const int pw = PhotoPixels(w, d);
    const int ph = PhotoPixels(h, d);
    // Both sides fit the pixel limit here, so the refusal is put down to the proportions and
    // *field points at the width.
    if (pw <= kMaxPhotoPixels && ph <= kMaxPhotoPixels && !IsValidPhotoSetting(w, h, d)) {
        *field = 0;
        return QStringLiteral("%1×%2 毫米的照片太窄或太宽：宽和高之比不能超过 %3 倍。").arg(w).arg(h).arg(kMaxAspect);
    }
    if (!IsValidPhotoSetting(w, h, d)) {
        *field = 3;
        return QStringLiteral(
                   "%1×%2 毫米、%3 dpi 的照片将有 %4×%5 像素，超过了每边 %6 像素的上限，"
                   "这样大的照片无法处理。请减小照片尺寸或分辨率。")
            .arg(w)
            .arg(h)
            .arg(d)
            .arg(PhotoPixels(w, d))
            .arg(PhotoPixels(h, d))
            .arg(kMaxPhotoPixels);
    }
    *field = -1;
    return {};
}

}  // namespace settings
