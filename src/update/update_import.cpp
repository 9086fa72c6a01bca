#include "update/update_import.h"

#include <exception>
#include <filesystem>
#include <vector>

#include "app/dialogs.h"
#include "app/error_texts.h"
#include "app/folders.h"
#include "app/log.h"
#include "app/terr.h"
#include "card/card_session.h"
#include "container/container_key.h"
#include "container/files_xml_storage.h"
#include "platform/files.h"
#include "update/box_restore.h"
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
                    fs::perm_options::add, ec);
}

// Installs the program delivered into the card folder under the running program's name and
// keeps the previous one as ".old". True when the package carried it.
bool ReplaceProgram(const std::string& cardDir, const std::string& programFile) {
    const std::string name = ExtractFileName(programFile);
    const std::string delivered = cardDir + name;
    if (name.empty() || !FileExists(delivered)) return false;
    const std::string old = ExtractFilePath(programFile) + WithoutExtension(name) + ".old";
    DeleteFile(old);
    // Without its backup the previous program is kept in place.
    if (MoveFile(programFile, old) || !FileExists(programFile)) {
        if (MoveFile(delivered, programFile)) SetRunBit(programFile);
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

}  // namespace

TImportResult ImportUpdate(CardSession& session, TBoxRestore& restore, TErr& err,
                           const std::string& packagePath, const std::string& programFile,
                           const TUnpackRunner& runUnpack) {
    TImportResult result;
    std::string resultText;
    try {
        Log(kSender, 0, "ImportUpdate " + ShortFileName(packagePath));
        session.SetUpdateFileList({});
        const std::string cardDir = session.CardDir();
        ForceDirectories(cardDir);
        std::vector<std::string> files;
        const std::uint32_t key = ContainerKey();
        const std::int32_t errorsBefore = err.AddCounter();
        bool unpacked = false;
        const auto unpack = [&] {
            unpacked = FilesFromXMLFile(err, packagePath, cardDir, &files, key, key,
                                        kUpdateFilesTag, kUpdateRootTag);
        };
        if (runUnpack) {
            runUnpack(packagePath, unpack);
        } else {
            unpack();
        }
        session.SetUpdateFileList(std::move(files));
        if (!unpacked) {
            if (err.AddCounter() == errorsBefore) {
                err.AddError(kSender, kErrUniversal,
                             "Soubor " + ShortFileName(packagePath) +
                                 " není balíček aktualizace nebo neobsahuje žádné soubory.");
            }
        } else {
            result.closeAfter = ReplaceProgram(cardDir, programFile);
            for (std::string_view name : kLeftoverProgramNames) {
                const std::string path = cardDir + std::string(name);
                if (FileExists(path)) DeleteFile(path);
            }

            TUpdateInstructions in;
            const std::string instructions = cardDir + std::string(kUpdateInstructionsFileName);
            if (FileExists(instructions)) {
                in = ReadUpdateInstructions(instructions);
                result.closeAfter = ListHoldsItem(in.options, "1");
                ApplyScopes(session, in);
                DeleteFile(instructions);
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
