/*
 * Finds and installs Qt's Russian catalogue. TranslationFolders lists three candidate folders, two
 * relative to the executable and one in Qt's own installation. InstallTranslations sets the
 * Russian locale, tries the folders in order, installs the first catalogue that loads and returns
 * its path.
 */
#include "shell/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace norvane {

namespace {
constexpr const char* kQtCatalogue = "qtbase";
}  // namespace

QStringList TranslationFolders() {
  const QString exeDir = QCoreApplication::applicationDirPath();
  QStringList folders;
  // An installed package keeps its copy in <prefix>/share/norvane/translations.
  folders << QDir(exeDir).filePath(QStringLiteral("../share/norvane/translations"));
  folders << QDir(exeDir).filePath(QStringLiteral("translations"));
  folders << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  return folders;
}

QString InstallTranslations(QCoreApplication& app) {
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  QLocale::setDefault(russian);
  // The translator is parented to the application; if no folder yields the catalogue it is
  // deleted, and the empty return means nothing was installed.
  auto* translator = new QTranslator(&app);
  for (const QString& folder : TranslationFolders()) {
    if (translator->load(russian, QString::fromLatin1(kQtCatalogue), QStringLiteral("_"), folder)) {
      app.installTranslator(translator);
      return translator->filePath();
    }
  }
  delete translator;
  return {};
}

}  // namespace norvane
