// tarvikset-cli eet: the taxpayer test with the card's saved values, the control codes of a
// plaintext and the check of a saved EET answer.
#include <cstdlib>
#include <ostream>

#include "app/dialogs.h"
#include "app/terr.h"
#include "card/card_session.h"
#include "cli/cli_command.h"
#include "crypto/zqlibxml.h"
#include "eetclient/eet_client.h"
#include "eetclient/soap_envelope.h"
#include "eetclient/taxpayer_test.h"
#include "platform/files.h"

namespace tarvik::cli {
namespace {

constexpr std::string_view kTestUsage = "eet test 1|2";
constexpr std::string_view kCodesUsage =
    "eet codes --cert FILE --password-env VAR --plaintext TEXT";
constexpr std::string_view kCheckUsage = "eet check-answer FILE";
constexpr std::string_view kUsage =
    "eet test 1|2\n"
    "       eet codes --cert FILE --password-env VAR --plaintext TEXT\n"
    "       eet check-answer FILE";

// Reports use CR LF; the console gets plain line ends.
std::string ConsoleLines(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') out += text[i];
    return out;
}

int Test(const TCliContext& ctx, const std::vector<std::string>& args) {
    if (args.size() != 2 || (args[1] != "1" && args[1] != "2"))
        return UsageError(ctx, kTestUsage, "Zadejte poplatníka 1 nebo 2.");
    TErr& err = GlobalErr();
    CardSession session(err);
    session.LoadCard(lmFull);
    const CardConfig& c = session.Config();
    const TaxpayerSettings& t = c.Taxpayers[args[1] == "1" ? 0 : 1];
    TTaxpayerTestInput input;
    input.CertFile = TaxpayerCertFile(session.CardDir(), t.CertName, t.CertPath);
    if (input.CertFile.empty()) {
        MsgError(1, "Není nastaven certifikát");
        return kExitFailed;
    }
    input.ServerAddress = c.ServerAddress;
    input.MDOTimeoutSec = c.MDOTimeoutSec;
    input.Password = t.CertPassword;
    input.DicPopl = t.DicPopl;
    input.DicPover = t.DicPover;
    input.PlaceID = t.PlaceID;
    std::string report;
    const bool ok = RunTaxpayerTest(err, "eet", input, report);
    ctx.out << ConsoleLines(report);
    if (err.IsError()) err.HandleError();
    return ok ? kExitOk : kExitFailed;
}

int Codes(const TCliContext& ctx, const std::vector<std::string>& args) {
    std::string cert;
    std::string passwordVar;
    std::string plaintext;
    bool havePlaintext = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a != "--cert" && a != "--password-env" && a != "--plaintext")
            return UsageError(ctx, kCodesUsage, "Neznámý parametr.");
        if (++i >= args.size()) return UsageError(ctx, kCodesUsage, "Chybí hodnota parametru " + a);
        if (a == "--cert") cert = args[i];
        if (a == "--password-env") passwordVar = args[i];
        if (a == "--plaintext") {
            plaintext = args[i];
            havePlaintext = true;
        }
    }
    if (cert.empty() || passwordVar.empty() || !havePlaintext)
        return UsageError(ctx, kCodesUsage, "Chybí povinný parametr.");
    // The password only ever comes from the environment, never from the command line.
    const char* password = std::getenv(passwordVar.c_str());
    if (password == nullptr)
        return UsageError(ctx, kCodesUsage,
                          "Proměnná prostředí " + passwordVar + " není nastavena.");
    TErr& err = GlobalErr();
    std::string pkp;
    std::string bkpHex;
    if (!ComputeSignatureCodes(err, plaintext, pkp, password, cert, bkpHex)) {
        err.HandleError();
        return kExitFailed;
    }
    std::erase_if(pkp, [](char ch) { return ch == '\r' || ch == '\n'; });
    ctx.out << "PKP: " << pkp << "\n"
            << "BKP: " << FormatBKP(bkpHex) << "\n";
    return kExitOk;
}

int CheckAnswer(const TCliContext& ctx, const std::vector<std::string>& args) {
    if (args.size() != 2) return UsageError(ctx, kCheckUsage, "Zadejte soubor s odpovědí.");
    std::string readError;
    const auto answer = ReadFileBytes(args[1], &readError);
    if (!answer) {
        GlobalErr().AddError(103, args[1] + " " + readError);
        GlobalErr().HandleError();
        return kExitFailed;
    }
    // The parse errors are what the result line tells; they are not shown once more.
    TErr err;
    TEETCzech client(err);
    TEETXMLReqRespData data;
    data.DataNodeNameAnswer = "Body";
    data.XMLDataAnswer = *answer;
    const bool signatureOk = client.CheckAnswerSignature(data);
    std::uint8_t status = 0;
    std::string warning;
    std::string result;
    std::string fik;
    const bool parsed = ParseEETAnswer(&client, err, "EET Odpověď: ", true, data.XMLDataAnswerSign,
                                       data.XMLDataAnswer, status, warning, result, fik);
    const char* signature = data.XMLDataAnswerSign == exsValid     ? "valid"
                            : data.XMLDataAnswerSign == exsMissing ? "missing"
                                                                   : "invalid";
    ctx.out << "signature: " << signature << "\n"
            << "status: " << static_cast<int>(status) << "\n"
            << "fik: " << fik << "\n"
            << "result: " << ConsoleLines(result) << "\n"
            << "warning: " << warning << "\n";
    return signatureOk && parsed ? kExitOk : kExitFailed;
}

}  // namespace

std::vector<TCliCommand> EetCommands() {
    return {{"eet", std::string(kUsage),
             "test EET poplatníka, kontrolní kódy PKP a BKP, kontrola uložené odpovědi EET",
             [](const TCliContext& ctx, const std::vector<std::string>& args) {
                 if (!args.empty() && args[0] == "test") return Test(ctx, args);
                 if (!args.empty() && args[0] == "codes") return Codes(ctx, args);
                 if (!args.empty() && args[0] == "check-answer") return CheckAnswer(ctx, args);
                 return UsageError(ctx, kUsage, "Neznámý příkaz.");
             }}};
}

}  // namespace tarvik::cli
