// The EET test of one taxpayer: the certificate part and the whole report.
#include <ctime>

#include "app/error_texts.h"
#include "app/text_util.h"
#include "crypto/cert_reuse.h"
#include "crypto/certificates.h"
#include "eetclient/eet_client.h"
#include "platform/crc32.h"
#include "platform/files.h"

namespace tarvik {

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr std::string_view kHttpsOnlyLine =
    "Adresa EET serveru musí začínat https:// (jiné spojení není šifrované), nic nebylo odesláno";

// Compares the year and the day of the year in local time. 23:59 and 00:01 of the next day
// therefore count as different days, even though they are two minutes apart.
bool SameLocalDay(TimePoint a, TimePoint b) {
    const std::time_t ta = std::chrono::system_clock::to_time_t(a);
    const std::time_t tb = std::chrono::system_clock::to_time_t(b);
    std::tm la{};
    std::tm lb{};
    localtime_r(&ta, &la);
    localtime_r(&tb, &lb);
    return la.tm_year == lb.tm_year && la.tm_yday == lb.tm_yday;
}

// Matches a whole comma-separated entry exactly, not a substring: "a-1,b-2" contains "b-2" but not
// "b". The loop also runs at pos == size, so an empty list or a trailing comma yields an empty
// entry, which an empty item matches.
bool ListContains(const std::string& list, const std::string& item) {
    std::size_t pos = 0;
    while (pos <= list.size()) {
        std::size_t comma = list.find(',', pos);
        if (comma == std::string::npos) comma = list.size();
        if (list.compare(pos, comma - pos, item) == 0) return true;
        pos = comma + 1;
    }
    return false;
}

// The lines of text that are not empty, joined by "\n".
std::string NonEmptyLines(const std::string& text) {
    std::string out;
    for (const std::string& line : ReportLines(text))
        if (!line.empty()) out += (out.empty() ? "" : "\n") + line;
    return out;
}

// Only bytes 32..127 pass. Any control character or any byte of a multi-byte UTF-8 character
// fails.
bool PrintableAscii(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u > 127) return false;
    }
    return true;
}

}  // namespace

// Returns "OK", or "OK#" followed by the encoded report lines, or what GetResultParEx returns for
// a missing file or an unreadable certificate. An empty certfnoremptyforactual selects the
// configured certificate and password. Otherwise the name is resolved through LookupFile and
// certpass is used.
std::string TEET::TestEETCert(TCertCheckTypeOpts CertCheckTypeOpts,
                              const std::string& certfnoremptyforactual,
                              const std::string& certpass, const std::string& subidforcheck,
                              const std::string& lineprefix, int daysback) {
    std::string file;
    std::string password;
    if (certfnoremptyforactual.empty()) {
        file = CertificateFileName();
        password = CertPassword();
    } else {
        file = LookupFile(certfnoremptyforactual);
        password = certpass;
    }
    // With cctTestExpiring the check runs at most once a day for each subidforcheck and file pair.
    // The list of done keys is reset when the local day changes, and a key already in the list
    // returns "OK" at once. In this mode an empty file name also returns "OK".
    const bool onceADay = (CertCheckTypeOpts & cctTestExpiring) != 0;
    if (onceADay) {
        if (file.empty()) return "OK";
        if (!SameLocalDay(fCheckedCertsDate, Now())) {
            fCheckedCertsDate = Now();
            CheckedCertsData.clear();
        }
        // Example: subidforcheck "12" and a file whose CRC32 is 305419896 give the key
        // "12-305419896". The key is recorded before the check runs, so a check that fails is not
        // repeated on the same day.
        const std::string key = subidforcheck + "-" + std::to_string(Crc32(file));
        if (ListContains(CheckedCertsData, key)) return "OK";
        CheckedCertsData += (CheckedCertsData.empty() ? "" : ",") + key;
    }
    if (!FileExists(file)) {
        return fErrLink->GetResultParEx(TErrAction::eaClearError, kErrUniversal,
                                        "Soubor certifikátu nebyl nalezen: " + file, false, true);
    }
    TCertInfo info;
    if (!GetCertInfo(*fErrLink, file, password, "", ctDetect, info)) {
        return fErrLink->GetResultParEx(TErrAction::eaClearError, kErrUniversal,
                                        "Nelze zjistit data z certifikátu", false, true);
    }
    std::string lines;
    if ((CertCheckTypeOpts & cctSkipDIC) == 0) {
        // An empty SubjectCN falls into the matching branch and prints the agreement line with
        // empty brackets.
        if (!info.SubjectCN.empty() && !CnNamesDic(info.SubjectCN, fCfgDICPopl)) {
            lines += lineprefix + "VAROVÁNÍ: Rozdílné DIČ cerifikátu (" + info.SubjectCN +
                     ") a Perkon (" + fCfgDICPopl + ")" + kCrLf;
        } else {
            lines +=
                lineprefix + "DIČ cerifikátu a Perkon se shodují (" + info.SubjectCN + ")" + kCrLf;
        }
    }
    // Once-a-day mode shows the file name and writes no text for a valid certificate, so lines
    // stays empty and the result is a plain "OK". Otherwise warnings are framed.
    int flags = onceADay ? crfShowFileName | crfEmptyIfValid : crfFrameWarning;
    if ((CertCheckTypeOpts & cctSkipIssuer) != 0) flags |= crfSkipIssuer;
    lines += CertReportText(info, flags, lineprefix, daysback);
    return lines.empty() ? "OK" : "OK#" + EncodeResultText(lines);
}

// Runs four steps in order: certificate file, loading, encryption and server. Each step is
// appended to Steps before it is checked. The first failing step is marked failed, its lines
// become Failure, and the result is returned with Ok false. The notices never stop the test.
TTaxpayerTestResult TEET::TestEETServerConnect(std::string_view Sender) {
    // The certificate is opened for the subject, the report, the control codes and the
    // signatures: its keys are derived once.
    const TCertReuse reuse;
    TTaxpayerTestResult res;
    if (!EET_EnabledGlobal)
        res.Notices.emplace_back("Evidence tržeb je vypnutá globálně, účty nebudou zpracovány!");
    if (!EET_EnabledSubject)
        res.Notices.emplace_back("Evidence tržeb je vypnutá, účty nebudou zpracovány!");
    if (EET_ModOvereni)
        res.Notices.emplace_back("Je aktivní mód ověření, účty nebudou ukládány na EET server!");

    // A failing step ends the test; its failing lines are what the test says failed.
    const auto fail = [&res](TTestStep& step, const std::string& failingLines) {
        step.State = TTestStepState::tssFailed;
        res.Failure = NonEmptyLines(failingLines);
        res.Ok = false;
        // Returns a copy of res, taken after the step state and the failure text are set.
        return res;
    };

    const std::string cert = CertificateFileName();
    // Each step reference is used only before the next emplace_back on Steps.
    TTestStep& file =
        res.Steps.emplace_back(TTestStep{TTestStepKind::tskCertFile, TTestStepState::tssOk, {}});
    file.Text = "Certifikát " + ExtractFileName(cert) + kCrLf;
    if (!FileExists(cert)) {
        const std::string line = std::string("CHYBA: Soubor s certifikátem nebyl nalezen") + kCrLf;
        file.Text += line;
        return fail(file, line);
    }

    TTestStep& load =
        res.Steps.emplace_back(TTestStep{TTestStepKind::tskCertLoad, TTestStepState::tssOk, {}});
    load.Text = "Načtení certifikátu";
    std::string subject;
    const std::string password = CertPassword();
    if (!GetCertSubject(*fErrLink, cert, password, "", subject, ctDetect)) {
        load.Text += " CHYBA: " + fErrLink->EStr() + kCrLf;
        // An empty or damaged file, or one without its key: the password is not to blame.
        if (!PasswordNotToBlame(CertFileFault(cert, password))) {
            // The hint about non-standard characters is added only when the password has bytes
            // outside 32..127. The plain hint ends without a line end.
            if (PrintableAscii(password)) {
                load.Text += " Chybné heslo?";
            } else {
                load.Text += std::string(
                                 " Chybné heslo? (heslo certifikátu nesmí obsahovat diakritiku "
                                 "nebo nestandardní znaky)") +
                             kCrLf;
            }
        }
        // Cleared so the error does not carry into later calls on fErrLink; its text is already in
        // the step.
        fErrLink->ClearError();
        return fail(load, load.Text);
    }
    load.Text += std::string(" OK") + kCrLf + " Data certifikátu: " + subject + kCrLf;
    // Checks the configured certificate with every option off: the DIC is compared, the issuer is
    // checked, " " is the line prefix and daysback is 30. A result starting with "ERR" fails the
    // step. Its body is the failing text, or "Chybná odpověď" when the body is empty.
    const std::string certResult = TestEETCert(0, "", "", "", " ", 30);
    if (certResult.starts_with("ERR")) {
        std::string message = ResultTextBody(certResult);
        if (message.empty()) message = "Chybná odpověď";
        const std::string lines = std::string(" CHYBA:") + kCrLf + message + kCrLf;
        load.Text += lines;
        return fail(load, lines);
    }
    load.Text += ResultTextBody(certResult);
    // A key EET refuses or a certificate out of its validity would fail only at the server,
    // or at signing without a reason.
    TErr scratch;
    // A separate TErr keeps a failure here out of fErrLink. If the info cannot be read, this check
    // is skipped and the test goes on.
    TCertInfo info;
    if (GetCertInfo(scratch, cert, password, "", ctDetect, info)) {
        std::string lines;
        for (const std::string& problem : EETCertProblems(info))
            lines += " CHYBA: " + problem + kCrLf;
        if (!lines.empty()) {
            load.Text += lines;
            return fail(load, lines);
        }
    }

    TTestStep& crypt =
        res.Steps.emplace_back(TTestStep{TTestStepKind::tskCrypt, TTestStepState::tssOk, {}});
    crypt.Text = "Kryptování certifikátem";
    if (!TestEETCrypt()) {
        crypt.Text += " CHYBA: " + fErrLink->EStr() + kCrLf;
        fErrLink->ClearError();
        return fail(crypt, crypt.Text);
    }
    crypt.Text += std::string(" OK") + kCrLf;

    TTestStep& server =
        res.Steps.emplace_back(TTestStep{TTestStepKind::tskServer, TTestStepState::tssOk, {}});
    // The https check comes before any communication, so nothing is sent to a plain-http address.
    if (!IsHttpsAddress(fServerAddress)) {
        // The request carries the certificate and the taxpayer's data: never in clear.
        server.Text = "Komunikace se serverem " + fServerAddress + " CHYBA" + kCrLf +
                      std::string(kHttpsOnlyLine) + kCrLf;
        return fail(server, server.Text);
    }
    std::string answer;
    const bool answered = TestEETServerCommunication(Sender, answer);
    // The answer code is kept whether or not the exchange succeeded.
    res.EetCode = lastAnswerCode_;
    if (!answered) {
        server.Text = "Komunikace se serverem " + fServerAddress + " CHYBA" + kCrLf;
        const std::string errText = Trim(fErrLink->EStr());
        // The error text is added only when it differs from the answer, ignoring case and
        // surrounding blanks, so one message is not shown twice.
        if (LowerCaseUtf8(errText) != LowerCaseUtf8(Trim(answer)))
            server.Text += fErrLink->EStr() + kCrLf;
        server.Text += answer + kCrLf;
        fErrLink->ClearError();
        return fail(server, server.Text);
    }
    server.Text = "Server EET nalezen: " + fServerAddress + kCrLf + answer + kCrLf;
    res.Ok = true;
    return res;
}

// Runs the same test as TestEETServerConnect and returns the report text together with Ok.
bool TEET::TestEETServerConnectRaw(std::string_view Sender, std::string& testres) {
    const TTaxpayerTestResult result = TestEETServerConnect(Sender);
    testres = TaxpayerTestReport(result);
    return result.Ok;
}

// Each notice goes on its own line, followed by one blank line when there are any notices. The
// step texts are joined with an extra CRLF. Example: a notice N and steps "A\r\n" and "B\r\n" give
// "N\r\n\r\nA\r\n\r\nB\r\n".
std::string TaxpayerTestReport(const TTaxpayerTestResult& result) {
    std::string r;
    for (const std::string& notice : result.Notices) r += notice + kCrLf;
    if (!result.Notices.empty()) r += kCrLf;
    for (std::size_t i = 0; i < result.Steps.size(); ++i)
        r += (i == 0 ? "" : kCrLf) + result.Steps[i].Text;
    return r;
}

}  // namespace tarvik
