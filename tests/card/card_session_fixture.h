/*
 * Gives each card test a fresh temporary root with the card folder "czech/" under it, and an error
 * object whose shown messages land in shown as code and text. Sessions come from NewSession, bound
 * to that err, the root and the card folder. Tests plant and read card files by name through Write
 * and Read. Tests call Save instead of SaveCard because it adds a read-back of a changed box data
 * file. Fill gives both taxpayers their values.
 */
#pragma once
// A program folder with its card folder, the program folders pointed at it, and an error object
// whose shown messages are kept.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/folders.h"
#include "app/terr.h"
#include "card/card_session.h"
#include "container/container_key.h"
#include "container/files_xml_storage.h"
#include "support/test_support.h"

namespace tarvik {

namespace fs = std::filesystem;

constexpr std::string_view kPlayground = "https://pg.eet.cz:443/eet/services/EETServiceSOAP/v3";

class CardSessionTest : public ::testing::Test {
  protected:
    // App folders point into root before any session is made, with tmp under root too. The
    // destructor resets them so no later test sees this root.
    CardSessionTest() {
        OverrideAppFolders(MakeAppFolders(root.dir(), "TarvikSet", root.dir() + "tmp/"));
        // Only the code and the text of each message are kept; the other arguments are ignored.
        err.AssignMessages(
            [this](std::string_view, std::int32_t code, const std::string& msg, const std::string&,
                   bool, bool) {
                shown.push_back({code, msg});
            },
            nullptr, nullptr);
    }
    ~CardSessionTest() override { ResetAppFolders(); }

    // Ends with a slash, so Card() + name is a path in the card folder.
    std::string Card() const { return root.dir() + "czech/"; }
    fs::path CardPath(std::string_view name) const { return fs::path(Card()) / name; }
    std::string Read(std::string_view name) const { return test::ReadBytes(CardPath(name)); }
    void Write(std::string_view name, std::string_view bytes) const {
        test::WriteBytes(CardPath(name), bytes);
    }
    CardSession NewSession() { return CardSession(err, root.dir(), Card()); }

    // SaveCard; a box data file that a successful save wrote must read back, or the next
    // restore would fail.
    bool Save(CardSession& s) {
        const fs::path backup = root.path() / "eetdata.raw";
        const auto bytes = [&] { return fs::exists(backup) ? test::ReadBytes(backup) : ""; };
        const std::string before = bytes();
        const bool ok = s.SaveCard();
        // The read-back runs only when the save succeeded and left a backup that differs from the
        // one before; a failed save or an unchanged backup is not read.
        if (ok && fs::exists(backup) && bytes() != before) {
            TErr readErr;
            TFilesXmlStorage storage(readErr);
            storage.XMLRootName = kBoxDataRootTag;
            storage.XMLFilesTagName = kBoxDataFilesTag;
            storage.DecodeXORCardFile = ContainerKey();
            storage.DecodeXORCardData = ContainerKey();
            // Every listed entry is accepted, so the expectation fails only when the listing
            // itself fails, and it prints readErr's text.
            EXPECT_TRUE(storage.FilesListXMLData(
                backup.string(), Card(),
                [](const std::string&, std::uint64_t, std::optional<std::chrono::sys_seconds>) {
                    return true;
                }))
                << "the box data file does not read back: " << readErr.EStr();
        }
        return ok;
    }

    // A fully filled card model.
    static void Fill(CardConfig& c) {
        c.CashSNR = "1234567";
        c.ServerAddress = std::string(kPlayground);
        c.MDOTimeoutSec = 7;
        c.Taxpayers[0].CertPassword = "heslo";
        c.Taxpayers[0].DicPopl = "CZ1234567890";
        c.Taxpayers[0].PlaceID = "11";
        c.Taxpayers[0].DicPover = "CZ00000019";
        c.Taxpayers[1].CertPassword = "Příliš žluťoučký kůň";
        c.Taxpayers[1].DicPopl = "CZ12345678";
        c.Taxpayers[1].PlaceID = "999999";
    }

    struct Shown {
        std::int32_t code;
        std::string text;
    };
    test::TempDir root;
    TErr err;
    std::vector<Shown> shown;
};

}  // namespace tarvik
