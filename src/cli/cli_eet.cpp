// tarvikset-cli eet: the taxpayer test with the card's saved values, the control codes of a
// plaintext and the check of a saved EET answer.
#include <optional>
#include <ostream>

#include "app/dialogs.h"
#include "app/error_texts.h"
#include "app/terr.h"
#include "app/text_util.h"
#include "card/card_session.h"
#include "card/taxpayer_cert.h"
#include "check/card_verdicts.h"
#include "cli/cli_command.h"
#include "cli/cli_json.h"
#include "crypto/xml_signature.h"
#include "eetclient/eet_client.h"
#include "eetclient/soap_envelope.h"
#include "eetclient/taxpayer_test.h"
#include "platform/files.h"

namespace tarvik::cli {

namespace {

using Json = TJson;

// Only "1" or "2" is accepted as the taxpayer; ParseTest enforces this.
constexpr std::string_view kTestUsage = "eet test 1|2 [--json]";
constexpr std::string_view kTestHelp =
    "test EET poplatníka s hodnotami uloženými na kartě (jako tlačítko Test); --json: taxpayer,\n"
    "ok, result (OK nebo popis chyby), eet_code (kód odpovědi EET, když server odpověděl), report";
constexpr std::string_view kCodesUsage =
    "eet codes --cert SOUBOR --password-env PROMĚNNÁ --plaintext TEXT [--json]";
constexpr std::string_view kCodesHelp =
    "kontrolní kódy PKP a BKP textu PKP (--json: ok, pkp, bkp; při chybě ok: false, result)";
constexpr std::string_view kCheckUsage = "eet check-answer SOUBOR [--json]";
constexpr std::string_view kCheckHelp =
    "kontrola podpisu a obsahu uložené odpovědi EET (signature, status, eet_code, fik, result,\n"
    "warning; --json také ok)";

// The code of an EET answer as JSON: null when the service gave none.
Json EetCode(const std::optional<int>& code) {
    // Shared by Test and CheckAnswer, so a missing code shows as null in JSON and as an empty
    // field in the text output of check-answer.
    return code ? Json(*code) : Json(nullptr);
}

// Any positional other than exactly "1" or "2" is a usage error, for example "01", "3" or two
// words. The same function is given to CheckedBy at registration and is called again here by Test.
std::optional<TCliArgs> ParseTest(const TCliContext& ctx, const std::vector<std::string>& args) {
    auto parsed = ParseCliArgs(ctx, kTestUsage, args, {"--json"}, {});
    if (!parsed) return std::nullopt;
    const auto& pos = parsed->positional;
    if (pos.size() != 1 || (pos[0] != "1" && pos[0] != "2")) {
        UsageError(ctx, kTestUsage, "Zadejte poplatníka 1 nebo 2.");
        return std::nullopt;
    }
    return parsed;
}

// Runs on the card session taken from card; the exit code follows result.Ok, not whether GlobalErr
// holds errors.
int Test(const TCliContext& ctx, const std::vector<std::string>& args, TCommandCard& card) {
    const auto parsed = ParseTest(ctx, args);
    if (!parsed) return kExitUsage;
    const auto& pos = parsed->positional;
    const bool json = parsed->Has("--json");
    TErr& err = GlobalErr();
    // "1" selects index 0 and "2" selects index 1. The std::stoi calls below cannot fail because
    // ParseTest let only these two strings through.
    const TTaxpayerTestInput input =
        TaxpayerTestInput<TTaxpayerTestInput>(card.Take(), pos[0] == "1" ? 0 : 1);
    // With no certificate the test is not run. With --json a document with the same five keys as a
    // real run is still printed, with a null eet_code and an empty report.
    if (input.CertFile.empty()) {
        MsgError(kErrInfo, "Není nastaven certifikát");
        if (json)
            ctx.out << JsonText({{"taxpayer", std::stoi(pos[0])},
                                 {"ok", false},
                                 {"result", "Není nastaven certifikát"},
                                 {"eet_code", nullptr},
                                 {"report", Json::array()}});
        return kExitFailed;
    }
    // The test reports into GlobalErr; anything collected there is handled only after the output
    // below.
    const TTaxpayerTestResult result = RunTaxpayerTest(err, "eet", input);
    const bool ok = result.Ok;
    const std::string report = TaxpayerTestReport(result);
    if (json) {
        ctx.out << JsonText({{"taxpayer", std::stoi(pos[0])},
                             {"ok", ok},
                             {"result", ok ? std::string("OK") : result.Failure},
                             {"eet_code", EetCode(result.EetCode)},
                             {"report", ReportLines(report)}});
    } else {
        // The report quotes the certificate's subject.
        ctx.out << TerminalText(ConsoleLines(report), true);
    }
    // The failure goes to stderr in both modes, so stdout under --json stays a single JSON
    // document.
    if (!ok) ctx.err << TerminalText(result.Failure, true) << "\n";
    if (err.IsError()) err.HandleError();
    return ok ? kExitOk : kExitFailed;
}

// password holds the secret value read from the environment, not the variable's name.
struct TCodesArgs {
    std::string cert;
    std::string password;
    std::string plaintext;
    bool json = false;
};

// Requires all three valued options. Only --cert must also be non-empty; an empty --plaintext or
// variable name passes this check.
std::optional<TCodesArgs> ParseCodes(const TCliContext& ctx, const std::vector<std::string>& args) {
    const auto parsed = ParseCliArgs(ctx, kCodesUsage, args, {"--json"},
                                     {"--cert", "--password-env", "--plaintext"});
    if (!parsed) return std::nullopt;
    // Not echoed: a stray value may be a password typed in the wrong place.
    if (!parsed->positional.empty()) {
        UsageError(ctx, kCodesUsage, "Nadbytečný parametr.");
        return std::nullopt;
    }
    const auto cert = parsed->Value("--cert");
    const auto passwordVar = parsed->Value("--password-env");
    const auto plaintext = parsed->Value("--plaintext");
    if (!cert || cert->empty() || !passwordVar || !plaintext) {
        UsageError(ctx, kCodesUsage, "Chybí povinný parametr.");
        return std::nullopt;
    }
    // The password only ever comes from the environment, never from the command line.
    const auto password = SecretFromEnv(ctx, kCodesUsage, *passwordVar);
    // A missing secret ends parsing like a usage error, so Codes returns kExitUsage.
    if (!password) return std::nullopt;
    return TCodesArgs{*cert, *password, *plaintext, parsed->Has("--json")};
}

int Codes(const TCliContext& ctx, const std::vector<std::string>& args) {
    const std::optional<TCodesArgs> a = ParseCodes(ctx, args);
    if (!a) return kExitUsage;
    TErr& err = GlobalErr();
    std::string pkp;
    std::string bkpHex;
    // Fills pkp and the hex BKP in place. On failure the collected error text becomes the JSON
    // failure's result before HandleError reports it.
    if (!ComputeSignatureCodes(err, a->plaintext, pkp, a->password, a->cert, bkpHex)) {
        if (a->json) ctx.out << JsonText(JsonFailure(ConsoleLines(err.EStr())));
        err.HandleError();
        return kExitFailed;
    }
    // CR and LF are removed so the PKP prints on one line and as one unbroken JSON string.
    std::erase_if(pkp, [](char ch) { return ch == '\r' || ch == '\n'; });
    if (a->json) {
        ctx.out << JsonText({{"ok", true}, {"pkp", pkp}, {"bkp", FormatBKP(bkpHex)}});
        return kExitOk;
    }
    ctx.out << "PKP: " << pkp << "\n"
            << "BKP: " << FormatBKP(bkpHex) << "\n";
    return kExitOk;
}

// Exactly one positional, the answer file; --json is the only flag.
std::optional<TCliArgs> ParseCheckAnswer(const TCliContext& ctx,
                                         const std::vector<std::string>& args) {
    auto parsed = ParseCliArgs(ctx, kCheckUsage, args, {"--json"}, {});
    if (parsed && parsed->positional.size() != 1) {
        UsageError(ctx, kCheckUsage, "Zadejte jeden soubor s odpovědí.");
        return std::nullopt;
    }
    return parsed;
}

int CheckAnswer(const TCliContext& ctx, const std::vector<std::string>& args) {
    const auto parsed = ParseCheckAnswer(ctx, args);
    if (!parsed) return kExitUsage;
    const std::string& file = parsed->positional[0];
    std::string readError;
    // A read failure is reported as file-not-found together with the system's reason from
    // readError.
    const auto answer = ReadFileBytes(file, &readError);
    if (!answer) {
        GlobalErr().AddError(kErrFileNotFound, file + " " + readError);
        if (parsed->Has("--json"))
            ctx.out << JsonText(JsonFailure(ConsoleLines(GlobalErr().EStr())));
        GlobalErr().HandleError();
        return kExitFailed;
    }
    // The parse errors are what the result line tells; they are not shown once more.
    TErr err;
    // The client reports into the local err, not GlobalErr, so nothing from the checks below
    // reaches HandleError.
    TEETCzech client(err);
    TEETXMLReqRespData data;
    // Names the answer's data node "Body" for both the signature check and the parse that follow.
    data.DataNodeNameAnswer = "Body";
    data.XMLDataAnswer = *answer;
    // Besides the boolean, the verdict is left in data.XMLDataAnswerSign, which is passed to the
    // parse and mapped to text below.
    const bool signatureOk = client.CheckAnswerSignature(data);
    std::uint8_t status = 0;
    std::string warning;
    std::string result;
    std::string fik;
    std::optional<int> code;
    // Fills status, warning, result, fik and code through its out parameters, with "EET Odpověď: "
    // as the prefix of its texts.
    const bool parsedOk =
        ParseEETAnswer(&client, err, "EET Odpověď: ", true, data.XMLDataAnswerSign,
                       data.XMLDataAnswer, status, warning, result, fik, &code);
    // Every sign state other than valid or missing is shown as "invalid".
    const char* signature = data.XMLDataAnswerSign == exsValid     ? "valid"
                            : data.XMLDataAnswerSign == exsMissing ? "missing"
                                                                   : "invalid";
    // The answer passes only when both the signature and the content check succeed.
    const bool ok = signatureOk && parsedOk;
    // status: how the answer was read; eet_code: the code the service put in it.
    const Json eetCode = EetCode(code);
    if (parsed->Has("--json")) {
        ctx.out << JsonText({{"signature", signature},
                             {"status", static_cast<int>(status)},
                             {"eet_code", eetCode},
                             {"fik", fik},
                             {"result", ConsoleLines(result)},
                             {"warning", warning},
                             {"ok", ok}});
    } else {
        // The text mode prints the same six fields as the JSON, one "key: value" per line.
        ctx.out << "signature: " << signature << "\n"
                << "status: " << static_cast<int>(status) << "\n"
                << "eet_code: " << (eetCode.is_null() ? std::string() : eetCode.dump()) << "\n"
                << "fik: " << fik << "\n"
                << "result: " << ConsoleLines(result) << "\n"
                << "warning: " << warning << "\n";
    }
    // The stderr line names the content problem only when the parse failed; a bad signature alone
    // prints just its state.
    if (!ok)
        ctx.err << "Odpověď EET neprošla kontrolou: podpis " << signature
                << (parsedOk ? "" : ", obsah: " + ConsoleLines(result)) << "\n";
    return ok ? kExitOk : kExitFailed;
}

}  // namespace

// test is a card subcommand (lmFull) that receives a TCommandCard; codes and check-answer run
// without a card.
std::vector<TCliCommand> EetCommands() {
    return {CommandGroup(
        "eet", "test EET poplatníka, kontrolní kódy PKP a BKP, kontrola uložené odpovědi EET",
        {CardSubcommand("test", std::string(kTestUsage), std::string(kTestHelp), lmFull, Test,
                        CheckedBy(ParseTest)),
         {"codes", std::string(kCodesUsage), std::string(kCodesHelp), Codes, CheckedBy(ParseCodes)},
         {"check-answer", std::string(kCheckUsage), std::string(kCheckHelp), CheckAnswer,
          CheckedBy(ParseCheckAnswer)}})};
}

}  // namespace tarvik::cli
