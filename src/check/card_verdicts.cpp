// The certificate items and the online test of a card check, joined to the card-level items.
#include "check/card_verdicts.h"

#include <optional>
#include <string_view>

#include "app/terr.h"
#include "app/text_util.h"
#include "card/card_session.h"
#include "card/cust_file.h"
#include "card/taxpayer_cert.h"
#include "check/cert_choice.h"
#include "check/cert_verdict.h"
#include "crypto/cert_checker.h"
#include "crypto/certificates.h"
#include "eetclient/taxpayer_test.h"
#include "platform/file_names.h"
#include "platform/files.h"

namespace tarvik {

namespace {

using enum TCheckState;

// An error object's text on one line.
std::string OneLine(const std::string& text) {
    // Keeps only the non-empty trimmed lines that ReportLines splits the text into, with one space
    // between them, so blank lines leave no double spaces.
    std::string out;
    for (const std::string& line : ReportLines(text)) {
        const std::string trimmed = Trim(line);
        if (!trimmed.empty()) out += (out.empty() ? "" : " ") + trimmed;
    }
    return out;
}

// The message of an exception an error entry holds, without the "Context:Class " it begins with.
std::string ExceptionMessage(const std::string& extraText) {
    const std::size_t space = extraText.find(' ');
    // The prefix counts only when a colon comes before the first space. For example, "Ctx:Cls bad
    // data" has its space at 7 and colon at 3 and yields "bad data", while "bad file: x" stays
    // whole. Without any colon, find gives npos, which is never below space.
    const bool prefixed = space != std::string::npos && extraText.find(':') < space;
    return prefixed ? extraText.substr(space + 1) : extraText;
}

// A taxpayer counts when it has a DIČ or a certificate; taxpayer 1 always.
bool TaxpayerSet(const CardConfig& c, std::size_t i) {
    // Because i == 0 always counts, taxpayer 1 is judged even with an empty DIČ and no
    // certificate, and so gets a missing-certificate item.
    return i == 0 || !c.Taxpayers[i].DicPopl.empty() || !c.Taxpayers[i].CertName.empty();
}

// The damaged taxpayer file that took taxpayer i's password with it: p_cust.ini holds the serial
// number that unscrambles both taxpayers' values, t_cust.ini only taxpayer 2's.
std::optional<std::string> LostWith(const CardSession& session, std::size_t i) {
    // Returns the first damaged name that matches. For i == 0 only kCustFileNames[0] counts; for i
    // == 1 either file does.
    for (const std::string& damaged : session.DamagedFiles())
        if (SameFileName(damaged, kCustFileNames[0]) ||
            (i == 1 && SameFileName(damaged, kCustFileNames[1])))
            return damaged;
    return std::nullopt;
}

// An item of taxpayer i that cannot be judged while its values are lost.
TCheckItem LostItem(const std::string& key, const std::string& what, const std::string& file) {
    // The file argument names the damaged file, so the message tells the user which taxpayer file
    // broke.
    return {key, ckError,
            what + ": soubor poplatníka " + file +
                " je poškozený a heslo k certifikátu z něj nelze přečíst. Kartu neukládejte, "
                "nejprve obnovte poslední nastavení (viz položka taxpayers)."};
}

// The certificate copy of taxpayer i: present, opens with the stored password, EET takes it,
// names the DIČ; a warning near its end. True when it opened, so that its chain can be judged.
bool CheckCertificate(const CardSession& session, std::size_t i, std::vector<TCheckItem>& items) {
    using enum TCertVerdictKind;
    const TaxpayerSettings& t = session.Config().Taxpayers[i];
    const std::string n = std::to_string(i + 1);
    const std::string key = "t" + n + ".cert";
    const std::string name(kCertFileNames[i]);
    const std::string choose = "tarvikset-cli card set t" + n + ".cert=SOUBOR";
    const std::string password = "tarvikset-cli card set t" + n + ".password_env=PROMĚNNÁ";
    // Uses the default crRegularOnly reading, so only a regular file in the card folder counts.
    // FindFileIgnoreCase finds the copy whatever its letter case.
    const TCertVerdict verdict =
        JudgeCertFile(FindFileIgnoreCase(session.CardDir(), name), t.CertPassword);
    const TCertInfo& info = verdict.info;
    const std::string until = FormatCertDateTime(info.NotAfterLoc);
    // Each failing kind adds exactly one error item and returns early. Only cvUsable and cvEnding
    // go on to the CN checks below.
    switch (verdict.kind) {
        case cvMissing:
            items.push_back({key, ckError,
                             "Na kartě chybí certifikát " + name + " poplatníka " + n +
                                 ": vyberte ho (" + choose + ")."});
            return false;
        case cvNoPassword:
            items.push_back({key, ckError,
                             "Na kartě chybí heslo k certifikátu " + name + ": zadejte ho (" +
                                 password + ")."});
            return false;
        case cvWrongPassword:
            items.push_back({key, ckError,
                             CertPasswordMismatch(name) +
                                 ": certifikát nejde otevřít heslem uloženým na kartě; zadejte "
                                 "správné heslo (" +
                                 password + ") nebo vyberte jiný certifikát (" + choose + ")."});
            return false;
        case cvUnusable: {
            std::string why;
            for (const std::string& problem : verdict.problems)
                why += (why.empty() ? "" : " ") + problem;
            // The reason a file does not open names the file already; the problems of one
            // that opens say what to do.
            items.push_back({key, ckError,
                             verdict.opened
                                 ? "Certifikát " + name + " nelze pro EET použít: " + why +
                                       " Jiný certifikát vyberete příkazem " + choose + "."
                                 : why + ": vyberte jiný certifikát (" + choose + ")."});
            // A file that opened but that EET cannot take still returns true, so the caller also
            // judges its chain.
            return verdict.opened;
        }
        case cvUsable:
        case cvEnding:
            break;
    }
    // The checks run in order (control characters, then whether the CN names the DIČ, then the
    // ending date), and only the first that applies adds an item.
    if (!CnUsableAsDic(info.SubjectCN)) {
        items.push_back({key, ckError,
                         "Certifikát " + name + " má v CN řídicí znaky (" + info.SubjectCN +
                             "), certifikát EET to není: vyberte certifikát poplatníka " + n +
                             " (" + choose + ")."});
    } else if (!CnNamesDic(info.SubjectCN, t.DicPopl)) {
        items.push_back({key, ckError,
                         "Certifikát " + name + " patří DIČ " + info.SubjectCN + ", poplatník " +
                             n + " má DIČ " + t.DicPopl +
                             ": vyberte certifikát tohoto poplatníka nebo opravte DIČ."});
    } else if (verdict.kind == cvEnding) {
        items.push_back({key, ckWarning,
                         "Platnost certifikátu " + name + " končí " + until +
                             ": obstarejte včas nový certifikát poplatníka " + n + "."});
    } else {
        items.push_back(
            {key, ckOk,
             "Certifikát " + name + " pro " + info.SubjectCN + " platí do " + until + "."});
    }
    // True for every certificate that gets here, even one whose CN names another DIČ, so its chain
    // is still checked.
    return true;
}

// The chain of taxpayer i's certificate against the CA certificates the technician gave.
TCheckItem CheckChain(const CardSession& session, std::size_t i, const std::string& caFile) {
    // For example, i == 1 gives the key "t2.cert_chain".
    const std::string n = std::to_string(i + 1);
    const std::string key = "t" + n + ".cert_chain";
    const std::string name(kCertFileNames[i]);
    const std::string caName = ExtractFileName(caFile);
    TErr err;
    TCertChecker checker(err);
    checker.SetCertificates({caFile});
    // Verifies the card's PKCS#12 copy, opened with the stored password, against the CA file set
    // just above.
    if (checker.openssl_verify_certfn(FindFileIgnoreCase(session.CardDir(), name),
                                      session.Config().Taxpayers[i].CertPassword, "", ctP12))
        return {key, ckOk, "Certifikát " + name + " vydala autorita ze souboru " + caName + "."};
    // An error recorded in err is blamed on the CA file itself. A plain false with no error means
    // the chain does not lead to that authority, and ChainProblem says why.
    if (err.IsError())
        return {key, ckError,
                "Soubor autority " + caName + " nelze použít (" +
                    ExceptionMessage(err.XLastErrorExtraText()) +
                    "): zadejte soubor s certifikáty autority ve formátu PEM nebo DER."};
    return {key, ckError,
            "Certifikát " + name + " nelze ověřit autoritou ze souboru " + caName + ": " +
                checker.ChainProblem() +
                ". Zadejte soubor s autoritou, která certifikát vydala (i s mezilehlými "
                "autoritami), nebo vyberte certifikát od této autority."};
}

// The taxpayer test of "eet test" with the card's saved values.
TCheckItem OnlineTest(const CardSession& session, std::size_t i) {
    const CardConfig& c = session.Config();
    const std::string key = "t" + std::to_string(i + 1) + ".online";
    // The input is built from the card's saved values, so unsaved changes are not tested.
    const TTaxpayerTestInput input = TaxpayerTestInput<TTaxpayerTestInput>(session, i);
    // An empty CertFile means no certificate is set at all, so there is nothing to judge or send.
    if (input.CertFile.empty())
        return {key, ckError, "Test EET nelze spustit: není nastaven certifikát."};
    // The test would end in the crypto library's words on what the certificate item says
    // plainly.
    if (const TCertVerdict verdict = JudgeCertFile(input.CertFile, input.Password);
        !verdict.Usable()) {
        const std::string name = ExtractFileName(input.CertFile);
        std::string why;
        // Only non-usable kinds reach this switch, so default covers cvUnusable, whose problems
        // are joined into one sentence.
        switch (verdict.kind) {
            case TCertVerdictKind::cvMissing:
                why = "chybí soubor certifikátu " + name + ".";
                break;
            case TCertVerdictKind::cvNoPassword:
                why = "chybí heslo k certifikátu " + name + ".";
                break;
            case TCertVerdictKind::cvWrongPassword:
                why = CertPasswordMismatch(name) + ".";
                break;
            default:
                for (const std::string& problem : verdict.problems)
                    why += (why.empty() ? "" : " ") + problem;
        }
        // Points at the certificate item for the remedy instead of repeating its advice.
        return {key, ckError,
                "Test EET nelze spustit: " + why + " Co udělat: viz položka t" +
                    std::to_string(i + 1) + ".cert."};
    }
    TErr err;
    // Runs the same test as "eet test" over the network; OneLine flattens its failure text so the
    // item stays on one line.
    const TTaxpayerTestResult result = RunTaxpayerTest(err, "eet", input);
    if (result.Ok) return {key, ckOk, "Test EET se serverem " + c.ServerAddress + " prošel."};
    return {key, ckError,
            "Test EET se serverem " + c.ServerAddress + " selhal: " + OneLine(result.Failure) +
                " Podrobnosti: tarvikset-cli eet test " + std::to_string(i + 1) + "."};
}

}  // namespace

std::vector<TCheckItem> CheckCardOffline(const CardSession& session, const std::string& caFile) {
    std::vector<TCheckItem> items = CheckCard(session);
    // Without the card folder there are no certificates to read, so only the card-level items from
    // CheckCard are returned.
    if (!DirectoryExists(session.CardDir())) return items;
    for (std::size_t i = 0; i < session.Config().Taxpayers.size(); ++i) {
        if (!TaxpayerSet(session.Config(), i)) continue;
        // When the taxpayer file holding the password is damaged, one lost item replaces both the
        // certificate item and the chain item.
        if (const auto lost = LostWith(session, i)) {
            const std::string name(kCertFileNames[i]);
            items.push_back(LostItem("t" + std::to_string(i + 1) + ".cert",
                                     "Certifikát " + name + " nelze posoudit", *lost));
            continue;
        }
        // The chain is judged only when a CA file was given and the certificate opened.
        if (CheckCertificate(session, i, items) && !caFile.empty())
            items.push_back(CheckChain(session, i, caFile));
    }
    return items;
}

std::vector<TCheckItem> CheckCardOnline(const CardSession& session) {
    // Unlike CheckCardOffline, this returns no card-level items, only one online item per set
    // taxpayer.
    std::vector<TCheckItem> items;
    if (DirectoryExists(session.CardDir()))
        for (std::size_t i = 0; i < session.Config().Taxpayers.size(); ++i)
            if (TaxpayerSet(session.Config(), i)) {
                // A lost password file gives an error item without touching the network.
                const auto lost = LostWith(session, i);
                items.push_back(lost ? LostItem("t" + std::to_string(i + 1) + ".online",
                                                "Test EET nelze spustit", *lost)
                                     : OnlineTest(session, i));
            }
    return items;
}

}  // namespace tarvik
