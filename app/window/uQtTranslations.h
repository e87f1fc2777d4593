// Qt's own texts in Portuguese: the standard buttons of the boxes ("Sim", "Não", "Cancelar"),
// the folder dialog and the context menus of the edit fields, from Qt's translations for
// pt_BR (Debian's qt6-translations-l10n), whatever the environment's language: every text of
// the program is Brazilian Portuguese.
#pragma once

class QCoreApplication;

// Installs the translation of Qt's base texts into App; false when it is not installed (the
// texts stay English).
bool ZORLoadQtTranslations(QCoreApplication& App);
