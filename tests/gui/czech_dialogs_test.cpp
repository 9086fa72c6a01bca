// The toolkit's own dialogs in Czech: the translation, the file and folder choosers.
#include <gtest/gtest.h>

#include <filesystem>

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QThread>
#include <QTranslator>

#include "gui/czech_qt.h"
#include "gui/window_dialogs.h"
#include "modal_helper.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

using test::WhenModal;

// Reads a known string before and after the Czech translation is installed, and checks that the
// translation changes it.
TEST(CzechQt, ToolkitTranslationIsLoaded) {
    const QString english = QCoreApplication::translate("QFileDialog", "Look in:");
    QTranslator* translator = InstallQtCzechTranslation(*qApp);
    ASSERT_NE(translator, nullptr) << "qtbase_cs.qm is not installed";
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), english);
    // The translator is removed and deleted here, so that the installation done by this test does
    // not remain in effect afterwards.
    QApplication::removeTranslator(translator);
    delete translator;
}

// What a dialog showed, captured inside the modal callback, because the dialog no longer exists
// once the choosing call has returned.
struct Seen {
    QString title;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QStringList labels;
    QStringList types;  // the type column's names of a folder and of the root
};

// Labels are read in a fixed order: look in, file name, file type, accept, reject. The type list
// is empty when the dialog has no icon provider.
Seen Look(QFileDialog* d) {
    const QAbstractFileIconProvider* provider = d->iconProvider();
    const QString here = d->directory().absolutePath();
    return {d->windowTitle(),
            d->fileMode(),
            {d->labelText(QFileDialog::LookIn), d->labelText(QFileDialog::FileName),
             d->labelText(QFileDialog::FileType), d->labelText(QFileDialog::Accept),
             d->labelText(QFileDialog::Reject)},
            provider ? QStringList{provider->type(QFileInfo(here)),
                                   provider->type(QFileInfo(QStringLiteral("/")))}
                     : QStringList{}};
}

// What the file list's type column shows for path once the list has read it.
QString TypeColumn(QFileDialog* d, const QString& path) {
    // The file system model is found among the dialog's children. Without one, the result is an
    // empty string.
    auto* model = d->findChild<QFileSystemModel*>();
    if (model == nullptr) return {};
    const QModelIndex index = model->index(path);
    QString shown;
    // The model fills in the type only after it has read the folder, so events are processed for
    // up to 500 rounds of 10 ms, about five seconds. If the type is still empty after that, empty
    // is returned.
    for (int i = 0; i < 500 && (shown = model->type(index)).isEmpty(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return shown;
}

TEST(CzechQt, FolderChooserIsCzechAndGivesTheFolder) {
    test::TempDir card;
    std::filesystem::create_directory(card.path() / "czech");
    TZqWinMessages messages;
    Seen seen;
    QString listed;
    WhenModal<QFileDialog>([&](QFileDialog* d) {
        seen = Look(d);
        // The dialog is pointed at the card folder, so that its czech subfolder appears in the
        // list.
        d->setDirectory(QString::fromStdString(card.path().string()));
        listed = TypeColumn(d, QString::fromStdString((card.path() / "czech").string()));
        static_cast<QDialog*>(d)->accept();  // QFileDialog hides it
    });
    const std::string chosen =
        messages.zqSelectFolderObj({}, "Vyberte kořenovou složku karty", card.dir());
    EXPECT_EQ(seen.title, QStringLiteral("Vyberte kořenovou složku karty"));
    EXPECT_EQ(seen.mode, QFileDialog::Directory);
    EXPECT_EQ(seen.labels,
              (QStringList{"Hledat v:", "Složka:", "Typ souboru:", "Vybrat", "Storno"}));
    EXPECT_EQ(seen.types, (QStringList{"Složka", "Jednotka"}));
    EXPECT_EQ(listed, QStringLiteral("Složka"));
    EXPECT_EQ(chosen, card.path().string());

    // A rejected dialog gives an empty string.
    WhenModal<QFileDialog>([](QFileDialog* d) { d->reject(); });
    EXPECT_EQ(messages.zqSelectFolderObj({}, "Vyberte kořenovou složku karty", card.dir()), "");
}

TEST(CzechQt, FileChooserIsCzech) {
    TZqWinMessages messages;
    Seen seen;
    WhenModal<QFileDialog>([&](QFileDialog* d) {
        seen = Look(d);
        d->reject();
    });
    // The file is opened and must exist, so the accept button carries the open label.
    EXPECT_EQ(messages.zqSelectFileObj({}, "uef", "Vyberte aktualizaci", {}, true, false), "");
    EXPECT_EQ(seen.title, QStringLiteral("Vyberte aktualizaci"));
    EXPECT_EQ(seen.labels,
              (QStringList{"Hledat v:", "Název souboru:", "Typ souboru:", "Otevřít", "Storno"}));
    EXPECT_EQ(seen.types, (QStringList{"Složka", "Jednotka"}));
}

// A file that need not exist is one to be written: the chooser saves, in Czech.
TEST(CzechQt, ChooserOfAFileToWriteIsASaveDialog) {
    TZqWinMessages messages;
    Seen seen;
    // This starts as AcceptOpen, so the check below fails if the callback never ran.
    QFileDialog::AcceptMode accept = QFileDialog::AcceptOpen;
    WhenModal<QFileDialog>([&](QFileDialog* d) {
        seen = Look(d);
        accept = d->acceptMode();
        d->reject();
    });
    // The fifth argument is false, meaning the file need not exist, and this turns the chooser
    // into a save dialog.
    EXPECT_EQ(
        messages.zqSelectFileObj({}, "json", "Uložit jako šablonu", "sablona.json", false, false),
        "");
    EXPECT_EQ(accept, QFileDialog::AcceptSave);
    EXPECT_EQ(seen.mode, QFileDialog::AnyFile);
    EXPECT_EQ(seen.labels,
              (QStringList{"Hledat v:", "Název souboru:", "Typ souboru:", "Uložit", "Storno"}));
}

}  // namespace
}  // namespace tarvik
