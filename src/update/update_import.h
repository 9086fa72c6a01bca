#pragma once
// The firmware update import: a package unpacked into the card folder, the program replaced,
// the instruction file followed, the card reloaded and the outcome shown once.
// Errors: into the TErr given, shown by the operation itself.
#include <functional>
#include <optional>
#include <string>

namespace tarvik {

class CardSession;
class TBoxRestore;
class TErr;

struct TImportResult {
    bool closeAfter = false;  // the program should end once the handler has finished
    bool ok = false;          // no error was collected
};

// Runs the unpacking of a package, which shows nothing (the window: on a worker thread with a
// progress dialog); empty: in place.
using TUnpackRunner =
    std::function<void(const std::string& packagePath, const std::function<void()>& unpack)>;

// programFile: the running program. A package carries the program under its file name; the
// delivered copy is installed under that name into the card's program folder
// (session.ProgramDir()), so the running executable is replaced only when it lives there.
// Shows the collected errors or the result text at the end.
TImportResult ImportUpdate(CardSession& session, TBoxRestore& restore, TErr& err,
                           const std::string& packagePath, const std::string& programFile,
                           const TUnpackRunner& runUnpack = {});

// "Načíst aktualizaci firmware": the package choice, then ImportUpdate; nullopt when cancelled.
std::optional<TImportResult> btnEETSysUpdateClick(CardSession& session, TBoxRestore& restore,
                                                  TErr& err, const std::string& programFile,
                                                  const TUnpackRunner& runUnpack = {});

}  // namespace tarvik
