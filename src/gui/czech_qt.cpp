#include "gui/czech_qt.h"

#include <QApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tarvik {

QTranslator* InstallQtCzechTranslation(QApplication& app) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Czech, QLocale::CzechRepublic), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return nullptr;
    }
    QApplication::installTranslator(translator);
    return translator;
}

void SetCzechFileDialogLabels(QFileDialog& dialog, bool folder) {
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Hledat v:"));
    dialog.setLabelText(QFileDialog::FileName,
                        folder ? QStringLiteral("Složka:") : QStringLiteral("Název souboru:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Typ souboru:"));
    dialog.setLabelText(QFileDialog::Accept,
                        folder ? QStringLiteral("Vybrat") : QStringLiteral("Otevřít"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Storno"));
}

}  // namespace tarvik
