/*
 * Runs the command-line program. The help and version flags among the frame parameters are handled
 * first, then the command and subcommand are looked up in the command table and their argument
 * check runs. Only after that is the card root located and the application frame started; the
 * handler then runs with console dialogs registered. Usage errors return kExitUsage before
 * anything starts, and a handler's exception, an error shown or a question left unasked all make
 * kExitFailed. The dialogs go out of scope before the frame shuts down.
 */
#include "cli/cli_app.h"

#include <exception>
#include <istream>
#include <ostream>
#include <sstream>

#include "app/card_root.h"
#include "app/dialogs.h"
#include "app/error_texts.h"
#include "app/startup.h"
#include "app/terr.h"
#include "cli/cli_command.h"
#include "cli/cli_frame_params.h"
#include "cli/console_dialogs.h"
#include "platform/files.h"
#include "platform/frame_params.h"
#include "platform/program_path.h"
#include "update/service_mode.h"
#include "version.h"

namespace tarvik::cli {

namespace {

constexpr std::string_view kUsage = "tarvikset-cli [parametry rámce] PŘÍKAZ ...";
constexpr std::string_view kHelpWord = "help";

bool IsHelp(std::string_view arg) {
    // These are the help spellings accepted both before the command and among its arguments.
    return arg == "--help" || arg == "-help" || arg == "-h" || arg == "/?" || arg == "/help";
}

bool IsVersion(std::string_view arg) {
    return arg == "--version" || arg == "-version" || arg == "-V";
}

const TCliCommand* FindCommand(const std::vector<TCliCommand>& commands, const std::string& name) {
    for (const TCliCommand& c : commands)
        if (c.name == name) return &c;
    return nullptr;
}

const TCliSubcommand* FindSubcommand(const TCliCommand& cmd, const std::string& name) {
    for (const TCliSubcommand& s : cmd.subcommands)
        if (s.name == name) return &s;
    return nullptr;
}

// Every line of text behind `indent`.
std::string Indented(std::string_view text, std::string_view indent) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        // For example, "a\nb" gives two indented lines. A final "\n" adds no empty line, because
        // start then reaches the end; empty text gives an empty string.
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        out.append(indent).append(text.substr(start, end - start)).append("\n");
        start = end + 1;
    }
    return out;
}

// Usage lines at two spaces, descriptions below them at six: the layout of every help text.
std::string UsageBlock(std::string_view usage, std::string_view help) {
    return Indented(usage, "  ") + Indented(help, "      ");
}

std::string CommandHelp(const TCliCommand& cmd) {
    std::string text = "Použití:\n";
    // A command with subcommands shows only its subcommands' usage blocks, never its own usage
    // field.
    if (cmd.subcommands.empty()) return text + UsageBlock(cmd.usage, cmd.help);
    for (const TCliSubcommand& s : cmd.subcommands) text += UsageBlock(s.usage, s.help);
    return text;
}

std::string SubcommandHelp(const TCliSubcommand& sub) {
    return "Použití:\n" + UsageBlock(sub.usage, sub.help);
}

std::string SubcommandNames(const TCliCommand& cmd) {
    std::string names;
    for (const TCliSubcommand& s : cmd.subcommands) names += (names.empty() ? "" : ", ") + s.name;
    return names;
}

int UnknownCommand(const TCliStreams& streams, const std::string& name) {
    streams.err << "Neznámý příkaz: " << name << "\nSeznam příkazů: tarvikset-cli --help\n";
    return kExitUsage;
}

// "help [COMMAND [SUBCOMMAND]]".
int Help(const TCliStreams& streams, const std::vector<TCliCommand>& commands,
         const std::vector<std::string>& words) {
    if (words.empty()) {
        streams.out << HelpText(commands);
        return kExitOk;
    }
    const TCliCommand* cmd = FindCommand(commands, words[0]);
    if (!cmd) return UnknownCommand(streams, words[0]);
    // For a command without subcommands, a second word is ignored and the whole command's help is
    // shown.
    if (words.size() == 1 || cmd->subcommands.empty()) {
        streams.out << CommandHelp(*cmd);
        return kExitOk;
    }
    const TCliSubcommand* sub = FindSubcommand(*cmd, words[1]);
    if (!sub) {
        streams.err << "Neznámý podpříkaz: " << cmd->name << " " << words[1]
                    << "\nPodpříkazy: " << SubcommandNames(*cmd) << "\n";
        return kExitUsage;
    }
    streams.out << SubcommandHelp(*sub);
    return kExitOk;
}

// The handler of a command line, the check of its arguments and whether it needs a card.
struct TResolved {
    TCliHandler handler;
    TCliHandler check;
    bool needsCard;
};

// Picks the handler for the words after the command name; nullopt when help was printed or a
// usage error reported (exitCode says which).
std::optional<TResolved> Resolve(const TCliCommand& cmd, const std::vector<std::string>& rest,
                                 const TCliStreams& streams, int& exitCode) {
    // Scans from `from` and stops at "--", so a help word after "--" is taken as an argument. It
    // is true only when the first word hit is a help word.
    const auto helpAsked = [&rest](std::size_t from) {
        for (std::size_t i = from; i < rest.size(); ++i)
            if (rest[i] == "--" || IsHelp(rest[i])) return IsHelp(rest[i]);
        return false;
    };
    if (cmd.subcommands.empty()) {
        if (!helpAsked(0)) return TResolved{cmd.handler, cmd.check, cmd.needsCard};
        streams.out << CommandHelp(cmd);
        exitCode = kExitOk;
        return std::nullopt;
    }
    // Only a help word in first place asks for the command's help. A later one is judged below,
    // once the subcommand is known.
    if (!rest.empty() && IsHelp(rest[0])) {
        streams.out << CommandHelp(cmd);
        exitCode = kExitOk;
        return std::nullopt;
    }
    // Every error path below ends in a usage error; the help path resets this to kExitOk.
    exitCode = kExitUsage;
    if (rest.empty()) {
        streams.err << "Příkaz " << cmd.name << " potřebuje podpříkaz: " << SubcommandNames(cmd)
                    << ".\n"
                    << CommandHelp(cmd);
        return std::nullopt;
    }
    const TCliSubcommand* sub = FindSubcommand(cmd, rest[0]);
    if (!sub) {
        // A word starting with "-" is reported as an unknown parameter rather than an unknown
        // subcommand.
        if (rest[0].starts_with("-"))
            streams.err << "Neznámý parametr: " << rest[0] << "\n";
        else
            streams.err << "Neznámý podpříkaz: " << cmd.name << " " << rest[0] << "\n";
        streams.err << "Podpříkazy: " << SubcommandNames(cmd) << "\n";
        return std::nullopt;
    }
    if (helpAsked(1)) {
        streams.out << SubcommandHelp(*sub);
        exitCode = kExitOk;
        return std::nullopt;
    }
    return TResolved{sub->handler, sub->check, sub->needsCard};
}

// What the console showed or could not ask also decides the exit code: an error shown means
// the command did not do all it was asked, and so does a question left unasked.
int OutcomeOf(int code, const TConsoleDialogs& dialogs, std::ostream& err) {
    // A code the handler already made non-zero passes through unchanged.
    if (code != kExitOk) return code;
    if (dialogs.ErrorShown()) return kExitFailed;
    // Each unasked question gets its own line on stderr, and every one of them makes the code
    // kExitFailed.
    for (const std::string& caption : dialogs.UnansweredInputs()) {
        err << "Bez terminálu se nelze zeptat na \"" << caption
            << "\"; příkaz proto nebyl dokončen.\n";
        code = kExitFailed;
    }
    return code;
}

int RunCommand(const std::string& name, const TCliHandler& handler, const TCliContext& ctx,
               const std::vector<std::string>& args) {
    // No exception leaves the handler. Each one is logged to GlobalErr and reported by
    // HandleError, and the command ends with kExitFailed.
    try {
        return handler(ctx, args);
    } catch (const std::exception& e) {
        // The user learns what went wrong, not which class of the program said it.
        GlobalErr().AddError(kErrException, name + ": " + e.what());
    } catch (...) {
        GlobalErr().AddError(kErrUniversal, "Neznámá výjimka v příkazu " + name);
    }
    GlobalErr().HandleError();
    return kExitFailed;
}

}  // namespace

std::string VersionText() {
    return std::string("tarvikset-cli ") + TARVIK_VERSION + "\n";
}

std::string HelpText(const std::vector<TCliCommand>& commands) {
    std::ostringstream s;
    s << "Použití: " << kUsage << "\n"
      << "        tarvikset-cli help [PŘÍKAZ [PODPŘÍKAZ]]\n"
      << "        tarvikset-cli --version\n\n"
      << "Parametry rámce (před příkazem, hodnota za rovnítkem): -appdir=SLOŽKA, -debug,\n"
      << "  -debugstd, -nodebug, -logfilename=..., -logsuffix=..., -logcachesize=...,\n"
      << "  -logfromzero, -clearlogbefore, -baklogbefore, -startwait=..., -closewait=...\n\n"
      << "Příkazy:\n";
    for (const TCliCommand& c : commands) {
        if (c.subcommands.empty()) s << UsageBlock(c.usage, c.help);
        for (const TCliSubcommand& sub : c.subcommands) s << UsageBlock(sub.usage, sub.help);
    }
    s << "\nNápověda k jednomu příkazu: tarvikset-cli PŘÍKAZ [PODPŘÍKAZ] --help\n"
      << "Návratový kód: 0 hotovo, jak bylo žádáno; 1 operace selhala nebo nebyla dokončena\n"
      << "  (chyba na stderr, také nezapsaný výstup); 2 chybný příkazový řádek, karta beze "
         "změny.\n";
    return s.str();
}

int RunCli(const std::vector<std::string>& args, const TCliStreams& streams,
           const std::vector<TCliCommand>& commands) {
    const FrameParams params(args, true);
    const std::size_t first = params.FirstCommandIndex();
    // Index 0 is the program itself. A help or version word among the frame parameters wins over
    // any command after it.
    for (std::size_t i = 1; i < first; ++i) {
        if (IsHelp(args[i])) {
            streams.out << HelpText(commands);
            return kExitOk;
        }
        if (IsVersion(args[i])) {
            streams.out << VersionText();
            return kExitOk;
        }
    }
    // Nothing is started before the whole command line is understood.
    if (const auto error = FrameParametersError(args, first, commands)) {
        streams.err << *error << "\n";
        return kExitUsage;
    }
    // Frame parameters alone, with no command after them, are a usage error.
    if (first >= args.size()) {
        streams.err << "Chybí příkaz.\nPoužití: " << kUsage << "\n"
                    << "Seznam příkazů: tarvikset-cli --help\n";
        return kExitUsage;
    }
    const std::string name = args[first];
    const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                                        args.end());
    // "help" is handled before the table lookup, with the words after it as its topic.
    if (name == kHelpWord) return Help(streams, commands, rest);
    const TCliCommand* cmd = FindCommand(commands, name);
    if (!cmd) return UnknownCommand(streams, name);
    int exitCode = kExitOk;
    const std::optional<TResolved> resolved = Resolve(*cmd, rest, streams, exitCode);
    if (!resolved) return exitCode;
    // The argument check runs before any startup, with no input stream and no dialogs, so bad
    // arguments end the run before the card is touched.
    if (resolved->check) {
        const int checked =
            resolved->check({streams.out, streams.err, nullptr, streams.interactive}, rest);
        if (checked != kExitOk) return checked;
    }

    // Nothing is created in a folder the user did not choose.
    const TCardRoot root = FindCardRoot(params, ExecutableDir(), CurrentDir());
    // A root named by parameter must already exist; it is not created.
    if (root.from == TCardRootFrom::Parameter && !DirectoryExists(root.dir)) {
        streams.err << MissingCardRootMessage(root.dir) << "\n";
        return kExitUsage;
    }
    // Having no card root is an error only for commands that need a card.
    if (root.from == TCardRootFrom::None && resolved->needsCard) {
        streams.err << NoCardRootMessage(root) << "\n";
        return kExitUsage;
    }

    TAppFrame frame;
    TStartupOptions options;
    options.CardRoot = root;
    options.Args = args;
    options.StopParamsAtCommand = true;
    options.ServiceMode = ServiceMode;
    // Messages from a fatal exit during startup go to stderr.
    options.OnFatalExit = [&streams](const std::string& message) {
        streams.err << message << "\n";
    };
    if (!frame.Startup(options)) return kExitFailed;

    int code = kExitFailed;
    {
        // Echo control is passed only on a terminal; otherwise an empty function is given.
        TConsoleDialogs dialogs(streams.in, streams.out, streams.err, streams.interactive,
                                streams.interactive ? SetStdinEcho : std::function<void(bool)>{});
        // The dialog service stays registered only for this block, which closes before Shutdown.
        const TScopedDialogService registered(dialogs);
        const TCliContext ctx{streams.out, streams.err, &streams.in, streams.interactive, &dialogs};
        code = OutcomeOf(RunCommand(name, resolved->handler, ctx, rest), dialogs, streams.err);
    }
    // Shuts down a frame that started, whatever code the command produced.
    frame.Shutdown();
    return code;
}

}  // namespace tarvik::cli
