#pragma once

#include <QLocale>
#include <QString>

class QCoreApplication;

namespace platform {

// The name of Qt's own catalogue for the window's standard texts (file dialogs, the
// buttons of message boxes): every text of the program is Chinese, so it is Simplified
// Chinese ("qtbase_zh_CN") unless the locale asks for Traditional Chinese
// ("qtbase_zh_TW": Taiwan, Hong Kong, Macao or the Traditional script).
QString QtCatalogueFor(const QLocale& locale);

// Loads that catalogue from Qt's translations folder and installs it in the
// application. Returns the file that was loaded, or an empty string when there is none
// (Qt's texts then stay English and everything else works).
QString InstallQtTranslations(QCoreApplication* application, const QLocale& locale = QLocale::system());

}  // namespace platform
