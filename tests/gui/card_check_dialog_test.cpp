// "Zkontrolovat kartu" in the window: the verdicts of the card check for the card as saved, in a
// dialog; offered after "Uložit a ukončit" only when something is wrong.
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>
#include <chrono>
#include <optional>

#include "card/card_session.h"
#include "check/card_verdicts.h"
#include "eet_service.h"
#include "gui/card_check_dialog.h"
#include "modal_helper.h"
#include "platform/folder_lock.h"
#include "support/cert_factory.h"
#include "window_fixture.h"

namespace tarvik::test {
namespace {

constexpr const char* kDic = "CZ00000019";

class CardCheckDialogTest : public WindowFixture {
  protected:
    CardCheckDialogTest() {
        hooks.AfterSave = [](TTarvikSet& saved) {
            OfferCardCheckAfterSave(&saved, saved.Session());
        };
    }

    // Saves the window's values with "Uložit a ukončit"; what the check dialog shows after
    // it, nullopt when none came up.
    std::optional<std::vector<QString>> SaveAndSeeOffer() {
        std::optional<std::vector<QString>> seen;
        QObject waiting;  // no dialog: the wait ends with this call
        WhenModal<TCardCheckDialog>(
            [&seen](TCardCheckDialog* d) {
                seen = Rows(d);
                d->reject();
            },
            &waiting);
        dialogs.QueueAnswer(true);
        W<QPushButton>("btnEETSaveAndClose")->click();
        return seen;
    }

    // "STATE key" of each row.
    static std::vector<QString> Rows(TCardCheckDialog* d) {
        std::vector<QString> rows;
        auto* list = d->findChild<QTableWidget*>(QStringLiteral("lstItems"));
        for (int i = 0; i < list->rowCount(); ++i)
            rows.push_back(list->item(i, 0)->text() + u' ' + list->item(i, 1)->text());
        return rows;
    }

    // The items "tarvikset-cli card check" finds on the card as saved.
    std::vector<QString> CliRows() {
        CardSession card(GlobalErr(), app.dir(), CardDir());
        card.LoadCard(lmCheck);
        std::vector<QString> rows;
        for (const TCheckItem& i : CheckCardOffline(card))
            rows.push_back(QString::fromUtf8(CheckStateText(i.state)) + u' ' +
                           QString::fromStdString(i.key));
        return rows;
    }

    // A card the box can take: the box's files, a CA file that issued taxpayer 1's
    // certificate, the production server.
    void FillReadyCard() {
        const auto now = std::chrono::system_clock::now();
        const TestCert ca =
            MakeCert(CASpec("Autorita", "Zkušební", now - kCertDay, now + 400 * kCertDay));
        const TestCert cert =
            MakeCert(TaxpayerSpec(kDic, now - kCertDay, now + 300 * kCertDay), &ca);
        const auto p12 = tmp.path() / "firma.p12";
        cert.WritePkcs12(p12, "Heslo-1", P12Kind::TripleDes);
        for (const char* name :
             {"p_sign.pem", "start", "czech", "cz_check", "cacheck.pem", "czech.xml"})
            WriteBytes(app.path() / "czech" / name, "x");
        ca.WriteCertPem(app.path() / "czech" / "cacert.pem");
        // Files written behind the open window's back: read the card again, or the save asks
        // whether to overwrite a card another program changed.
        session->LoadCard(lmFull);
        session->Adjust([&](CardConfig& cfg) {
            cfg.CashSNR = "12345678";
            cfg.Taxpayers[0] = {kDic, "1", "", "firma.p12", p12.string(), "Heslo-1"};
        });
    }
};

TEST_F(CardCheckDialogTest, MenuShowsTheVerdictsOfTheCardAsSavedWithTheirStates) {
    Open(true);
    session->Adjust([&](CardConfig& cfg) { cfg.Taxpayers[0].DicPopl = kDic; });
    ASSERT_FALSE(SaveAndSeeOffer()->empty());  // no certificate: offered
    Open(true);
    // An unsaved change is named; the check still sees the card as saved.
    session->Edit([](CardConfig& c) { c.ServerAddress = "https://127.0.0.1/"; });
    QString summary;
    bool unsavedNoted = false;
    QColor errorColour;
    std::vector<QString> rows;
    WhenModal<TCardCheckDialog>([&](TCardCheckDialog* d) {
        rows = Rows(d);
        summary = d->findChild<QLabel*>(QStringLiteral("lblSummary"))->text();
        unsavedNoted = d->findChild<QLabel*>(QStringLiteral("lblUnsaved")) != nullptr;
        auto* list = d->findChild<QTableWidget*>(QStringLiteral("lstItems"));
        for (int i = 0; i < list->rowCount(); ++i)
            if (list->item(i, 1)->text() == QStringLiteral("t1.cert"))
                errorColour = list->item(i, 0)->foreground().color();
        d->reject();
    });
    window->findChild<QAction*>(QStringLiteral("actCheckCard"))->trigger();
    EXPECT_EQ(rows, CliRows());
    EXPECT_TRUE(std::find(rows.begin(), rows.end(), QStringLiteral("OK server")) != rows.end());
    EXPECT_TRUE(std::find(rows.begin(), rows.end(), QStringLiteral("CHYBA t1.cert")) != rows.end());
    EXPECT_EQ(errorColour, QColor(200, 0, 0));
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Karta není připravena (chyby: ")))
        << summary.toStdString();
    EXPECT_TRUE(unsavedNoted);
}

TEST_F(CardCheckDialogTest, AfterSaveOfferedOnlyWhenSomethingIsWrong) {
    Open(true);
    FillReadyCard();
    const auto ready = SaveAndSeeOffer();
    EXPECT_FALSE(ready) << ready->size() << " rows, first: " << ready->front().toStdString();
    EXPECT_FALSE(window->isVisible());

    Open(true);
    session->Edit([](CardConfig& c) { c.ServerAddress = std::string(kPlaygroundServerAddress); });
    const auto playground = SaveAndSeeOffer();
    ASSERT_TRUE(playground);
    EXPECT_TRUE(std::find(playground->begin(), playground->end(),
                          QStringLiteral("VAROVÁNÍ server")) != playground->end());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(CardCheckDialogTest, CardHeldByAnotherProgramIsReportedAndNoDialogShows) {
    Open(true);
    TFolderLock other;
    bool busy = false;
    ASSERT_TRUE(other.Acquire(app.dir(), std::chrono::milliseconds(0), busy));
    bool shown = false;
    QObject waiting;
    WhenModal<TCardCheckDialog>(
        [&shown](TCardCheckDialog* d) {
            shown = true;
            d->reject();
        },
        &waiting);
    window->findChild<QAction*>(QStringLiteral("actCheckCard"))->trigger();
    EXPECT_FALSE(shown);
    EXPECT_EQ(dialogs.CallsOf(TDialogCallKind::Error).size(), 1u);
}

// "Zkontrolovat i online" adds the EET test of each taxpayer with the saved values, once.
TEST_F(CardCheckDialogTest, OnlineButtonAddsTheEetTestOfEachTaxpayer) {
    LocalService service(tmp.path());
    ASSERT_FALSE(service.url.empty()) << "bin/eet-simulator did not start";
    WriteBytes(app.path() / "TarvikSet.ini", "[EET]\r\nTrustedCAFile=" + service.caFile + "\r\n");
    Open(true);
    FillReadyCard();
    session->Adjust([&](CardConfig& cfg) { cfg.ServerAddress = service.url; });
    ASSERT_TRUE(SaveAndSeeOffer());  // the server on this computer: an error
    Open(true);
    std::vector<QString> before;
    std::vector<QString> after;
    bool enabledAfter = true;
    WhenModal<TCardCheckDialog>([&](TCardCheckDialog* d) {
        before = Rows(d);
        auto* online = d->findChild<QPushButton*>(QStringLiteral("btnOnline"));
        online->click();
        after = Rows(d);
        enabledAfter = online->isEnabled();
        d->reject();
    });
    window->findChild<QAction*>(QStringLiteral("actCheckCard"))->trigger();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    EXPECT_EQ(after.back(), QStringLiteral("OK t1.online"));
    EXPECT_FALSE(enabledAfter);
}

}  // namespace
}  // namespace tarvik::test
