/*
 * Gives each update test a fresh program folder in a TempDir, with its card folder czech/ under it
 * and the application folders pointed there until the fixture is destroyed. Scripted dialogs serve
 * as the dialog service, and the fixture's TErr shows errors and infos through MsgError and
 * MsgInfo, so tests read them back as recorded dialog calls. Helpers write card files, snapshot
 * the card's regular files, and pack containers either as an update package or as the box data
 * file. The member order matters: root precedes session and restore, which use its path, and
 * dialogs precedes registered.
 */
#pragma once
// A program folder with its card folder, the program folders pointed at it, scripted dialogs
// and an error object that shows through them, as the window has it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "app/dialogs.h"
#include "app/dialogs_scripted.h"
#include "app/folders.h"
#include "app/terr.h"
#include "card/card_session.h"
#include "container/container_key.h"
#include "container/files_xml_storage.h"
#include "support/test_support.h"
#include "update/box_restore.h"

namespace tarvik::test {

namespace fs = std::filesystem;

using TFileMap = std::map<std::string, std::string>;

class UpdateFixture : public ::testing::Test {
  protected:
    UpdateFixture() : registered(dialogs) {
        OverrideAppFolders(MakeAppFolders(root.dir(), "TarvikSet", root.dir() + "tmp/"));
        err.AssignMessages(
            [](std::string_view sender, std::int32_t code, const std::string& msg,
               const std::string& title, bool prnerror,
               bool) { MsgError(sender, code, msg, title, prnerror); },
            [](std::string_view sender, const std::string& msg, const std::string& title,
               const std::string& data,
               const std::string& options) { MsgInfo(sender, msg, title, data, options); },
            nullptr);
        // The card folder exists from the start, so WriteCard and CardFiles work before any test
        // creates files.
        fs::create_directories(Card());
    }
    ~UpdateFixture() override { ResetAppFolders(); }

    std::string Card() const { return root.dir() + "czech/"; }
    fs::path CardPath(std::string_view name) const { return fs::path(Card()) / name; }
    void WriteCard(std::string_view name, std::string_view bytes) const {
        WriteBytes(CardPath(name), bytes);
    }

    // Every file of a folder with its content.
    static TFileMap Snapshot(const fs::path& dir) {
        TFileMap files;
        // A missing folder gives an empty map rather than an error.
        if (!fs::exists(dir)) return files;
        // Only regular files are listed, so a folder in a file's place, as in the unwritable-file
        // test, is not part of a snapshot.
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) files[e.path().filename().string()] = ReadBytes(e.path());
        return files;
    }
    TFileMap CardFiles() const { return Snapshot(Card()); }

    // A container of the given files; update package or box data file.
    std::string MakeContainer(std::string_view fileName, const TFileMap& files, bool update) {
        // The source folder is named after the container, so packing one container never picks up
        // another's files.
        const fs::path src = root.path() / ("src-" + std::string(fileName));
        fs::create_directories(src);
        for (const auto& [name, bytes] : files) WriteBytes(src / name, bytes);
        const std::string target = root.dir() + std::string(fileName);
        const std::uint32_t key = ContainerKey();
        TErr packErr;
        EXPECT_TRUE(FilesToXMLFile(packErr, target, src.string() + "/", key, key,
                                   update ? kUpdateFilesTag : kBoxDataFilesTag,
                                   update ? kUpdateRootTag : kBoxDataRootTag));
        // The source folder is removed, so only the packed container stays in the program folder.
        fs::remove_all(src);
        return target;
    }
    std::string MakePackage(const TFileMap& files) {
        return MakeContainer("update.uef", files, true);
    }
    // The box data file eetdata.raw in the program folder.
    std::string MakeBoxData(const TFileMap& files) {
        return MakeContainer(std::string(kBoxDataFileName), files, false);
    }

    // A plain (format 127) p_cust.ini.
    static std::string PCust(std::string_view snr, std::string_view dic) {
        // For example PCust("123", "CZ1") gives 002=CZ1, 003=11 and 016=123, each ended by CRLF.
        // The tests read the serial from 016 and the DIC from 002.
        return "002=" + std::string(dic) + "\r\n003=11\r\n016=" + std::string(snr) + "\r\n";
    }

    std::vector<TDialogCall> Infos() const { return dialogs.CallsOf(TDialogCallKind::Info); }
    std::vector<TDialogCall> Errors() const { return dialogs.CallsOf(TDialogCallKind::Error); }
    std::vector<TDialogCall> Inputs() const { return dialogs.CallsOf(TDialogCallKind::Input); }

    TempDir root;
    TScriptedDialogs dialogs;
    TScopedDialogService registered;
    TErr err;
    // The card folder here is the same path as Card(), so the session loads the files the helpers
    // write.
    CardSession session{err, root.dir(), root.dir() + "czech/"};
    TBoxRestore restore{session, err};
};

}  // namespace tarvik::test
