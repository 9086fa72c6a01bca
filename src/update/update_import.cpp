#include "update/update_import.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

#include "app/dialogs.h"
#include "app/error_texts.h"
#include "app/folders.h"
#include "app/log.h"
#include "app/terr.h"
#include "card/card_session.h"
#include "card/cust_file.h"
#include "container/container_key.h"
#include "container/files_xml_storage.h"
#include "platform/atomic_file.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "update/box_restore.h"
#include "update/package_names.h"
#include "update/update_instructions.h"

namespace tarvik {

namespace {

constexpr std::string_view kSender = "TarvikSet";
// Names under which packages carry the program; only the running one's name is installed.
constexpr std::string_view kLeftoverProgramNames[] = {"EETVPadSet.exe", "TarvikSet.exe"};

struct TScopeLetter {
    TChangeScope scope;
    std::string_view letter;
};
constexpr TScopeLetter kScopeLetters[] = {{csCustomer, "c"}, {csWiFi, "w"}, {csCom, "r"}};

std::string WithoutExtension(const std::string& fileName) {
    const std::string ext = ExtractFileExt(fileName);
    return fileName.substr(0, fileName.size() - ext.size());
}

void SetRunBit(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add | fs::perm_options::nofollow, ec);
}

// The path under which the import delivered the file of path, its name in any letter case as on
// the card's FAT, when it is a file of its own in the card folder; empty when it was not
// delivered.
std::string DeliveredPath(const std::vector<std::string>& files, const std::string& path) {
    const auto it = std::find_if(files.begin(), files.end(), [&path](const std::string& file) {
        return ExtractFilePath(file) == ExtractFilePath(path) &&
               SameFileName(ExtractFileName(file), ExtractFileName(path));
    });
    return it != files.end() && RegularFileExists(*it) ? *it : std::string();
}

void RemoveIfThere(const std::string& path) {
    const std::string found = FindFileIgnoreCase(ExtractFilePath(path), ExtractFileName(path));
    // Best effort: a leftover is removed again by the next import and never taken as its own.
    if (EntryExists(found)) (void)DeleteFile(found);
}

// Installs the program delivered into the card folder under its name in the program folder and
// keeps the program there as ".old"; the program file is there, old or new, at every moment.
// False with an error when it could not be installed.
bool ReplaceProgram(TErr& err, const std::string& delivered, const std::string& target) {
    const std::string old =
        ExtractFilePath(target) + WithoutExtension(ExtractFileName(target)) + ".old";
    std::string error;
    if (EntryExists(target)) {
        RemoveIfThere(old);
        if (::link(target.c_str(), old.c_str()) != 0 && !CopyFile(target, old, &error)) {
            err.AddError(kSender, kErrUniversal,
                         "Program " + target + " nelze uchovat jako " + ExtractFileName(old) +
                             " (" + error +
                             "), proto nová verze nebyla nainstalována. Zavřete program a "
                             "načtěte aktualizaci znovu.");
            return false;
        }
    }
    SetRunBit(delivered);
    // A rename puts the new program in place also over a read-only one, as on the card's own
    // system; only across file systems is it copied.
    if (::rename(delivered.c_str(), target.c_str()) != 0 &&
        (errno != EXDEV || !MoveFile(delivered, target, &error))) {
        if (error.empty()) error = std::strerror(errno);
        err.AddError(kSender, kErrUniversal,
                     "Novou verzi programu nelze uložit jako " + target + " (" + error +
                         "). Zkontrolujte, zda lze do složky programu zapisovat, a načtěte "
                         "aktualizaci znovu.");
        return false;
    }
    return true;
}

void ApplyScopes(CardSession& session, const TUpdateInstructions& in) {
    for (const TScopeLetter& s : kScopeLetters) {
        if (in.hasChangeChanges)
            session.SetScope(s.scope, ListHoldsItem(in.changechanges, s.letter));
        if (ListHoldsItem(in.forbidchanges, s.letter)) session.LockScope(s.scope);
    }
}

// What unpacking a package decided.
struct TUnpacked {
    bool ok = false;
    bool programInstalled = false;
    bool hasInstructions = false;
    TUpdateInstructions instructions;
};

// The instruction file and the program copies that this import delivers; whatever happens they
// do not stay in the card folder, so no later import or save meets them.
class TDeliveredControlFiles {
  public:
    TDeliveredControlFiles(std::string cardDir, std::string instructions, std::string program)
        : cardDir_(std::move(cardDir)),
          instructions_(std::move(instructions)),
          program_(std::move(program)) {
        // Left by an import that was cut short: never this import's.
        RemoveAll();
    }
    ~TDeliveredControlFiles() { RemoveAll(); }
    TDeliveredControlFiles(const TDeliveredControlFiles&) = delete;
    TDeliveredControlFiles& operator=(const TDeliveredControlFiles&) = delete;

    const std::string& Instructions() const { return instructions_; }
    const std::string& Program() const { return program_; }

  private:
    void RemoveAll() const {
        RemoveIfThere(instructions_);
        if (!program_.empty()) RemoveIfThere(program_);
        for (std::string_view name : kLeftoverProgramNames)
            RemoveIfThere(cardDir_ + std::string(name));
    }

    std::string cardDir_;
    std::string instructions_;
    std::string program_;
};

// Steps that write the card: unpacking, the program, the leftovers and the instructions.
TUnpacked Unpack(CardSession& session, TErr& err, const std::string& packagePath,
                 const std::string& programName, const TUnpackRunner& runUnpack) {
    TUnpacked result;
    const std::string cardDir = session.CardDir();
    (void)ForceDirectories(cardDir);  // else the writes below fail and report
    session.FinishInterruptedChange();
    RemoveStaleTempFiles(cardDir);
    const TDeliveredControlFiles control(
        cardDir, cardDir + std::string(kUpdateInstructionsFileName),
        programName.empty() ? std::string() : cardDir + programName);
    std::vector<std::string> files;
    const std::uint32_t key = ContainerKey();
    const std::int32_t errorsBefore = err.AddCounter();
    bool unpacked = false;
    const auto unpack = [&] {
        unpacked = PackageNamesFitFat(err, packagePath) &&
                   FilesFromXMLFile(err, packagePath, cardDir, &files, key, key, kUpdateFilesTag,
                                    kUpdateRootTag, IsSecretCardFile);
    };
    if (runUnpack) {
        runUnpack(packagePath, unpack);
    } else {
        unpack();
    }
    session.SetUpdateFileList(files);
    if (const std::optional<TPartialRenames> partial = session.TakePartialChange())
        err.AddError(kSender, kErrUniversal,
                     PartlyChangedText(*partial, "Načtěte aktualizaci znovu."));
    if (!unpacked || files.empty()) {
        if (err.AddCounter() == errorsBefore) {
            err.AddError(kSender, kErrUniversal,
                         "Soubor " + ShortFileName(packagePath) +
                             " není balíček aktualizace nebo neobsahuje žádné soubory.");
        }
        return result;
    }
    result.ok = true;

    const std::string program =
        control.Program().empty() ? std::string() : DeliveredPath(files, control.Program());
    if (!program.empty())
        result.programInstalled = ReplaceProgram(err, program, session.ProgramDir() + programName);

    if (const std::string instructions = DeliveredPath(files, control.Instructions());
        !instructions.empty()) {
        result.hasInstructions = true;
        result.instructions = ReadUpdateInstructions(instructions);
    }
    return result;
}

}  // namespace

TImportResult ImportUpdate(CardSession& session, TBoxRestore& restore, TErr& err,
                           const std::string& packagePath, const std::string& programFile,
                           const TUnpackRunner& runUnpack) {
    TImportResult result;
    std::string resultText;
    try {
        Log(kSender, 0, "ImportUpdate " + ShortFileName(packagePath));
        session.SetUpdateFileList({});
        TUnpacked unpacked;
        {
            // The card is held while this import writes it, not while it asks or shows.
            const CardSession::TCardHold hold = session.HoldCard();
            if (hold)
                unpacked =
                    Unpack(session, err, packagePath, ExtractFileName(programFile), runUnpack);
        }
        if (unpacked.ok) {
            const TUpdateInstructions& in = unpacked.instructions;
            result.closeAfter = unpacked.programInstalled;
            if (unpacked.hasInstructions) {
                result.closeAfter = ListHoldsItem(in.options, "1");
                ApplyScopes(session, in);
            }

            if (result.closeAfter) {
                MsgInfo("Aktualizace dokončena, program bude ukončen.\r\n" + in.message);
            } else {
                resultText = "Aktualizace byla načtena.\r\n" + in.message;
            }
            // The program ends only after this handler, so the code is still asked for.
            if (ListHoldsItem(in.options, "3")) {
                restore.RestoreWithVerificationCode(kSender);
            } else if (ListHoldsItem(in.options, "2")) {
                restore.RestoreLastSettings();
            }
            session.LoadCard(lmPresentOnly);
        }
    } catch (const std::exception& e) {
        err.AddErrorException(e, "ImportUpdate");
    }
    result.ok = !err.IsError();
    err.HandleErrorOrOK(resultText);
    return result;
}

std::optional<TImportResult> btnEETSysUpdateClick(CardSession& session, TBoxRestore& restore,
                                                  TErr& err, const std::string& programFile,
                                                  const TUnpackRunner& runUnpack) {
    const std::string package = SelectFile(kSender, "uef", "Vyberte aktualizaci", {}, true, false);
    if (package.empty()) return std::nullopt;
    return ImportUpdate(session, restore, err, package, programFile, runUnpack);
}

}  // namespace tarvik
