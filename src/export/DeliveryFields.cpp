/*
 * Fills the preset and background boxes, copies a chosen entry into the edit fields, and turns the
 * fields back into a DeliveryProfile to use or save. The preset box keeps a fixed order: the
 * as-stored entry at index 0, the plain size presets, then the profiles from firstProfile_ on, so
 * an index tells which kind was chosen. Both boxes are editable and typing can leave the index on
 * an old item, so an item counts as chosen only while the box shows its exact text. Load must run
 * before profiles can be recognised, as it sets profiles_ and firstProfile_.
 */
#include "export/DeliveryFields.h"

#include <QComboBox>
#include <QLineEdit>

#include "export/PhotoOutput.h"
#include "platform/Message.h"
#include "settings/PhotoGeometry.h"
#include "settings/PhotoPresets.h"

namespace {

QString ItemText(const photoexport::DeliveryProfile& p) {
    const QSize px = p.PixelSize();
    return QStringLiteral("%1（%2×%3 像素，%4）")
        .arg(p.name)
        .arg(px.width())
        .arg(px.height())
        .arg(photoexport::BackgroundTitle(p.background));
}

}  // namespace

CDeliveryFields::CDeliveryFields(QWidget* owner, const Controls& controls)
    : QObject(owner), owner_(owner), c_(controls) {
    c_.preset->setEditable(true);
    // Without NoInsert, pressing Enter would add the typed name to the list as an item with no
    // profile behind it.
    c_.preset->setInsertPolicy(QComboBox::NoInsert);
    c_.preset->setToolTip(QStringLiteral("选一个交付方案；输入新名称后按“保存方案”，把下面的设置存为本校的方案"));
    c_.background->setEditable(true);
    c_.background->setInsertPolicy(QComboBox::NoInsert);
    c_.background->setToolTip(QStringLiteral("导出时把背景换成这个颜色（也可输入 #RRGGBB）；原照片不变"));
    // Added without item data, so reading its data as a QColor gives an invalid colour, the sign
    // for keeping the backdrop as taken.
    c_.background->addItem(photoexport::BackgroundTitle(QColor()));
    for (const photoexport::NamedColour& colour : photoexport::BackgroundColours()) {
        c_.background->addItem(colour.name, colour.colour);
    }
}

void CDeliveryFields::Load() {
    // Clearing the box loses the selection, so its text is kept to find the entry again. The whole
    // item text must match: a profile whose size or colour has changed falls back to index 0.
    const QString current = c_.preset->currentText();
    c_.preset->clear();
    c_.preset->addItem(QStringLiteral("原样（存储的照片）"));
    for (const settings::OutputPreset& preset : settings::OutputPresets()) {
        c_.preset->addItem(
            QStringLiteral("%1（%2×%3 像素）").arg(preset.name).arg(preset.pixels.width()).arg(preset.pixels.height()));
    }
    // Must be taken after the presets and before the first profile: with 5 presets the first
    // profile sits at index 6.
    firstProfile_ = c_.preset->count();
    const photoexport::ProfileList list = photoexport::LoadProfiles();
    profiles_ = list.profiles;
    for (const photoexport::DeliveryProfile& p : profiles_) {
        // The name is stored as item data because the visible text also carries size and colour;
        // ChosenProfile and OnSave look profiles up by it.
        c_.preset->addItem(ItemText(p), p.name);
        c_.preset->setItemData(c_.preset->count() - 1, p.Summary() + QStringLiteral("\n") + p.NameTemplate(),
                               Qt::ToolTipRole);
    }
    const int again = c_.preset->findText(current);
    c_.preset->setCurrentIndex(again >= 0 ? again : 0);
    if (!list.problems.isEmpty()) {
        platform::ShowMessage(
            owner_, QStringLiteral("profiles.ini 里有方案不能用，已跳过：\n%1").arg(list.problems.join(u'\n')),
            QString(), platform::Buttons::Ok, platform::Icon::Exclamation);
    }
}

void CDeliveryFields::OnPresetChosen(int index) {
    const QList<settings::OutputPreset> presets = settings::OutputPresets();
    if (index == 0) {
        c_.size->clear();
        c_.dpi->clear();
        SelectBackground(QColor());
    } else if (index > 0 && index <= presets.size()) {
        // Index 0 is the as-stored entry, so item 1 is presets[0]. A plain preset sets size and
        // dpi only; KB, name template and background keep what they hold.
        const settings::OutputPreset& p = presets[index - 1];
        c_.size->setText(QStringLiteral("%1x%2").arg(p.pixels.width()).arg(p.pixels.height()));
        c_.dpi->setText(QString::number(p.dpi));
    } else if (const std::optional<photoexport::DeliveryProfile> p = ChosenProfile()) {
        const QSize px = p->PixelSize();
        c_.size->setText(QStringLiteral("%1x%2").arg(px.width()).arg(px.height()));
        c_.dpi->setText(QString::number(p->dpi));
        c_.kb->setText(p->minKb > 0   ? QStringLiteral("%1-%2").arg(p->minKb).arg(p->maxKb)
                       : p->maxKb > 0 ? QString::number(p->maxKb)
                                      : QString());
        c_.nameTemplate->setText(p->NameTemplate());
        SelectBackground(p->background);
    }
}

bool CDeliveryFields::ReadBackground(QColor* colour) const {
    const int index = c_.background->currentIndex();
    // If "#112233" is typed over the selected "白色", the index can still point at white, so the
    // texts must agree before the item's colour is used.
    if (index >= 0 && c_.background->currentText() == c_.background->itemText(index)) {
        *colour = c_.background->itemData(index).value<QColor>();
        return true;
    }
    const QString text = c_.background->currentText().trimmed();
    // An emptied box means the same as the as-taken entry. This is tested before ParseBackground,
    // which finds no colour in either text.
    if (text.isEmpty() || text == photoexport::BackgroundTitle(QColor())) {
        *colour = QColor();
        return true;
    }
    const std::optional<QColor> parsed = photoexport::ParseBackground(text);
    if (!parsed) {
        return false;
    }
    *colour = *parsed;
    return true;
}

// Gives nullopt for the as-stored entry, a size preset, or text typed over an item. An index of
// -1, with nothing selected, fails the first test too.
std::optional<photoexport::DeliveryProfile> CDeliveryFields::ChosenProfile() const {
    const int index = c_.preset->currentIndex();
    if (index < firstProfile_ || c_.preset->currentText() != c_.preset->itemText(index)) {
        return std::nullopt;
    }
    return photoexport::FindProfile(profiles_, c_.preset->itemData(index).toString());
}

std::optional<photoexport::DeliveryProfile> CDeliveryFields::CurrentProfile(bool needName) {
    const std::optional<photoexport::DeliveryProfile> chosen = ChosenProfile();
    const int index = c_.preset->currentIndex();
    const bool typed = index < 0 || c_.preset->currentText() != c_.preset->itemText(index);
    // A profile keeps its own name and typed text becomes a new one. A plain preset leaves the
    // name empty, so its caption with the pixel size in it is not saved as a name.
    QString name = chosen ? chosen->name : typed ? c_.preset->currentText().trimmed() : QString();
    if (name.isEmpty() && !needName) {
        // The size text, such as "358x441", stands in for the name.
        name = c_.size->text().trimmed();
    }
    if (name.isEmpty()) {
        Refuse(c_.preset, QStringLiteral("请选一个交付方案，或在“预设”框里输入新方案的名称。"));
        return std::nullopt;
    }
    const std::optional<QSize> size = photoexport::ParseSize(c_.size->text());
    if (!size) {
        Refuse(c_.size, QStringLiteral("方案要有像素尺寸，写成 宽x高，例如 358x441。"));
        return std::nullopt;
    }
    bool ok = false;
    const int dpi = c_.dpi->text().trimmed().toInt(&ok);
    if (!ok || dpi < 1 || dpi > settings::kMaxDpi) {
        Refuse(c_.dpi, QStringLiteral("方案的 dpi 要是 1 到 %1 的整数。").arg(settings::kMaxDpi));
        return std::nullopt;
    }
    int minKb = 0;
    int maxKb = 0;
    if (!photoexport::ParseKbRange(c_.kb->text(), &minKb, &maxKb)) {
        Refuse(c_.kb, QStringLiteral("KB 写成上限（60）或范围（20-40）。"));
        return std::nullopt;
    }
    QColor background;
    if (!ReadBackground(&background)) {
        Refuse(c_.background, QStringLiteral("背景颜色要从列表里选，或写成 #RRGGBB。"));
        return std::nullopt;
    }
    // The base supplies what the fields do not show, above all a size in millimetres. A typed name
    // that matches a listed profile, ignoring case, builds on that profile; otherwise the base is
    // an empty one.
    const photoexport::DeliveryProfile base =
        chosen.value_or(photoexport::FindProfile(profiles_, name).value_or(photoexport::DeliveryProfile{}));
    photoexport::DeliveryProfile p =
        photoexport::ProfileFromFields(base, name, *size, dpi, minKb, maxKb, background, c_.nameTemplate->text());
    // Catches what the field checks above do not, such as a template that NameTemplate::Parse
    // rejects.
    const QString problem = photoexport::ProfileProblem(p);
    if (!problem.isEmpty()) {
        Refuse(c_.nameTemplate, problem);
        return std::nullopt;
    }
    return p;
}

void CDeliveryFields::OnSave() {
    const std::optional<photoexport::DeliveryProfile> p = CurrentProfile();
    if (!p) {
        return;
    }
    QString error;
    if (!photoexport::SaveProfile(*p, &error)) {
        platform::ShowMessage(owner_, QStringLiteral("方案没有保存：%1").arg(error), QString(), platform::Buttons::Ok,
                              platform::Icon::Error);
        return;
    }
    // Load replaces profiles_ and rebuilds the box; p is a copy and stays valid. A newly typed
    // bare name does not equal the item text with size and colour, so Load falls back to index 0
    // and the loop below has to select the saved profile.
    Load();
    for (int i = firstProfile_; i < c_.preset->count(); ++i) {
        if (c_.preset->itemData(i).toString() == p->name) {
            c_.preset->setCurrentIndex(i);
        }
    }
    platform::ShowMessage(owner_, QStringLiteral("方案“%1”已保存到工作站的 profiles.ini。").arg(p->name));
}

void CDeliveryFields::Refuse(QWidget* field, const QString& text) {
    platform::ShowMessage(owner_, text, QString(), platform::Buttons::Ok, platform::Icon::Exclamation);
    field->setFocus();
}

void CDeliveryFields::SelectBackground(const QColor& colour) {
    for (int i = 0; i < c_.background->count(); ++i) {
        const QColor item = c_.background->itemData(i).value<QColor>();
        // Validity is compared as well as the value because an invalid QColor has the rgb of
        // black: without it, black would select the as-taken entry.
        if (item.isValid() == colour.isValid() && (!colour.isValid() || item.rgb() == colour.rgb())) {
            c_.background->setCurrentIndex(i);
            return;
        }
    }
    // For a colour not in the list only the text changes and the index stays, which is why
    // ReadBackground compares the texts.
    c_.background->setEditText(photoexport::BackgroundText(colour));
}
