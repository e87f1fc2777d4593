// Qt's translations; see uQtTranslations.h.
#include "uQtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

// Loads Qt's qtbase catalogue for a fixed pt_BR locale and installs it; App owns the translator
// from creation, so only a failed load deletes it here.
bool ZORLoadQtTranslations(QCoreApplication& App)
{
    auto* translator = new QTranslator(&App);
    if (!translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
