/*
 * Start-up and end of the program around one TAppFrame. Startup reads the frame parameters,
 * creates the instance markers, sets up the folders and the card root, and empties the temporary
 * folder only when no other instance ran. It then connects the log and error handlers, writes the
 * start-up lines, checks the disk space and runs the start wait. Shutdown undoes this in reverse
 * and releases the markers last. The free functions mask secrets in the logged command line, turn
 * startwait text into milliseconds and answer the help and version switches.
 */
#include "app/startup.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>

#include "app/dialog_helpers.h"
#include "app/dialogs.h"
#include "app/error_texts.h"
#include "app/folders.h"
#include "app/log.h"
#include "app/log_hooks.h"
#include "app/terr.h"
#include "app/xml_path_settings.h"
#include "platform/clock.h"
#include "platform/cp1250.h"
#include "platform/czech_format.h"
#include "platform/files.h"
#include "platform/frame_params.h"
#include "platform/ini_file.h"
#include "platform/program_path.h"
#include "platform/system_info.h"
#include "version.h"

namespace tarvik {

namespace {

// Bytes of the shared memory block; CreateInstanceMarkers copies at most one byte less into it.
constexpr std::size_t kSharedMemSize = 1024;

// ASCII-only lowering; bytes of UTF-8 letters such as "Č" stay as they are.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The command line for the log: values of password parameters and of "--code" / "--password"
// (given as "--code X" or "--code=X") are written as "***".
std::string CommandLineForLog(const std::vector<std::string>& args) {
    std::string line;
    bool maskNext = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string arg = args[i];
        const std::string lower = Lower(arg);
        const std::size_t eq = lower.find('=');
        if (maskNext) {
            arg = "***";
        } else if (eq != std::string::npos &&
                   (EndsWith(lower.substr(0, eq), "password") || lower.substr(0, eq) == "--code")) {
            arg = arg.substr(0, eq + 1) + "***";
        }
        maskNext = lower == "--code" || lower == "--password";
        if (!line.empty()) line += ' ';
        line += arg;
    }
    return line;
}

// The field at index in a ';'-separated text, or empty when there are fewer separators than index.
// For "2,5;1;Dotaz", index 1 gives "1" and index 3 gives "".
std::string Field(std::string_view text, std::size_t index) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        const std::size_t sep = text.find(';', start);
        if (sep == std::string_view::npos) return {};
        start = sep + 1;
    }
    const std::size_t end = text.find(';', start);
    // Passing npos as the length takes the rest of the text for the last field.
    return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
}

std::string FreeSpaceText(const std::string& dir) {
    const auto free = FreeDiskSpace(dir);
    // Empty when the free space is unknown, so the DatDir line then shows "[volných ]".
    if (!free) return {};
    return FormatByteSize(*free) + " (" + std::to_string(*free) + " B)";
}

}  // namespace

long long StartWaitMilliseconds(std::string_view seconds) {
    const auto value = ParseDecimal(seconds);
    // Text ParseDecimal cannot read, and infinity or NaN, give 0, which means no wait.
    if (!value || !std::isfinite(*value)) return 0;
    // The rounding mode is saved and restored so the caller's floating-point environment is left
    // as it was. Under FE_TONEAREST a product of exactly 2.5 becomes 2 and 3.5 becomes 4.
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);  // halves to the even neighbour
    const double ms = std::nearbyint(*value * 1000.0);
    std::fesetround(previous);
    // A negative wait, such as "-1", becomes 0.
    if (ms < 0) return 0;
    // Beyond about 24 days a wait is a typing error; this also keeps the cast defined.
    constexpr double kLongest = std::numeric_limits<std::int32_t>::max();
    return static_cast<long long>(std::min(ms, kLongest));
}

// Parts that are empty are left out together with their separator. For example, exeName
// "TarvikSet", size "2048", service mode on and the rest empty give "TarvikSet, 2048b, DvM".
std::string StartupLine(std::string_view exeName, std::string_view version,
                        std::string_view fileTime, std::string_view sizeBytes, bool serviceMode,
                        std::string_view commandLine) {
    std::string line(exeName);
    if (!version.empty()) line.append(" verze ").append(version);
    if (!fileTime.empty()) line.append(", ").append(fileTime);
    if (!sizeBytes.empty()) line.append(", ").append(sizeBytes).append("b");
    if (serviceMode) line.append(", DvM");
    if (!commandLine.empty()) line.append(", parametry: ").append(commandLine);
    return line;
}

std::optional<std::string> InfoSwitchAnswer(const std::vector<std::string>& args) {
    // The first help or version switch wins, compared without case; Args[0] is skipped.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string arg = Lower(args[i]);
        if (arg == "--version" || arg == "-version" || arg == "/version")
            return std::string("TarvikSet ") + TARVIK_VERSION + "\n";
        if (arg == "--help" || arg == "-help" || arg == "-h" || arg == "/?" || arg == "/help") {
            return std::string(
                "Použití: TarvikSet [parametry]\n"
                "Nastavení paměťové karty boxu Tarvik.\n\n"
                "Parametry (začínají \"-\", \"--\" nebo \"/\"; hodnota za \"=\" nebo \":\"):\n"
                "  -appdir=SLOŽKA      kořenová složka karty (ta, která obsahuje složku czech);\n"
                "                      bez něj složka programu, pak aktuální složka, obsahuje-li\n"
                "                      složku czech; jinak se program na složku zeptá\n"
                "  -debug              protokol s podrobnou úrovní 9\n"
                "  -debugstd           protokol s běžnou úrovní 3\n"
                "  -nodebug            protokol vypnutý\n"
                "  -logfilename=CESTA  složka a/nebo soubor protokolu\n"
                "  -logsuffix=TEXT     přípona jména souboru protokolu\n"
                "  -logcachesize=N     mezipaměť protokolu ve znacích\n"
                "  -logfromzero, -clearlogbefore, -baklogbefore\n"
                "                      časy od nuly, smazat nebo zálohovat protokol před startem\n"
                "  -startwait=SEKUNDY[;VOLBY[;OTÁZKA]]  čekání před spuštěním\n"
                "  -closewait=SEKUNDY  čekání po zavření okna\n"
                "  --help              tento text\n"
                "  --version           verze programu\n");
        }
    }
    return std::nullopt;
}

TAppFrame::~TAppFrame() {
    // started_ is set at the top of Startup, so a start-up that failed on disk space still gets
    // its Shutdown here.
    if (started_ && !shutDown_) Shutdown();
}

bool TAppFrame::Startup(const TStartupOptions& options) {
    options_ = options;
    started_ = true;
    // Must come first: FindCardRoot and StartWait both read these parameters.
    SetCurrentFrameParams(FrameParams(options_.Args, options_.StopParamsAtCommand));
    const FrameParams& params = CurrentFrameParams();

    // Runs before the folders are set up because otherInstance_ decides below whether the
    // temporary folder is emptied.
    CreateInstanceMarkers(options_.MarkerName.empty() ? options_.ProgramName : options_.MarkerName,
                          options_.MarkerDir);

    TFolderSetupInput folders;
    folders.ExeFullPath = options_.ExeFullPath.empty() ? ExecutablePath() : options_.ExeFullPath;
    folders.ProgramName = options_.ProgramName;
    folders.CallDir = options_.CallDir.empty() ? CurrentDir() : options_.CallDir;
    const std::string exeDir = IncludeTrailingSlash(ExtractFilePath(folders.ExeFullPath));
    cardRoot_ =
        options_.CardRoot ? *options_.CardRoot : FindCardRoot(params, exeDir, folders.CallDir);
    // Without a card the application folder falls back to the executable's folder.
    folders.AppDir = cardRoot_.from == TCardRootFrom::None ? exeDir : cardRoot_.dir;
    folders.TmpDir = options_.TmpDir.empty() ? SystemTempDir() : options_.TmpDir;
    InitAppFolders(folders);

    // Only the first instance empties the shared private folder.
    if (!otherInstance_ && TmpDatDirIsOwn()) {
        // Only plain files are deleted; directories stay, and a failed delete is ignored.
        for (const DirEntry& e : ListDirectory(TMPDATDIR(), true))
            if (!e.isDirectory) (void)DeleteFile(e.path);  // a file that stays is only left over
    }

    SetFrameLogHooks(
        [](std::string_view sender, std::int32_t errNr, std::string_view text, bool noPrepare) {
            GlobalLog().LogEntry(kLogLevelNormal, sender, errNr, text,
                                 noPrepare ? lboNoPrepareErr : lboNone);
        },
        [](std::string_view sender, std::int32_t errNr, std::string_view text, bool noPrepare) {
            GlobalLog().LogEntry(kLogLevelDetail, sender, errNr, text,
                                 noPrepare ? lboNoPrepareErr : lboNone);
        });
    InstallGlobalErrHandlers();

    TLogZq& log = GlobalLog();
    // The defaults are set first, then LoadIniLogSettings reads the settings.
    log.SetDisplayLogLines(TDisplayLogLines::dllAlwaysNoInit);
    log.SetWriteTimeInterval(options_.Defaults.DefaultLogWriteTimeInterval);
    log.SetLastLogLinesCount(options_.Defaults.DefaultLastLogLinesCount);
    log.LoadIniLogSettings(true, true);

    LoadXmlPathSeparators();
    LogStartupLines();
    // On false Startup ends here without the start wait; the caller exits with code 1.
    if (!CheckDiskSpace()) return false;

    const std::string rotation = IniFile(IniFileName()).ReadString("General", "DisplayRotation");
    if (!rotation.empty()) LogP({}, 0, "DisplayRotation " + rotation + " (nepodporováno)");

    StartWait();
    return true;
}

void TAppFrame::CreateInstanceMarkers(const std::string& name, const std::string& folder) {
    // A marker that cannot be made only leaves this instance unseen by later ones.
    (void)localMutex_.Create("Local\\MUTEX_ZQAPP_LOCAL_" + name, nullptr, folder);
    (void)globalMutex_.Create("Global\\MUTEX_ZQAPP_GLOBAL_" + name, nullptr, folder);
    // Either marker having existed before counts as another instance.
    otherInstance_ = localMutex_.ExistedBefore() || globalMutex_.ExistedBefore();
    // Only the instance that created the shared memory writes into it, so the values keep
    // describing the first run.
    if (!sharedMem_.Create("Global\\SHAREDMEM_ZQAPP_GLOBAL_" + name, kSharedMemSize, nullptr,
                           folder) ||
        !sharedMem_.CreatedHere())
        return;
    const TimePoint now = Now();
    const std::string values =
        Utf8ToCp1250("FirstRunUser=" + UserName() +
                     "\r\nFirstRun=" + FormatDateTime("dd.mm.yyyy hh:nn:ss", now) +
                     "\r\nFirstRunEx=" + FormatDateTime("yyyymmddhhnnsszzz", now) + "\r\n");
    // A text longer than 1023 bytes is cut, and the last byte of the block is not written.
    std::memcpy(sharedMem_.Data(), values.data(), std::min(values.size(), kSharedMemSize - 1));
}

void TAppFrame::LogStartupLines() {
    const std::string exe = ExeFullPath();
    const std::string exeName = ExtractFileName(exe);
    const auto time = FileLastWriteTime(exe);
    const auto size = FileSize(exe);
    // An empty ServiceMode function counts as off.
    const bool service = options_.ServiceMode && options_.ServiceMode();
    const std::string commandLine = CommandLineForLog(options_.Args);
    // The first line carries the file time and size; the second repeats it without them. A time or
    // size that cannot be read is left out.
    Log({}, 0,
        StartupLine(exeName, TARVIK_VERSION,
                    time ? FormatDateTime("dd.mm.yyyy hh:nn:ss", *time) : std::string(),
                    size ? std::to_string(*size) : std::string(), service, commandLine));
    Log({}, 0, StartupLine(exeName, TARVIK_VERSION, {}, {}, service, commandLine));
    Log({}, 0, "AppDir:     " + APPDIR());
    Log({}, 0, "DatDir:     " + USRDATDIR() + " [volných " + FreeSpaceText(USRDATDIR()) + "]");
    Log({}, 0, "CurrentDir: " + CALLDIR());
    Log({}, 0, "TmpDatDir:  " + TMPDATDIR());
}

bool TAppFrame::CheckDiskSpace() {
    const std::int64_t minimum =
        IniFile(IniFileName()).ReadInteger("General", "MinimumDiskSpace", 0);
    // A MinimumDiskSpace of 0, a negative value or a missing value turns the check off.
    if (minimum <= 0) return true;
    const auto free = FreeDiskSpace(USRDATDIR());
    // Free space that cannot be read passes the check.
    if (!free || *free >= static_cast<std::uint64_t>(minimum)) return true;
    const std::string message = "Nedostatek místa na disku " + USRDATDIR() + " (" +
                                FormatByteSize(*free) + ", min. " +
                                FormatByteSize(static_cast<std::uint64_t>(minimum)) + ")";
    Log({}, 0, "FatalAppExitZQ Fatální ukončení aplikace " + message);
    // The log is written out before OnFatalExit, because the caller ends the program right after.
    GlobalLog().WriteNowAll();
    if (options_.OnFatalExit) options_.OnFatalExit(message);
    return false;
}

void TAppFrame::StartWait() {
    const auto param = CurrentFrameParams().Value("startwait");
    if (!param) return;
    // For "-startwait=2,5;1", ms is 2500, opts is "1" and the default question is used.
    const long long ms = StartWaitMilliseconds(Field(*param, 0));
    const std::string opts = Field(*param, 1);
    std::string question = Field(*param, 2);
    if (question.empty()) question = "Spustit aplikaci " + options_.ProgramName + "?";
    Log({}, 0, "StartupWaiting miliseconds: " + std::to_string(ms));
    // With option 1 the wait happens inside the message box, whose spec carries the milliseconds
    // plus "1" when option 2 is also given. No Pause follows.
    if (HasDialogOption(opts, "1")) {
        MsgBoxOC({}, question, true, {}, {},
                 "##" + std::to_string(ms) + "#" + (HasDialogOption(opts, "2") ? "1" : ""));
        return;
    }
    Pause(std::chrono::milliseconds(ms));
}

void TAppFrame::CloseWait() {
    const auto param = CurrentFrameParams().Value("closewait");
    if (!param) return;
    // The raw text is logged before it is checked, so even an unusable value appears in the log.
    Log({}, 0, "CloseWaiting seconds: " + *param);
    long long seconds = 0;
    try {
        std::size_t used = 0;
        // Only whole, non-negative seconds count. "2.5" leaves text unread and becomes 0, and a
        // value too large for long long throws out_of_range and becomes 0.
        seconds = std::stoll(*param, &used);
        if (used != param->size() || seconds < 0) seconds = 0;
    } catch (const std::exception&) {
        seconds = 0;
    }
    Pause(std::chrono::seconds(seconds));
}

void TAppFrame::Pause(std::chrono::milliseconds ms) const {
    if (ms.count() <= 0) return;
    // Tests set Sleep to avoid a real pause.
    if (options_.Sleep)
        options_.Sleep(ms);
    else
        std::this_thread::sleep_for(ms);
}

void TAppFrame::Shutdown() {
    if (!started_ || shutDown_) return;
    // Set before any step so that a call made during the sequence, or from the destructor
    // afterwards, returns at once.
    shutDown_ = true;
    TLogZq& log = GlobalLog();
    log.SetLogCacheSize(0);
    // What stays is emptied by the next first instance.
    if (TmpDatDirIsOwn()) (void)DeleteTree(TMPDATDIR());
    // Runs while the log is still open, so the CloseWaiting line is logged.
    CloseWait();
    ReleaseGlobalErr();
    ReleaseErrorTexts();
    log.DeleteJustOtherLogFiles();
    log.SetDoDeleteLogsOnDestroy(false);
    log.Done();
    SetFrameLogHooks({}, {});
    FreeGlobalLog();
    // The markers are released last, so a later start sees this instance as running until the very
    // end.
    sharedMem_.Release();
    globalMutex_.Release();
    localMutex_.Release();
}

}  // namespace tarvik
