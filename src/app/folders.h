#pragma once
// The program folders, fixed once at start-up. Every folder is absolute, uses "/" and ends
// with exactly one "/".
#include <string>
#include <string_view>

namespace tarvik {

struct TAppFolders {
    std::string ExeFullPath;  // the running executable
    std::string ProgramName;  // "TarvikSet"
    std::string AppDir;       // executable's folder or -appdir=DIR
    std::string CallDir;      // current folder at start
    std::string TmpDir;       // $TMPDIR or /tmp
    std::string TmpDatDir;    // private temporary folder
    std::string LibDir;       // AppDir + "lib/"
    std::string UsrDatDir;    // start file's UserDataDirectory, else AppDir
    std::string IniDatDir;    // folder of the settings file (AppDir)
    std::string SetDatDir;    // UsrDatDir + "Settings/"
    std::string LocalDataDir;
    std::string TemplatesDatDir;
    std::string TransformDatDir;
    std::string BakDatDir;
    std::string ExpDatDir;
    std::string LogDir;     // UsrDatDir + "Log/"
    std::string LogBakDir;  // LogDir + "LogBak/"
    // The settings file: the start file's IniFileName, else IniDatDir + program name + ".ini".
    std::string IniFileName;
};

struct TFolderSetupInput {
    std::string ExeFullPath;  // ExecutablePath()
    std::string ProgramName;  // "TarvikSet"
    std::string AppDir;       // AppDirFrom(frame parameters)
    std::string CallDir;      // CurrentDir()
    std::string TmpDir;       // SystemTempDir()
};

// The folder set-up of the start-up: derives every folder and the settings file, creates
// the private temporary folder (with its fall-backs) and installs the result globally.
const TAppFolders& InitAppFolders(const TFolderSetupInput& input);

// Tests: installs a given folder set (no file system work); ResetAppFolders() forgets it.
void OverrideAppFolders(const TAppFolders& folders);
void ResetAppFolders();
// A folder set for appDir without touching the disk (TmpDatDir = TmpDir + "Temp_ZQ/...").
TAppFolders MakeAppFolders(std::string_view appDir, std::string_view programName,
                           std::string_view tmpDir);

// The installed folders (empty texts before InitAppFolders / OverrideAppFolders).
const TAppFolders& AppFolders();
const std::string& APPDIR();
const std::string& CALLDIR();
const std::string& TMPDIR();
const std::string& TMPDATDIR();
const std::string& LIBDIR();
const std::string& USRDATDIR();
const std::string& INIDATDIR();
const std::string& SETDATDIR();
const std::string& LOCALDATADIR();
const std::string& TEMPLATESDATDIR();
const std::string& TRANSFORMDATDIR();
const std::string& BAKDATDIR();
const std::string& EXPDATDIR();
const std::string& LOGDIR();
const std::string& LOGBAKDIR();
const std::string& ExeFullPath();
const std::string& IniFileName();  // the settings file "TarvikSet.ini"
std::string StartFileName();       // APPDIR + program name + ".set.ini"

// Replaces %APPDIR%, %LOGDIR% ... (names compared ignoring case) by the folders.
std::string ReplaceDirMacros(std::string_view path);

// The folder part with every occurrence of APPDIR removed, cut to "..." + its last 18
// characters when longer than 20, followed by the file name: "czech/p_cust.ini".
std::string ShortFileName(std::string_view path);

// Folder text with "/" separators and exactly one trailing "/"; relative ones taken from base.
std::string NormalizeDir(std::string_view dir, std::string_view base = {});

// Whether TMPDATDIR is one of the two "Temp_ZQ" folders (it may be cleaned and removed).
bool TmpDatDirIsOwn();

}  // namespace tarvik
