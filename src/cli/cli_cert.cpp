// tarvikset-cli cert info: the data of a certificate file and the report the EET test shows.
#include <optional>
#include <ostream>

#include "app/text_util.h"
#include "check/cert_verdict.h"
#include "cli/cli_command.h"
#include "cli/cli_json.h"
#include "crypto/certificates.h"
#include "platform/czech_format.h"
#include "platform/files.h"

namespace tarvik::cli {
namespace {

constexpr std::string_view kUsage = "cert info SOUBOR [--password-env PROMĚNNÁ] [--json]";
constexpr std::string_view kHelp =
    "údaje certifikátu a jeho platnost (varování 30 dní před koncem); heslo jen z proměnné\n"
    "prostředí; klíč jiný než RSA 2048 a certifikát, který ještě neplatí nebo už neplatí,\n"
    "jsou chyba (návratový kód 1)\n"
    "--json: ok, file, subject, cn, issuer, not_before, not_after, report\n"
    "(při chybě ok: false, result a file)";

// The parsed cert info command line; password stays empty when --password-env is not given.
struct TCertArgs {
    std::string file;
    std::string password;
    bool json = false;
};

// Used both by the early check and by the run. A variable that is not set is therefore a usage
// error (kExitUsage) before the program starts.
std::optional<TCertArgs> ParseCertInfo(const TCliContext& ctx,
                                       const std::vector<std::string>& args) {
    const auto parsed = ParseCliArgs(ctx, kUsage, args, {"--json"}, {"--password-env"});
    if (!parsed) return std::nullopt;
    if (parsed->positional.empty()) {
        UsageError(ctx, kUsage, "Chybí soubor certifikátu.");
        return std::nullopt;
    }
    // Not echoed: a stray value may be a password typed in the wrong place.
    if (parsed->positional.size() > 1) {
        UsageError(ctx, kUsage, "Nadbytečný parametr.");
        return std::nullopt;
    }
    TCertArgs out{parsed->positional[0], {}, parsed->Has("--json")};
    // The password only ever comes from the environment, never from the command line.
    if (const auto variable = parsed->Value("--password-env")) {
        const auto secret = SecretFromEnv(ctx, kUsage, *variable);
        if (!secret) return std::nullopt;
        out.password = *secret;
    }
    return out;
}

// Why a certificate file did not open, in Czech, with what to do.
std::string NotOpenedText(const TCertVerdict& verdict, const std::string& file) {
    // The missing-file message shows the full path; the password messages show only the file name.
    const std::string name = ExtractFileName(file);
    switch (verdict.kind) {
        case TCertVerdictKind::cvMissing:
            return "Soubor certifikátu nebyl nalezen: " + file;
        case TCertVerdictKind::cvNoPassword:
            return "Certifikát " + name +
                   " je chráněn heslem: zadejte proměnnou prostředí s heslem (--password-env "
                   "PROMĚNNÁ).";
        case TCertVerdictKind::cvWrongPassword:
            return CertPasswordMismatch(name) +
                   ": zkontrolujte heslo v proměnné prostředí (--password-env PROMĚNNÁ).";
        // Any other kind gives the verdict's problems, one per line; an empty problem list gives
        // an empty text.
        default:
            break;
    }
    std::string text;
    for (const std::string& problem : verdict.problems)
        text += (text.empty() ? "" : "\n") + problem;
    return text;
}

int CertInfo(const TCliContext& ctx, const std::vector<std::string>& args) {
    const std::optional<TCertArgs> a = ParseCertInfo(ctx, args);
    if (!a) return kExitUsage;
    const TCertVerdict verdict = JudgeCertFile(a->file, a->password, TCertReading::crNamed);
    // A file that did not open is a failure (kExitFailed), not a usage error. With --json the
    // failure object goes to stdout, and the error line goes to stderr in both modes.
    if (!verdict.opened) {
        const std::string why = NotOpenedText(verdict, a->file);
        if (a->json) ctx.out << JsonText(JsonFailure(why, {{"file", a->file}}));
        ctx.err << "CHYBA: " << TerminalText(why, true) << "\n";
        return kExitFailed;
    }
    const TCertInfo& info = verdict.info;
    const std::string report = CertReportText(info, crfFrameWarning, "", kCertWarnDays);
    const std::vector<std::string>& problems = verdict.problems;
    if (a->json) {
        // ok is false when the file opened but the certificate has problems, such as a key other
        // than RSA 2048 or a date outside its validity. The problems are then joined into result,
        // one per line.
        TJson out = {
            {"ok", problems.empty()},
            {"file", a->file},
            {"subject", info.subjectfullue},
            {"cn", info.SubjectCN},
            {"issuer", info.Issuer},
            {"not_before", FormatIsoLocalNoOffset(info.NotBeforeUTC)},
            {"not_after", FormatIsoLocalNoOffset(info.NotAfterUTC)},
            {"report", ReportLines(report)},
        };
        if (!problems.empty()) {
            std::string result;
            for (const std::string& problem : problems)
                result += (result.empty() ? "" : "\n") + problem;
            out["result"] = result;
        }
        ctx.out << JsonText(out);
    } else {
        // Subject and CN come from the certificate and pass through TerminalText, so control
        // characters in them cannot act on the terminal. The report keeps its line breaks once CR
        // LF has become LF.
        ctx.out << "Subjekt: " << TerminalText(info.subjectfullue) << "\n"
                << "CN: " << TerminalText(info.SubjectCN) << "\n"
                << TerminalText(ConsoleLines(report), true);
    }
    // A certificate EET cannot take: said after its data, and on stderr as every failure.
    for (const std::string& problem : problems) {
        // With --json, stdout must hold only the JSON document, so problems go only to stderr
        // there; in text mode they go to both streams.
        if (!a->json) ctx.out << "CHYBA: " << TerminalText(problem) << "\n";
        ctx.err << "CHYBA: " << TerminalText(problem) << "\n";
    }
    // Exit 1 whenever any problem was found, even though the data was shown.
    return problems.empty() ? kExitOk : kExitFailed;
}

}  // namespace

std::vector<TCliCommand> CertCommands() {
    return {CommandGroup(
        "cert", "certifikáty",
        {{"info", std::string(kUsage), std::string(kHelp), CertInfo, CheckedBy(ParseCertInfo)}})};
}

}  // namespace tarvik::cli
