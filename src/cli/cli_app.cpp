#include "cli/cli_app.h"

#include <exception>
#include <istream>
#include <ostream>
#include <sstream>

#include "app/card_root.h"
#include "app/dialogs.h"
#include "app/startup.h"
#include "app/terr.h"
#include "cli/cli_command.h"
#include "cli/console_dialogs.h"
#include "platform/files.h"
#include "platform/frame_params.h"
#include "platform/program_path.h"
#include "update/service_mode.h"

namespace tarvik::cli {

namespace {

constexpr std::string_view kUsage = "tarvikset-cli [parametry rámce] PŘÍKAZ ...";

bool IsHelp(std::string_view arg) {
    return arg == "--help" || arg == "-help" || arg == "-h" || arg == "/?" || arg == "/help";
}

const TCliCommand* FindCommand(const std::vector<TCliCommand>& commands, const std::string& name) {
    for (const TCliCommand& c : commands)
        if (c.name == name) return &c;
    return nullptr;
}

// Every line of text behind `indent`.
std::string Indented(std::string_view text, std::string_view indent) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        out.append(indent).append(text.substr(start, end - start)).append("\n");
        start = end + 1;
    }
    return out;
}

// The usage lines of one command name (several entries may share it).
std::string CommandUsage(const std::vector<TCliCommand>& commands, const std::string& name) {
    std::string text;
    for (const TCliCommand& c : commands)
        if (c.name == name) text += Indented(c.usage, "  ");
    return text;
}

// Commands that work on a card; the others run without one.
bool NeedsCard(const std::string& name, const std::vector<std::string>& args) {
    const std::string sub = args.empty() ? std::string() : args.front();
    return name == "card" || name == "restore" || (name == "eet" && sub == "test") ||
           (name == "update" && sub == "import");
}

int RunCommand(const TCliCommand& cmd, const TCliContext& ctx,
               const std::vector<std::string>& args) {
    try {
        return cmd.handler(ctx, args);
    } catch (const std::exception& e) {
        GlobalErr().AddErrorException(e, cmd.name);
    } catch (...) {
        GlobalErr().AddError(4, "Neznámá výjimka v příkazu " + cmd.name);
    }
    GlobalErr().HandleError();
    return kExitFailed;
}

}  // namespace

std::string HelpText(const std::vector<TCliCommand>& commands) {
    std::ostringstream s;
    s << "Použití: " << kUsage << "\n\n"
      << "Parametry rámce (před příkazem): -appdir=SLOŽKA, -debug, -debugstd, -nodebug,\n"
      << "  -logfilename=..., -logsuffix=..., -logcachesize=..., -startwait=..., "
         "-closewait=...\n\n"
      << "Příkazy:\n";
    for (const TCliCommand& c : commands) {
        s << Indented(c.usage, "  ") << Indented(c.help, "      ");
    }
    s << "\nNávratový kód: 0 úspěch, 1 operace selhala (chyby na stderr), 2 chybné použití.\n";
    return s.str();
}

int RunCli(const std::vector<std::string>& args, const TCliStreams& streams,
           const std::vector<TCliCommand>& commands) {
    const FrameParams params(args, true);
    const std::size_t first = params.FirstCommandIndex();
    for (std::size_t i = 1; i < first; ++i) {
        if (IsHelp(args[i])) {
            streams.out << HelpText(commands);
            return kExitOk;
        }
    }
    if (first >= args.size()) {
        streams.err << "Chybí příkaz.\nPoužití: " << kUsage << "\n"
                    << "Seznam příkazů: tarvikset-cli --help\n";
        return kExitUsage;
    }
    const std::string name = args[first];
    const TCliCommand* cmd = FindCommand(commands, name);
    if (!cmd) {
        streams.err << "Neznámý příkaz: " << name << "\nSeznam příkazů: tarvikset-cli --help\n";
        return kExitUsage;
    }
    const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                                        args.end());
    for (const std::string& a : rest) {
        if (a == "--help") {
            streams.out << "Použití:\n" << CommandUsage(commands, name);
            return kExitOk;
        }
    }

    // Nothing is created in a folder the user did not choose.
    const TCardRoot root = FindCardRoot(params, ExecutableDir(), CurrentDir());
    if (root.from == TCardRootFrom::Parameter && !DirectoryExists(root.dir)) {
        streams.err << MissingCardRootMessage(root.dir) << "\n";
        return kExitUsage;
    }
    if (root.from == TCardRootFrom::None && NeedsCard(name, rest)) {
        streams.err << NoCardRootMessage(root) << "\n";
        return kExitUsage;
    }

    TAppFrame frame;
    TStartupOptions options;
    options.CardRoot = root;
    options.Args = args;
    options.StopParamsAtCommand = true;
    options.ServiceMode = ServiceMode;
    options.OnFatalExit = [&streams](const std::string& message) {
        streams.err << message << "\n";
    };
    if (!frame.Startup(options)) return kExitFailed;

    int code = kExitFailed;
    {
        TConsoleDialogs dialogs(streams.in, streams.out, streams.err, streams.interactive,
                                streams.interactive ? SetStdinEcho : std::function<void(bool)>{});
        const TScopedDialogService registered(dialogs);
        const TCliContext ctx{streams.out, streams.err};
        code = RunCommand(*cmd, ctx, rest);
    }
    frame.Shutdown();
    return code;
}

}  // namespace tarvik::cli
