// tarvikset-cli eet: the taxpayer test with the card's saved values, the control codes of a
// plaintext and the check of a saved EET answer.
#include <nlohmann/json.hpp>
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

using Json = nlohmann::ordered_json;

constexpr std::string_view kTestUsage = "eet test 1|2 [--json]";
constexpr std::string_view kTestHelp =
    "test EET poplatníka s hodnotami uloženými na kartě (jako tlačítko Test); --json: report,\n"
    "ok, result (OK nebo popis chyby), status (kód odpovědi EET, když server odpověděl)";
constexpr std::string_view kCodesUsage =
    "eet codes --cert SOUBOR --password-env PROMĚNNÁ --plaintext TEXT [--json]";
constexpr std::string_view kCodesHelp = "kontrolní kódy PKP a BKP textu PKP (--json: pkp, bkp)";
constexpr std::string_view kCheckUsage = "eet check-answer SOUBOR [--json]";
constexpr std::string_view kCheckHelp =
    "kontrola podpisu a obsahu uložené odpovědi EET (signature, status, fik, result, warning)";

std::string Dump(const Json& j) {
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// What failed: the report from its first error line on, else its last line.
std::string FailureLines(const std::vector<std::string>& lines) {
    std::string out;
    bool failing = false;
    for (const std::string& l : lines) {
        failing = failing || l.find("CHYBA") != std::string::npos;
        if (failing && !l.empty()) out += (out.empty() ? "" : "\n") + l;
    }
    if (out.empty())
        for (const std::string& l : lines)
            if (!l.empty()) out = l;
    return out;
}

// The code of "EET Odpověď: [N] ..." when the service answered.
std::optional<int> AnswerCode(const std::string& report) {
    constexpr std::string_view kMark = "EET Odpověď: [";
    const std::size_t at = report.find(kMark);
    if (at == std::string::npos) return std::nullopt;
    std::size_t i = at + kMark.size();
    const bool negative = i < report.size() && report[i] == '-';
    if (negative) ++i;
    int code = 0;
    const std::size_t digits = i;
    for (; i < report.size() && report[i] >= '0' && report[i] <= '9'; ++i)
        code = code * 10 + (report[i] - '0');
    if (i == digits || i >= report.size() || report[i] != ']') return std::nullopt;
    return negative ? -code : code;
}

int Test(const TCliContext& ctx, const std::vector<std::string>& args) {
    const auto parsed = ParseCliArgs(ctx, kTestUsage, args, {"--json"}, {});
    if (!parsed) return kExitUsage;
    const auto& pos = parsed->positional;
    if (pos.size() != 1 || (pos[0] != "1" && pos[0] != "2"))
        return UsageError(ctx, kTestUsage, "Zadejte poplatníka 1 nebo 2.");
    const bool json = parsed->Has("--json");
    TErr& err = GlobalErr();
    CardSession session(err);
    session.LoadCard(lmFull);
    const CardConfig& c = session.Config();
    const TaxpayerSettings& t = c.Taxpayers[pos[0] == "1" ? 0 : 1];
    TTaxpayerTestInput input;
    input.CertFile = TaxpayerCertFile(session.CardDir(), t.CertName, t.CertPath);
    if (input.CertFile.empty()) {
        MsgError(1, "Není nastaven certifikát");
        if (json)
            ctx.out << Dump({{"taxpayer", std::stoi(pos[0])},
                             {"ok", false},
                             {"result", "Není nastaven certifikát"},
                             {"status", nullptr},
                             {"report", Json::array()}});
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
    const std::vector<std::string> lines = ReportLines(report);
    const std::string failure = ok ? std::string() : FailureLines(lines);
    if (json) {
        const std::optional<int> code = AnswerCode(report);
        ctx.out << Dump({{"taxpayer", std::stoi(pos[0])},
                         {"ok", ok},
                         {"result", ok ? std::string("OK") : failure},
                         {"status", code ? Json(*code) : Json(nullptr)},
                         {"report", lines}});
    } else {
        ctx.out << ConsoleLines(report);
    }
    if (!ok) ctx.err << failure << "\n";
    if (err.IsError()) err.HandleError();
    return ok ? kExitOk : kExitFailed;
}

int Codes(const TCliContext& ctx, const std::vector<std::string>& args) {
    const auto parsed = ParseCliArgs(ctx, kCodesUsage, args, {"--json"},
                                     {"--cert", "--password-env", "--plaintext"});
    if (!parsed) return kExitUsage;
    // Not echoed: a stray value may be a password typed in the wrong place.
    if (!parsed->positional.empty()) return UsageError(ctx, kCodesUsage, "Nadbytečný parametr.");
    const auto cert = parsed->Value("--cert");
    const auto passwordVar = parsed->Value("--password-env");
    const auto plaintext = parsed->Value("--plaintext");
    if (!cert || cert->empty() || !passwordVar || !plaintext)
        return UsageError(ctx, kCodesUsage, "Chybí povinný parametr.");
    // The password only ever comes from the environment, never from the command line.
    const auto password = SecretFromEnv(ctx, kCodesUsage, *passwordVar);
    if (!password) return kExitUsage;
    TErr& err = GlobalErr();
    std::string pkp;
    std::string bkpHex;
    if (!ComputeSignatureCodes(err, *plaintext, pkp, *password, *cert, bkpHex)) {
        err.HandleError();
        return kExitFailed;
    }
    std::erase_if(pkp, [](char ch) { return ch == '\r' || ch == '\n'; });
    if (parsed->Has("--json")) {
        ctx.out << Dump({{"pkp", pkp}, {"bkp", FormatBKP(bkpHex)}});
        return kExitOk;
    }
    ctx.out << "PKP: " << pkp << "\n"
            << "BKP: " << FormatBKP(bkpHex) << "\n";
    return kExitOk;
}

int CheckAnswer(const TCliContext& ctx, const std::vector<std::string>& args) {
    const auto parsed = ParseCliArgs(ctx, kCheckUsage, args, {"--json"}, {});
    if (!parsed) return kExitUsage;
    if (parsed->positional.size() != 1)
        return UsageError(ctx, kCheckUsage, "Zadejte jeden soubor s odpovědí.");
    const std::string& file = parsed->positional[0];
    std::string readError;
    const auto answer = ReadFileBytes(file, &readError);
    if (!answer) {
        GlobalErr().AddError(103, file + " " + readError);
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
    const bool parsedOk =
        ParseEETAnswer(&client, err, "EET Odpověď: ", true, data.XMLDataAnswerSign,
                       data.XMLDataAnswer, status, warning, result, fik);
    const char* signature = data.XMLDataAnswerSign == exsValid     ? "valid"
                            : data.XMLDataAnswerSign == exsMissing ? "missing"
                                                                   : "invalid";
    const bool ok = signatureOk && parsedOk;
    if (parsed->Has("--json")) {
        ctx.out << Dump({{"signature", signature},
                         {"status", static_cast<int>(status)},
                         {"fik", fik},
                         {"result", ConsoleLines(result)},
                         {"warning", warning},
                         {"ok", ok}});
    } else {
        ctx.out << "signature: " << signature << "\n"
                << "status: " << static_cast<int>(status) << "\n"
                << "fik: " << fik << "\n"
                << "result: " << ConsoleLines(result) << "\n"
                << "warning: " << warning << "\n";
    }
    if (!ok)
        ctx.err << "Odpověď EET neprošla kontrolou: podpis " << signature
                << (parsedOk ? "" : ", obsah: " + ConsoleLines(result)) << "\n";
    return ok ? kExitOk : kExitFailed;
}

}  // namespace

std::vector<TCliCommand> EetCommands() {
    return {CommandGroup(
        "eet", "test EET poplatníka, kontrolní kódy PKP a BKP, kontrola uložené odpovědi EET",
        {{"test", std::string(kTestUsage), std::string(kTestHelp), Test},
         {"codes", std::string(kCodesUsage), std::string(kCodesHelp), Codes},
         {"check-answer", std::string(kCheckUsage), std::string(kCheckHelp), CheckAnswer}})};
}

}  // namespace tarvik::cli
