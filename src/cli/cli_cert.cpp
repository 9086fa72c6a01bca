// tarvikset-cli cert info: the data of a certificate file and the report the EET test shows.
#include <optional>
#include <ostream>

#include "app/terr.h"
#include "app/text_util.h"
#include "cli/cli_command.h"
#include "cli/cli_json.h"
#include "crypto/zqopenssl.h"
#include "platform/czech_format.h"

namespace tarvik::cli {
namespace {

constexpr std::string_view kUsage = "cert info SOUBOR [--password-env PROMĚNNÁ] [--json]";
constexpr std::string_view kHelp =
    "údaje certifikátu a jeho platnost (varování 30 dní před koncem); heslo jen z proměnné\n"
    "prostředí; klíč jiný než RSA 2048 a certifikát, který ještě neplatí, jsou chyba\n"
    "--json: ok, file, subject, cn, issuer, not_before, not_after, report\n"
    "(při chybě ok: false, result a file)";
constexpr int kDaysWarn = 30;

struct TCertArgs {
    std::string file;
    std::string password;
    bool json = false;
};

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

int CertInfo(const TCliContext& ctx, const std::vector<std::string>& args) {
    const std::optional<TCertArgs> a = ParseCertInfo(ctx, args);
    if (!a) return kExitUsage;
    TErr& err = GlobalErr();
    TCertInfo info;
    if (!GetCertInfo(err, a->file, a->password, "", ctDetect, info)) {
        if (a->json)
            ctx.out << JsonText(JsonFailure(ConsoleLines(err.EStr()), {{"file", a->file}}));
        err.HandleError();
        return kExitFailed;
    }
    const std::string report = CertReportText(info, crfFrameWarning, "", kDaysWarn);
    const std::vector<std::string> problems = EETCertProblems(info);
    if (a->json) {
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
        ctx.out << "Subjekt: " << info.subjectfullue << "\n"
                << "CN: " << info.SubjectCN << "\n"
                << ConsoleLines(report);
    }
    // A certificate EET cannot take: said after its data, and on stderr as every failure.
    for (const std::string& problem : problems) {
        if (!a->json) ctx.out << "CHYBA: " << problem << "\n";
        ctx.err << "CHYBA: " << problem << "\n";
    }
    return problems.empty() ? kExitOk : kExitFailed;
}

}  // namespace

std::vector<TCliCommand> CertCommands() {
    return {CommandGroup(
        "cert", "certifikáty",
        {{"info", std::string(kUsage), std::string(kHelp), CertInfo, CheckedBy(ParseCertInfo)}})};
}

}  // namespace tarvik::cli
