#pragma once
// Qt's own texts in Russian: the file dialogs, the context menus of the text
// fields and the standard buttons come from Qt's translation catalogue
// "qtbase_ru", loaded at start-up beside the program's locale.
#include <QString>
#include <QStringList>

class QCoreApplication;

namespace norvane {

// The folders searched for "qtbase_ru.qm", in order: the program's own
// translations (an installed package's share folder, then beside the
// executable), then Qt's translations folder.
QStringList TranslationFolders();

// Sets the program's locale (Russian, Russia) as the default and installs
// Qt's Russian catalogue into `app`. Returns the file that was loaded, or an
// empty text when none was found (Qt then speaks English).
QString InstallTranslations(QCoreApplication& app);

}  // namespace norvane
