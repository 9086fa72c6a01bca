// tarvikset-cli cert info: the data of a certificate file and the report the EET test shows.
#include <cstdlib>
#include <ostream>

#include "app/terr.h"
#include "cli/cli_command.h"
#include "crypto/zqopenssl.h"

namespace tarvik::cli {
namespace {

constexpr std::string_view kUsage = "cert info FILE [--password-env VAR]";
constexpr int kDaysWarn = 30;

// Reports use CR LF; the console gets plain line ends.
std::string ConsoleLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

int CertInfo(const TCliContext& ctx, const std::vector<std::string>& args) {
    std::string file;
    std::string passwordVar;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--password-env") {
            if (++i >= args.size()) return UsageError(ctx, kUsage, "Chybí jméno proměnné.");
            passwordVar = args[i];
        } else if (args[i].starts_with("-")) {
            return UsageError(ctx, kUsage, "Neznámý parametr: " + args[i]);
        } else if (file.empty()) {
            file = args[i];
        } else {
            // Not echoed: a stray value may be a password typed in the wrong place.
            return UsageError(ctx, kUsage, "Nadbytečný parametr.");
        }
    }
    if (file.empty()) return UsageError(ctx, kUsage, "Chybí soubor certifikátu.");

    // The password only ever comes from the environment, never from the command line.
    std::string password;
    if (!passwordVar.empty()) {
        const char* value = std::getenv(passwordVar.c_str());
        if (!value)
            return UsageError(ctx, kUsage,
                              "Proměnná prostředí " + passwordVar + " není nastavena.");
        password = value;
    }

    TErr& err = GlobalErr();
    TCertInfo info;
    if (!GetCertInfo(err, file, password, "", ctDetect, info)) {
        err.HandleError();
        return kExitFailed;
    }
    ctx.out << "Subjekt: " << info.subjectfullue << "\n"
            << "CN: " << info.SubjectCN << "\n"
            << ConsoleLines(CertReportText(info, crfFrameWarning, "", kDaysWarn));
    return kExitOk;
}

}  // namespace

std::vector<TCliCommand> CertCommands() {
    return {{"cert", std::string(kUsage),
             "údaje certifikátu a jeho platnost (varování 30 dní před koncem)",
             [](const TCliContext& ctx, const std::vector<std::string>& args) {
                 if (args.empty() || args[0] != "info")
                     return UsageError(ctx, kUsage, "Neznámý příkaz.");
                 return CertInfo(ctx, args);
             }}};
}

}  // namespace tarvik::cli
