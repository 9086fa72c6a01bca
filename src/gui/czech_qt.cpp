#include "gui/czech_qt.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tarvik {

namespace {

// The toolkit's translation lacks the type names of folders and drives; files keep the
// system's names of their types.
class TCzechFileTypes : public QFileIconProvider {
  public:
    QString type(const QFileInfo& info) const override {
        if (info.isRoot()) return QStringLiteral("Jednotka");
        if (info.isDir()) return QStringLiteral("Složka");
        return QFileIconProvider::type(info);
    }
};

}  // namespace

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
    dialog.setLabelText(QFileDialog::Accept, folder ? QStringLiteral("Vybrat")
                                             : dialog.acceptMode() == QFileDialog::AcceptSave
                                                 ? QStringLiteral("Uložit")
                                                 : QStringLiteral("Otevřít"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Storno"));
    // Shared by every dialog and kept to the program's end: the file list's model uses it
    // from its own thread.
    static TCzechFileTypes fileTypes;
    dialog.setIconProvider(&fileTypes);
}

}  // namespace tarvik
