/*
 * Picks one of two Qt catalogues from the locale, loads it from Qt's translations folder and
 * installs it through a translator that the application owns.
 */
#include "platform/QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace platform {

QString QtCatalogueFor(const QLocale& locale) {
    // The language test comes first: an English locale in Hong Kong does not count as Traditional
    // and gets qtbase_zh_CN.
    const bool traditional =
        locale.language() == QLocale::Chinese &&
        (locale.script() == QLocale::TraditionalChineseScript || locale.territory() == QLocale::Taiwan ||
         locale.territory() == QLocale::HongKong || locale.territory() == QLocale::Macao);
    return traditional ? QStringLiteral("qtbase_zh_TW") : QStringLiteral("qtbase_zh_CN");
}

QString InstallQtTranslations(QCoreApplication* application, const QLocale& locale) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QString name = QtCatalogueFor(locale);
    auto* translator = new QTranslator(application);
    // Either step may fail; deleting here keeps a useless translator from staying a child of the
    // application.
    if (!translator->load(name, folder) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return {};
    }
    return QDir(folder).filePath(name + QStringLiteral(".qm"));
}

}  // namespace platform
