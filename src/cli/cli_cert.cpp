// tarvikset-cli cert info: the data of a certificate file and the report the EET test shows.
#include <nlohmann/json.hpp>
#include <ostream>

#include "app/terr.h"
#include "cli/cli_command.h"
#include "crypto/zqopenssl.h"
#include "platform/czech_format.h"

namespace tarvik::cli {
namespace {

constexpr std::string_view kUsage = "cert info SOUBOR [--password-env PROMĚNNÁ] [--json]";
constexpr std::string_view kHelp =
    "údaje certifikátu a jeho platnost (varování 30 dní před koncem); heslo jen z proměnné\n"
    "prostředí; --json: file, subject, cn, issuer, not_before, not_after, report";
constexpr int kDaysWarn = 30;

int CertInfo(const TCliContext& ctx, const std::vector<std::string>& args) {
    const auto parsed = ParseCliArgs(ctx, kUsage, args, {"--json"}, {"--password-env"});
    if (!parsed) return kExitUsage;
    if (parsed->positional.empty()) return UsageError(ctx, kUsage, "Chybí soubor certifikátu.");
    // Not echoed: a stray value may be a password typed in the wrong place.
    if (parsed->positional.size() > 1) return UsageError(ctx, kUsage, "Nadbytečný parametr.");
    const std::string& file = parsed->positional[0];

    // The password only ever comes from the environment, never from the command line.
    std::string password;
    if (const auto variable = parsed->Value("--password-env")) {
        const auto secret = SecretFromEnv(ctx, kUsage, *variable);
        if (!secret) return kExitUsage;
        password = *secret;
    }

    TErr& err = GlobalErr();
    TCertInfo info;
    if (!GetCertInfo(err, file, password, "", ctDetect, info)) {
        err.HandleError();
        return kExitFailed;
    }
    const std::string report = CertReportText(info, crfFrameWarning, "", kDaysWarn);
    if (parsed->Has("--json")) {
        const nlohmann::ordered_json out = {
            {"file", file},
            {"subject", info.subjectfullue},
            {"cn", info.SubjectCN},
            {"issuer", info.Issuer},
            {"not_before", FormatIsoLocalNoOffset(info.NotBeforeUTC)},
            {"not_after", FormatIsoLocalNoOffset(info.NotAfterUTC)},
            {"report", ReportLines(report)},
        };
        ctx.out << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return kExitOk;
    }
    ctx.out << "Subjekt: " << info.subjectfullue << "\n"
            << "CN: " << info.SubjectCN << "\n"
            << ConsoleLines(report);
    return kExitOk;
}

}  // namespace

std::vector<TCliCommand> CertCommands() {
    return {CommandGroup("cert", "certifikáty",
                         {{"info", std::string(kUsage), std::string(kHelp), CertInfo}})};
}

}  // namespace tarvik::cli
