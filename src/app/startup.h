#pragma once
// Start-up and end of the program, shared by the window and the CLI: instance markers,
// folders, temporary folder, error handlers, log, start-up lines, disk space check and the
// start/close waits. Nothing here shows a window.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/card_root.h"
#include "platform/instance_markers.h"

namespace tarvik {

// The defaults this program gives the frame before the settings are read.
struct TApplicationZqDefaults {
    int DefaultLogWriteTimeInterval = 1000;  // ms
    int DefaultLastLogLinesCount = 50;
};

struct TStartupOptions {
    std::vector<std::string> Args;  // argv; Args[0] is the program path
    std::string ProgramName = "TarvikSet";
    // CLI: frame parameters end at the command word.
    bool StopParamsAtCommand = false;
    // Whether service mode is on (", DvM" in the first start-up line); empty: off.
    std::function<bool()> ServiceMode;
    // Shows the fatal-exit message (window: message box; CLI: stderr). The caller then ends
    // with exit code 1.
    std::function<void(const std::string& message)> OnFatalExit;
    // Pauses of startwait and closewait; empty: a real sleep.
    std::function<void(std::chrono::milliseconds)> Sleep;
    // Empty: the running executable, SystemTempDir(), CurrentDir(), ProgramName.
    std::string ExeFullPath;
    std::string TmpDir;
    std::string CallDir;
    std::string MarkerName;  // names the instance markers (tests use their own)
    std::string MarkerDir;   // the markers' lock files (tests); empty: /tmp and the runtime folder
    // The card root as the caller found or chose it; empty: FindCardRoot of Args. Without a card
    // root the program's own files (settings, log) are those beside the executable.
    std::optional<TCardRoot> CardRoot;
    TApplicationZqDefaults Defaults;
};

// Milliseconds of a startwait seconds text: "," or "." as decimal point, halves to the even
// neighbour, unreadable text 0.
long long StartWaitMilliseconds(std::string_view seconds);

// The first start-up line: exe name + " verze " + version + ", " + file time + ", " + size +
// "b" + ", DvM" + ", parametry: " + command line (parts only when known and not empty).
std::string StartupLine(std::string_view exeName, std::string_view version,
                        std::string_view fileTime, std::string_view sizeBytes, bool serviceMode,
                        std::string_view commandLine);

// The answer to "--help" (also "-help", "-h", "/?") or "--version" (also "-version") among the
// window's arguments: the Czech usage with the frame parameters, or the program name and
// version. Nothing for any other command line.
std::optional<std::string> InfoSwitchAnswer(const std::vector<std::string>& args);

class TAppFrame {
  public:
    TAppFrame() = default;
    ~TAppFrame();
    TAppFrame(const TAppFrame&) = delete;
    TAppFrame& operator=(const TAppFrame&) = delete;

    // Runs the start-up sequence. False when the program must end at once (too little disk
    // space: logged and reported through OnFatalExit); the caller exits with code 1.
    [[nodiscard]] bool Startup(const TStartupOptions& options);
    // Runs the end sequence (after the main window has closed); once.
    void Shutdown();

    // Whether another instance held a marker when this one started.
    bool OtherInstanceRan() const { return otherInstance_; }
    // The card root of this run (from None when no card was found).
    const TCardRoot& CardRoot() const { return cardRoot_; }

  private:
    void CreateInstanceMarkers(const std::string& name, const std::string& folder);
    void LogStartupLines();
    [[nodiscard]] bool CheckDiskSpace();
    void StartWait();
    void CloseWait();
    void Pause(std::chrono::milliseconds ms) const;

    TStartupOptions options_;
    TCardRoot cardRoot_;
    NamedMutex localMutex_;
    NamedMutex globalMutex_;
    NamedSharedMemory sharedMem_;
    bool otherInstance_ = false;
    bool started_ = false;
    bool shutDown_ = false;
};

}  // namespace tarvik
