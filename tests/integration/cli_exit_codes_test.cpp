// tarvikset-cli's exit codes as a script sees them: command lines it does not understand change
// nothing, output that is lost is no success, an error shown is no success, and --strict.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/cert_factory.h"
#include "support/cli_runner.h"
#include "support/process_runner.h"
#include "support/test_support.h"

// Declared so that posix_spawn in RunIntoClosedPipe hands the child the test process's own
// environment, not the one built by Env().
extern char** environ;

namespace tarvik::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using ::testing::HasSubstr;
using ::testing::Not;
using TTree = std::map<std::string, std::string>;

// Serves both as the PKCS#12 password and as the value of PW, so "t1.password_env=PW" in the
// constructor finds the password the certificate was written with.
constexpr const char* kPassword = "Heslo-exit-5";

// Every file below a folder with its bytes.
TTree Snapshot(const fs::path& root) {
    // Keys are paths relative to root, so snapshots of one tree taken at different times compare
    // equal when nothing changed; only regular files are recorded, so a folder with no files in it
    // leaves no trace.
    TTree files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = ReadBytes(e.path());
    return files;
}

// Two filled cards, "karta" and "jina", each with a settings file that any start-up would
// change (it adds the log level key), and a certificate beside them.
class CliExitCodes : public ::testing::Test {
  protected:
    // Made once for the whole suite: valid from a day ago to 300 days ahead, so every test sees a
    // current certificate.
    static void SetUpTestSuite() {
        const CertTime now = system_clock::now();
        taxpayer.emplace(MakeCert(TaxpayerSpec("CZ00000019", now - days{1}, now + days{300})));
    }
    static void TearDownTestSuite() { taxpayer.reset(); }

    // Runs before each test, so every test starts from freshly filled cards and a fresh
    // certificate file in its own TempDir.
    CliExitCodes() {
        taxpayer->WritePkcs12(CertFile(), kPassword, P12Kind::Aes256);
        for (const char* card : {"karta", "jina"}) {
            fs::create_directories(tmp.path() / card / "czech");
            const ProcessResult r =
                Cli({"-appdir=" + Card(card), "card", "set", "cash_snr=12345678", "t1.place=1",
                     "t1.cert=" + CertFile(), "t1.password_env=PW"});
            EXPECT_EQ(r.exitCode, 0) << r.err;
            // Written after the "card set" run, so whatever that run left in the settings file is
            // replaced by a bare section, which a later start-up would then change.
            WriteBytes(tmp.path() / card / "TarvikSet.ini", "[General]\r\n");
        }
        // Env() points TMPDIR here, so the folder must exist before any run.
        fs::create_directories(tmp.path() / "tmp");
    }
    // The trailing slash lets callers append names directly, e.g. Card("jina") + "czech/" as the
    // expected card_dir.
    std::string Card(const std::string& name) const { return tmp.dir() + name + "/"; }
    std::string CertFile() const { return tmp.dir() + "firma.p12"; }
    // KOD equals the cash_snr set in the constructor, so "restore --code-env KOD" supplies the
    // card's own code.
    std::vector<std::string> Env() const {
        return {"TMPDIR=" + tmp.dir() + "tmp", std::string("PW=") + kPassword, "KOD=12345678"};
    }
    // The tool run in `cwd` (the card "karta" unless told), stdin closed.
    ProcessResult Cli(std::vector<std::string> args, const std::string& cwd = {}) const {
        return RunCliProcess(std::move(args),
                             {.env = Env(), .input = ChildStdin::Closed, .workDir = cwd});
    }
    // Writes to /dev/full fail with "no space", so any output the tool produces cannot be written.
    ProcessResult CliToFullDevice(std::vector<std::string> args) const {
        return RunCliProcess(
            std::move(args),
            {.env = Env(), .input = ChildStdin::Closed, .stdoutFile = "/dev/full"});
    }
    // A package of one file, packed by the tool itself.
    std::string Package() const {
        // Every call rewrites the same source file and the same fw.uef, so calling it again gives
        // the same package.
        WriteBytes(tmp.path() / "pkg" / "box.cfg", "x=1\r\n");
        const std::string pkg = tmp.dir() + "fw.uef";
        EXPECT_EQ(Cli({"container", "pack", tmp.dir() + "pkg", pkg, "--update"}).exitCode, 0);
        return pkg;
    }

    TempDir tmp;
    static inline std::optional<TestCert> taxpayer;
};

TEST_F(CliExitCodes, CommandLinesNotUnderstoodChangeNothing) {
    const std::string karta = Card("karta");
    const std::string jina = Card("jina");
    struct Case {
        std::vector<std::string> args;
        std::string message;  // names what is wrong and the right form
    };
    // Each expected message is a substring of stderr; e.g. for "-appdir" followed by a separate
    // value, the message must show the joined form "-appdir=" + jina.
    const std::vector<Case> cases{
        // Run inside the card "karta": a misspelt -appdir= must not fall back to it.
        {{"-apdir=" + jina, "card", "set", "cash_snr=99999999"},
         "Neznámý parametr rámce: -apdir=" + jina + "\nMyslíte -appdir=" + jina + "?"},
        {{"--APPDIRS=" + jina, "card", "set", "cash_snr=99999999"}, "Myslíte -appdir="},
        {{"-appdir", jina, "card", "set", "cash_snr=99999999"},
         "Parametr -appdir potřebuje hodnotu za rovnítkem, bez mezery: -appdir=" + jina},
        {{"--appdir", jina, "card", "show"}, "-appdir=" + jina},
        {{"-appdir=", "card", "set", "cash_snr=99999999"}, "-appdir=SLOŽKA"},
        {{"-appdir=" + jina, "-appdir=" + karta, "card", "set", "cash_snr=99999999"},
         "Parametr -appdir=SLOŽKA je zadán vícekrát"},
        {{"-debug=9", "card", "set", "cash_snr=99999999"}, "Parametr -debug nemá hodnotu"},
        {{"-nodebg", "card", "set", "cash_snr=99999999"}, "Myslíte -nodebug?"},
        {{"-appdir=" + jina, "--json", "card", "show"},
         "Parametr --json patří za příkaz: tarvikset-cli -appdir=" + jina + " card show --json"},
        {{"--yes", "-appdir=" + jina, "card", "set", "set_customer=0"},
         "Parametr --yes patří za příkaz"},
        {{"card", "set", "cash_snr=99999999", "-appdir=" + jina},
         "Parametr rámce -appdir=" + jina + " patří před příkaz: tarvikset-cli -appdir=" + jina +
             " card set ..."},
        {{"-appdir=" + jina, "card", "show", "--jsn"}, "Neznámý parametr: --jsn\nMyslíte --json?"},
        {{"-appdir=" + jina, "card", "set", "t1.password=tajne-heslo"}, "t1.password_env=PROMĚNNÁ"},
        {{"-appdir=" + jina, "card", "set", "t2.password=-"}, "t2.password_env=PROMĚNNÁ"},
        {{"-appdir=" + jina, "card", "set", "cash_snr=99999999", "t9.dic=CZ1"},
         "Neznámé pole: t9.dic"},
        {{"-appdir=" + jina, "restore", "--code", "1", "--code-env", "PW"}, "jen jednou"},
        {{"-appdir=" + jina, "restore", "--code-env", "TARVIK_NOT_SET"},
         "Proměnná prostředí TARVIK_NOT_SET není nastavena."},
        {{"-appdir=" + jina, "update", "import", "fw.uef", "--code-env", "TARVIK_NOT_SET"},
         "Proměnná prostředí TARVIK_NOT_SET není nastavena."},
    };
    // Left by the runs that filled the cards; a run that starts makes it again.
    fs::remove_all(tmp.path() / "tmp" / "Temp_ZQ");
    // Taken once; every case is compared against the same state, so a change made by one case also
    // fails the cases after it.
    const TTree kartaBefore = Snapshot(tmp.path() / "karta");
    const TTree jinaBefore = Snapshot(tmp.path() / "jina");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // Every run starts inside karta, so a parameter that was wrongly ignored would act on
        // karta and show up in its snapshot.
        const ProcessResult r = Cli(c.args, karta);
        // Exit code 2 marks a command line not understood, apart from the exit code 1 the other
        // tests expect for failures.
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.message));
        // The "t1.password=tajne-heslo" case must not echo the password it refuses.
        EXPECT_THAT(r.err, Not(HasSubstr("tajne-heslo")));
        EXPECT_EQ(r.out, "");
        // Includes TarvikSet.ini, which any start-up would change, so this also shows the program
        // did not start its work.
        EXPECT_EQ(Snapshot(tmp.path() / "karta"), kartaBefore);
        EXPECT_EQ(Snapshot(tmp.path() / "jina"), jinaBefore);
        // Nothing was started: no private temporary folder was made.
        EXPECT_FALSE(fs::exists(tmp.path() / "tmp" / "Temp_ZQ"));
    }
}

TEST_F(CliExitCodes, EveryFormOfTheCardParameterIsTaken) {
    const std::string jina = Card("jina");
    for (const std::string& form :
         {"-appdir=" + jina, "--appdir=" + jina, "/appdir:" + jina, "-APPDIR=" + jina}) {
        const ProcessResult r = Cli({form, "card", "show", "--json"}, Card("karta"));
        EXPECT_EQ(r.exitCode, 0) << form << r.err;
        EXPECT_THAT(r.out, HasSubstr("\"card_dir\": \"" + jina + "czech/\"")) << form;
    }
}

TEST_F(CliExitCodes, OutputToAFullDeviceIsAFailure) {
    const std::string pkg = Package();
    const std::string answer = FixturePath("playground-answer-signed.xml").string();
    const std::string karta = "-appdir=" + Card("karta");
    const std::vector<std::vector<std::string>> cases{
        {"--help"},
        {"--version"},
        {"help", "card"},
        {"card", "set", "--help"},
        {karta, "card", "show"},
        {karta, "card", "show", "--json"},
        {karta, "card", "show", "--json", "--show-secrets"},
        {karta, "card", "check"},
        {karta, "card", "check", "--json"},
        {karta, "cert", "info", CertFile(), "--password-env", "PW", "--json"},
        {karta, "eet", "codes", "--cert", CertFile(), "--password-env", "PW", "--plaintext",
         "CZ00000019|1|POKLADNA|1|2019-03-07T14:05:09+01:00|100.00", "--json"},
        {karta, "eet", "check-answer", answer, "--json"},
        {karta, "update", "list", pkg},
        {karta, "update", "list", pkg, "--json"},
        {karta, "container", "unpack", pkg, tmp.dir() + "out", "--update"},
        {karta, "restore", "--code-env", "KOD"},
        {karta, "update", "import", pkg},
    };
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        // The same command line succeeds when its output can be written.
        ASSERT_EQ(Cli(args).exitCode, 0);
        const ProcessResult full = CliToFullDevice(args);
        // 1, not 2: the command line was understood, the output was lost.
        EXPECT_EQ(full.exitCode, 1);
        EXPECT_THAT(full.err, HasSubstr("Výstup programu nelze zapsat: "));
    }
}

// Runs the tool with stdout into a pipe whose reader has already gone.
ProcessResult RunIntoClosedPipe(const std::vector<std::string>& args, const std::string& errFile) {
    int fds[2];
    // If the pipe cannot be made, the default ProcessResult is returned and the exit code check
    // fails.
    if (pipe(fds) != 0) return {};
    // The read end is closed before the spawn, so the child's first write to stdout finds no
    // reader.
    close(fds[0]);
    std::vector<std::string> argText = CliArgv(args);
    std::vector<char*> argv;
    // The pointers point into argText, which must live until posix_spawn returns; it lives to the
    // end of the function.
    for (std::string& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end becomes the child's stdout.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // stderr goes to a file truncated on open, so err holds only this run's messages.
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    ProcessResult run;
    // argv[0] is taken as the program's path; posix_spawn does not search PATH.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal (such as SIGPIPE) gives -1, so it can never pass as exit code
        // 1.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.err = ReadBytes(errFile);
    }
    posix_spawn_file_actions_destroy(&actions);
    // Closed only after the child is waited for; the parent's copy is not needed for the
    // closed-reader condition, since the read end is already gone.
    close(fds[1]);
    return run;
}

TEST_F(CliExitCodes, AReaderThatWentAwayEndsItQuietly) {
    const ProcessResult r = RunIntoClosedPipe({"--help"}, tmp.dir() + "err.txt");
    EXPECT_EQ(r.exitCode, 1);  // not killed by the signal, and no success either
    EXPECT_EQ(r.err, "");
}

TEST_F(CliExitCodes, AnErrorShownIsAFailure) {
    // The taxpayer files can be written, the box data file cannot.
    fs::remove(tmp.path() / "karta" / "eetdata.raw");
    fs::create_directories(tmp.path() / "karta" / "eetdata.raw");
    const ProcessResult r = Cli({"-appdir=" + Card("karta"), "card", "set", "t1.place=2"});
    // The save succeeded, but the error it printed still turns the exit code into a failure.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("eetdata.raw"));
    // The save itself went through, as in the window.
    EXPECT_THAT(Cli({"-appdir=" + Card("karta"), "card", "show"}).out, HasSubstr("t1.place: 2\n"));
}

TEST_F(CliExitCodes, StrictRefusesInvalidFieldsAndOtherwiseTheyOnlyWarn) {
    const std::string karta = "-appdir=" + Card("karta");
    // Only czech and the backup are compared: the settings file at the card root changes on any
    // start-up, even a refused one.
    const TTree before = Snapshot(tmp.path() / "karta" / "czech");
    const std::string raw = ReadBytes(tmp.path() / "karta" / "eetdata.raw");
    const ProcessResult strict =
        Cli({karta, "card", "set", "--strict", "t1.dic=CZ1", "t1.place=0"});
    EXPECT_EQ(strict.exitCode, 1);
    // Both invalid fields are named in one message, in the order given, ending with a full stop.
    EXPECT_THAT(strict.err, HasSubstr("t1.dic, t1.place."));
    EXPECT_EQ(Snapshot(tmp.path() / "karta" / "czech"), before);
    EXPECT_EQ(ReadBytes(tmp.path() / "karta" / "eetdata.raw"), raw);

    // A valid card passes --strict; without it an invalid field is a warning and is saved.
    EXPECT_EQ(Cli({karta, "card", "set", "--strict", "t1.place=7"}).exitCode, 0);
    // Without --strict, the invalid value is saved and the run exits 0, with the warning on
    // stderr.
    const ProcessResult warned = Cli({karta, "card", "set", "t1.dic=CZ1"});
    EXPECT_EQ(warned.exitCode, 0) << warned.err;
    EXPECT_THAT(warned.err, HasSubstr("Upozornění: pole t1.dic nemá platnou hodnotu."));
}

}  // namespace
}  // namespace tarvik::test
