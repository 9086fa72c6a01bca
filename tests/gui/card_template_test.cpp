// Templates: the window's values saved as the object of "card show --json" and put into the
// fields of the next card; a template that cannot be used changes nothing.
#include <QAction>
#include <QLineEdit>
#include <QSpinBox>
#include <chrono>
#include <filesystem>

#include "card/card_config.h"
#include "check/card_json.h"
#include "support/cert_factory.h"
#include "window_fixture.h"

namespace tarvik::test {
namespace {

constexpr const char* kDic = "CZ00000019";

// The fixture adds helpers that trigger window actions by object name, read line edits by name,
// and write a certificate and a template file into the test's temporary folder.
class CardTemplateTest : public WindowFixture {
  protected:
    void Trigger(const char* action) {
        // The action is looked up by its object name. The tests check the results right after this
        // call, so the action's work, including its queued dialogs, has to be done by then.
        window->findChild<QAction*>(QString::fromLatin1(action))->trigger();
    }
    std::string Edit(const char* name) { return W<QLineEdit>(name)->text().toStdString(); }
    // A certificate of kDic that opens with "Heslo-1".
    std::string WriteCert() {
        // The certificate is valid from a day before now until 300 days after it, so it is current
        // whenever the window checks it.
        const auto now = std::chrono::system_clock::now();
        const auto p12 = tmp.path() / "firma.p12";
        MakeCert(TaxpayerSpec(kDic, now - kCertDay, now + 300 * kCertDay))
            .WritePkcs12(p12, "Heslo-1", P12Kind::TripleDes);
        return p12.string();
    }
    std::string WriteTemplate(const std::string& json) {
        // Every call writes the same file, so each case in a loop replaces the previous template.
        const std::string path = tmp.dir() + "sablona.json";
        WriteBytes(path, json);
        return path;
    }
};

TEST_F(CardTemplateTest, SavedTemplateIsTheCardObjectWithPasswordsOnlyWhenAsked) {
    Open(true);
    // These are the values the saved template has to carry. The password is what the two rounds
    // handle differently.
    session->Edit([](CardConfig& c) {
        c.CashSNR = "00012345";
        c.Taxpayers[0].DicPopl = kDic;
        c.Taxpayers[0].PlaceID = "7";
        c.Taxpayers[0].CertPassword = "Heslo-1";
    });
    for (const bool secrets : {false, true}) {
        SCOPED_TRACE(secrets);
        // A name without its extension gets it.
        dialogs.QueueFile(tmp.dir() + "obchod");
        // The answer to whether passwords go into the file: false in the first round, true in the
        // second. The same file is overwritten each time.
        dialogs.QueueAnswer(secrets);
        Trigger("actSaveTemplate");
        std::string message;
        // The file is read back with the card JSON parser itself, so the saved template must be a
        // valid card object.
        const auto doc =
            ParseCardJson(ReadBytes(tmp.path() / "obchod.json"), "obchod.json", message);
        ASSERT_TRUE(doc) << message;
        EXPECT_EQ((*doc)["cash_snr"], "00012345");
        EXPECT_EQ((*doc)["t1"]["dic"], kDic);
        EXPECT_EQ((*doc)["t1"]["place"], "7");
        // Without passwords the field is masked as "***", not left out.
        EXPECT_EQ((*doc)["t1"]["password"], secrets ? "Heslo-1" : "***");
        // With passwords it is kept from other users, as the card's secrets are.
        if (secrets) {
            // Masking with perms::all keeps only the permission bits, which must be read and write
            // for the owner alone.
            EXPECT_EQ(std::filesystem::status(tmp.path() / "obchod.json").permissions() &
                          std::filesystem::perms::all,
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        // "card set --from-json" takes it as it is.
        std::vector<TCardAssignment> assignments;
        // Both the masked file and the one with the clear password must convert into assignments
        // without an error.
        EXPECT_TRUE(CardAssignmentsFromJson(*doc, TJsonSecrets::jsSkip, assignments, message))
            << message;
    }
    EXPECT_TRUE(dialogs.CallsOf(TDialogCallKind::Error).empty());
}

TEST_F(CardTemplateTest, AppliedTemplateFillsTheFieldsAndChoosesTheCertificateAsUsual) {
    const std::string cert = WriteCert();
    Open(true);
    // This template carries fields that must not be taken: card_dir, cash_snr, and a masked t1
    // password listed in invalid_fields. Its t1 DIČ differs from the certificate's, and t2 has no
    // certificate.
    dialogs.QueueFile(
        WriteTemplate(R"({"card_dir": "/jinde/czech/", "cash_snr": "4711", "server": ")" +
                      std::string(kPlaygroundServerAddress) +
                      R"(", "timeout": 9, "set_customer": true,
            "t1": {"dic": "CZ12345678", "place": "3", "dic_pover": "", "cert": ")" +
                      cert +
                      R"(", "cert_name": "firma.p12", "password": "***"},
            "t2": {"dic": "CZ699001237", "place": "4", "cert": "", "password": ""},
            "invalid_fields": ["t1.password"]})"));
    // The window asks for the certificate's password because the template's one is hidden, and
    // this queued input is the answer.
    dialogs.QueueInput("Heslo-1");  // the certificate's password, asked
    Trigger("actApplyTemplate");
    EXPECT_TRUE(dialogs.CallsOf(TDialogCallKind::Error).empty());
    const auto inputs = dialogs.CallsOf(TDialogCallKind::Input);
    ASSERT_EQ(inputs.size(), 1u);
    // The prompt starts empty: the masked "***" is never offered as the password.
    EXPECT_EQ(inputs[0].valueIn, "");      // a hidden password is not taken
    EXPECT_EQ(Edit("edtEETCashSNR"), "");  // the box's own serial is never taken
    EXPECT_EQ(Edit("edtEETServer"), kPlaygroundServerAddress);
    EXPECT_EQ(W<QSpinBox>("seEETMDO")->value(), 9);
    EXPECT_EQ(Edit("edtEETPlaceID"), "3");
    EXPECT_EQ(Edit("edtEETCert"), "firma.p12");
    // As "Vybrat certifikát": the DIČ comes from the certificate.
    EXPECT_EQ(Edit("edtEETDIC"), kDic);
    // The password typed at the prompt is stored in the session's config for taxpayer 1.
    EXPECT_EQ(session->Config().Taxpayers[0].CertPassword, "Heslo-1");
    EXPECT_EQ(Edit("edtCust2DIC"), "CZ699001237");
    EXPECT_EQ(Edit("edtCust2Prov"), "4");
    // Applying a template counts as a change to be saved.
    EXPECT_TRUE(session->SomeChanged());
}

// The certificate file does not exist. The DIČ and the password are still taken, and a single info
// message names the path together with the taxpayer's number.
TEST_F(CardTemplateTest, MissingCertificateIsNamedAndTheOtherFieldsAreTaken) {
    Open(true);
    dialogs.QueueFile(WriteTemplate(
        R"({"t1": {"dic": "CZ12345678", "cert": "/karta/czech/p_key.pfx", "password": "P1"}})"));
    Trigger("actApplyTemplate");
    EXPECT_EQ(Edit("edtEETDIC"), "CZ12345678");
    EXPECT_EQ(session->Config().Taxpayers[0].CertPassword, "P1");
    const auto infos = dialogs.CallsOf(TDialogCallKind::Info);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_NE(infos[0].msg.find("/karta/czech/p_key.pfx (poplatník 1)"), std::string::npos)
        << infos[0].msg;
}

// Each template is faulty in a different way. Several of them also carry a valid cash_snr, so a
// single bad field rejects the whole template.
TEST_F(CardTemplateTest, TemplateThatCannotBeUsedChangesNothing) {
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {"{\"cash_snr\": ", "není platný JSON"},
        {"[1, 2]", "JSON musí být jeden objekt"},
        {R"({"cash_snr": "1", "t1": {"barva": "modrá"}})", "neznámé pole t1.barva"},
        {R"({"cash_snr": "1", "timeout": "pět"})", "Mezní doba odezvy v šabloně musí být celé"},
        {R"({"cash_snr": "1", "set_customer": 2})", "set_customer v šabloně musí být 0 nebo 1"},
        {R"({"t1": {"dic": "CZ1\nCZ2"}})", "t1.dic v šabloně se na kartu nedá uložit"},
        {R"({"t1": {"place": ["1"]}})", "nemá jednoduchou hodnotu"},
    };
    Open(true);
    // Taken once before any case, so each case is compared against the original state. This also
    // shows that no case left a change for the next one.
    const std::string before = CardJsonText(CardJson(*session, true));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Clearing the calls makes each case count only its own error dialog.
        dialogs.ClearCalls();
        dialogs.QueueFile(WriteTemplate(c.json));
        Trigger("actApplyTemplate");
        const auto errors = dialogs.CallsOf(TDialogCallKind::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].msg.find(c.message), std::string::npos) << errors[0].msg;
        // Every rejection, whatever its cause, carries the same closing sentence.
        EXPECT_NE(errors[0].msg.find("Nastavení zůstalo beze změny."), std::string::npos);
        EXPECT_EQ(CardJsonText(CardJson(*session, true)), before);
        EXPECT_FALSE(session->SomeChanged());
    }
}

}  // namespace
}  // namespace tarvik::test
