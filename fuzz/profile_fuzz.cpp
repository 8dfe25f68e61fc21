// libFuzzer target: a settings file (config.ini or the application profile) with
// arbitrary contents, read the way the program reads it: the photo settings, the export
// folder, the camera sources and the saved column layouts.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "platform/Profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString path = fuzzsupport::ScratchPath("profile.ini");
    fuzzsupport::WriteFile(path, fuzzsupport::Bytes(data, size));
    static const char* const kEntries[][2] = {
        {"pho", "width"},      {"PHO", "Height"},     {"pho", "dpi"}, {"pho", "path"},
        {"camera", "source1"}, {"camera", "source2"}, {"", ""},       {"[", "="},
    };
    for (const auto& entry : kEntries) {
        platform::ReadProfileString(path, QLatin1String(entry[0]), QLatin1String(entry[1]));
        platform::ReadProfileString(path, QLatin1String(entry[0]), QLatin1String(entry[1]), QString(), 4);
    }
    for (const char* key : {"1041", "1010", "ListCtrl"}) {
        platform::ReadProfileBinary(path, QStringLiteral("ListCtrls"), QLatin1String(key));
    }
    return 0;
}
