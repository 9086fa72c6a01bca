// The certificate items and the online test of a card check, joined to the card-level items.
#include "check/card_verdicts.h"

#include <chrono>
#include <string_view>

#include "app/terr.h"
#include "app/text_util.h"
#include "card/card_session.h"
#include "card/cust_file.h"
#include "card/taxpayer_cert.h"
#include "crypto/cert_checker.h"
#include "crypto/zqopenssl.h"
#include "eetclient/taxpayer_test.h"
#include "platform/clock.h"
#include "platform/file_names.h"
#include "platform/files.h"

namespace tarvik {

namespace {

using enum TCheckState;

// As "cert info" warns.
constexpr auto kCertWarnBefore = std::chrono::days(30);
constexpr std::string_view kCaFileName = "cacert.pem";

// An error object's text on one line.
std::string OneLine(const std::string& text) {
    std::string out;
    for (const std::string& line : ReportLines(text)) {
        const std::string trimmed = Trim(line);
        if (!trimmed.empty()) out += (out.empty() ? "" : " ") + trimmed;
    }
    return out;
}

// A taxpayer counts when it has a DIČ or a certificate; taxpayer 1 always.
bool TaxpayerSet(const CardConfig& c, std::size_t i) {
    return i == 0 || !c.Taxpayers[i].DicPopl.empty() || !c.Taxpayers[i].CertName.empty();
}

// The certificate copy of taxpayer i: present, opens with the stored password, has the key EET
// takes, names the DIČ, valid now; then, with the box's CA file on the card, trusted by it.
void CheckCertificate(const CardSession& session, std::size_t i, std::vector<TCheckItem>& items) {
    const CardConfig& c = session.Config();
    const TaxpayerSettings& t = c.Taxpayers[i];
    const std::string n = std::to_string(i + 1);
    const std::string key = "t" + n + ".cert";
    const std::string name(kCertFileNames[i]);
    const std::string file = FindFileIgnoreCase(session.CardDir(), name);
    if (!RegularFileExists(file)) {
        items.push_back({key, ckError,
                         "Na kartě chybí certifikát " + name + " poplatníka " + n +
                             ": vyberte ho (tarvikset-cli card set t" + n + ".cert=SOUBOR)."});
        return;
    }
    TErr err;
    TCertInfo info;
    if (!GetCertInfo(err, file, t.CertPassword, "", ctP12, info)) {
        if (std::string why; PasswordNotToBlame(CertFileFault(file, t.CertPassword, &why))) {
            items.push_back({key, ckError,
                             why + ": vyberte jiný certifikát (tarvikset-cli card set t" + n +
                                 ".cert=SOUBOR)."});
            return;
        }
        items.push_back({key, ckError,
                         "Certifikát " + name + " nejde otevřít uloženým heslem (" +
                             OneLine(err.EStr()) + "): zadejte heslo (tarvikset-cli card set t" +
                             n + ".password_env=PROMĚNNÁ) nebo vyberte jiný certifikát."});
        return;
    }
    if (const std::string problem = EETKeyProblem(info); !problem.empty()) {
        items.push_back({key, ckError, "Certifikát " + name + " nelze pro EET použít: " + problem});
        return;
    }
    if (!EqualsIgnoreCase(info.SubjectCN, t.DicPopl)) {
        items.push_back({key, ckError,
                         "Certifikát " + name + " patří DIČ " + info.SubjectCN + ", poplatník " +
                             n + " má DIČ " + t.DicPopl +
                             ": vyberte certifikát tohoto poplatníka nebo opravte DIČ."});
        return;
    }
    const auto now = std::chrono::time_point_cast<std::chrono::seconds>(Now());
    const std::string until = FormatCertDateTime(info.NotAfterLoc);
    if (now < info.NotBeforeUTC) {
        items.push_back({key, ckError,
                         "Certifikát " + name + " ještě neplatí (od " +
                             FormatCertDateTime(info.NotBeforeLoc) +
                             "): zkontrolujte datum a čas počítače nebo vyberte jiný."});
        return;
    }
    if (now > info.NotAfterUTC) {
        items.push_back({key, ckError,
                         "Platnost certifikátu " + name + " skončila " + until +
                             ": vyberte nový certifikát poplatníka " + n + "."});
        return;
    }
    if (now + kCertWarnBefore > info.NotAfterUTC) {
        items.push_back({key, ckWarning,
                         "Platnost certifikátu " + name + " končí " + until +
                             ": obstarejte včas nový certifikát poplatníka " + n + "."});
    } else {
        items.push_back(
            {key, ckOk,
             "Certifikát " + name + " pro " + info.SubjectCN + " platí do " + until + "."});
    }

    const std::string ca = FindFileIgnoreCase(session.CardDir(), kCaFileName);
    if (!RegularFileExists(ca)) return;
    TErr caErr;
    TCertChecker checker(caErr);
    checker.SetCertificates({ca});
    if (checker.openssl_verify_certfn(file, t.CertPassword, "", ctP12)) {
        items.push_back({key + "_ca", ckOk,
                         "Certifikát " + name + " vydala autorita ze souboru " +
                             std::string(kCaFileName) + "."});
    } else {
        const std::string why = caErr.IsError() ? " (" + OneLine(caErr.EStr()) + ")" : "";
        items.push_back({key + "_ca", ckError,
                         "Certifikát " + name + " nevydala autorita ze souboru " +
                             std::string(kCaFileName) + why +
                             ": box mu nebude věřit; vyberte certifikát od této autority nebo "
                             "načtěte aktualizaci firmwaru se správným " +
                             std::string(kCaFileName) + "."});
    }
}

// The taxpayer test of "eet test" with the card's saved values.
TCheckItem OnlineTest(const CardSession& session, std::size_t i) {
    const CardConfig& c = session.Config();
    const std::string key = "t" + std::to_string(i + 1) + ".online";
    const TTaxpayerTestInput input = TaxpayerTestInput<TTaxpayerTestInput>(session, i);
    if (input.CertFile.empty())
        return {key, ckError, "Test EET nelze spustit: není nastaven certifikát."};
    TErr err;
    const TTaxpayerTestResult result = RunTaxpayerTest(err, "eet", input);
    if (result.Ok) return {key, ckOk, "Test EET se serverem " + c.ServerAddress + " prošel."};
    return {key, ckError,
            "Test EET se serverem " + c.ServerAddress + " selhal: " + OneLine(result.Failure) +
                " Podrobnosti: tarvikset-cli eet test " + std::to_string(i + 1) + "."};
}

}  // namespace

std::vector<TCheckItem> CheckCardOffline(const CardSession& session) {
    std::vector<TCheckItem> items = CheckCard(session);
    if (DirectoryExists(session.CardDir()))
        for (std::size_t i = 0; i < session.Config().Taxpayers.size(); ++i)
            if (TaxpayerSet(session.Config(), i)) CheckCertificate(session, i, items);
    return items;
}

std::vector<TCheckItem> CheckCardOnline(const CardSession& session) {
    std::vector<TCheckItem> items;
    if (DirectoryExists(session.CardDir()))
        for (std::size_t i = 0; i < session.Config().Taxpayers.size(); ++i)
            if (TaxpayerSet(session.Config(), i)) items.push_back(OnlineTest(session, i));
    return items;
}

}  // namespace tarvik
