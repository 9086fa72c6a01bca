// The window's file chooser opens where the last file of the same kind was chosen.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <filesystem>

#include "app/folders.h"
#include "gui/window_dialogs.h"
#include "modal_helper.h"
#include "support/app_folders_in_temp.h"

namespace tarvik {
namespace {

using test::WhenModal;

// Runs one choice; opened receives the folder the chooser showed first.
std::string Choose(TZqWinMessages& messages, const char* extensions, const std::string& pick,
                   QString& opened) {
    // pick is captured by value. The folder the dialog opened in is recorded before any choice is
    // made.
    WhenModal<QFileDialog>([&opened, pick](QFileDialog* d) {
        opened = d->directory().absolutePath();
        if (pick.empty()) {
            d->reject();
            return;
        }
        d->selectFile(QString::fromStdString(pick));
        static_cast<QDialog*>(d)->accept();
    });
    // The call has no title and no start folder, and the file must exist, so the chooser itself
    // decides where to open.
    return messages.zqSelectFileObj({}, extensions, {}, {}, true, false);
}

// The path is turned into QDir's absolute form, so it compares equal to what the dialog reports.
QString Folder(const std::string& dir) {
    return QDir(QString::fromStdString(dir)).absolutePath();
}

TEST(FileChooserFolder, EachKindOpensWhereItsLastFileWasChosen) {
    test::AppFoldersInTemp folders;
    const std::string certs = folders.Path("certifikáty/");
    std::filesystem::create_directories(certs);
    test::WriteBytes(certs + "firma.p12", "x");
    TZqWinMessages messages;
    QString opened;

    // Nothing has been chosen yet, so the first p12 choice opens in USRDATDIR.
    EXPECT_EQ(Choose(messages, "p12;pfx", certs + "firma.p12", opened), certs + "firma.p12");
    EXPECT_EQ(opened, Folder(USRDATDIR()));
    // The next p12 choice opens where firma.p12 was found, even though it is then cancelled.
    EXPECT_EQ(Choose(messages, "p12;pfx", {}, opened), "");
    EXPECT_EQ(opened, Folder(certs));
    // The uef kind keeps its own folder, which is still the default.
    EXPECT_EQ(Choose(messages, "uef", {}, opened), "");
    EXPECT_EQ(opened, Folder(USRDATDIR()));
}

}  // namespace
}  // namespace tarvik
