// tarvikset-cli killed at random moments, run twice at once and run on a full card: every card
// file stays whole (the old or the new version), the card loads, and failures are reported.
//
// TARVIK_KILL_ROUNDS (default 30) sets the kills per command, TARVIK_KILL_SEED the random seed,
// TARVIK_KILL_PACKAGE_MB (default 2) the size of the update package's large file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "app/terr.h"
#include "container/container_key.h"
#include "container/files_xml_storage.h"
#include "container/scrambler.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "support/cert_factory.h"
#include "support/cli_runner.h"
#include "support/process_runner.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using TFileMap = std::map<std::string, std::string>;

int EnvNumber(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

// One version of the card: the card set arguments and the files they give.
struct TVersion {
    std::vector<std::string> args;
    TFileMap files;
};

class CliCrashSafety : public ::testing::Test {
  protected:
    // The card root given with -appdir= must exist; the card folder need not.
    CliCrashSafety() { fs::create_directories(App()); }

    std::string App() const { return tmp.dir() + "app/"; }
    std::string Card() const { return App() + "czech/"; }
    test::ProcessResult Cli(std::vector<std::string> args, const std::string& app = {}) const {
        return test::RunCliProcess(std::move(args), {.appDir = app.empty() ? App() : app});
    }

    // The arguments of a full card set; every field is given, so the files do not depend on
    // what the card held before.
    TVersion Version(std::string_view tag, std::string_view snr, std::size_t certSize) const {
        const std::string t(tag);
        const fs::path certs = tmp.path() / "certs";
        test::WriteUsableCert(certs / (t + "1.pfx"), "heslo1" + t, std::string(certSize, t[0]));
        test::WriteUsableCert(certs / (t + "2.pfx"), "heslo2" + t,
                              std::string(certSize / 2 + 1, t[0] + 1));
        // The passwords reach every child through the environment.
        const std::string pw1 = "TARVIK_CRASH_PW1_" + t;
        const std::string pw2 = "TARVIK_CRASH_PW2_" + t;
        setenv(pw1.c_str(), ("heslo1" + t).c_str(), 1);
        setenv(pw2.c_str(), ("heslo2" + t).c_str(), 1);
        TVersion v;
        // The versions differ in their serial: each save replaces the other's backup.
        v.args = {"card",
                  "set",
                  "--replace-backup",
                  "set_customer=1",
                  "cash_snr=" + std::string(snr),
                  "server=https://" + t + ".example.cz/eet",
                  "timeout=7",
                  "t1.dic=CZ1" + std::string(snr),
                  "t1.place=1" + t,
                  "t1.dic_pover=",
                  "t1.cert=" + (certs / (t + "1.pfx")).string(),
                  "t1.password_env=" + pw1,
                  "t2.dic=CZ2" + std::string(snr),
                  "t2.place=2" + t,
                  "t2.dic_pover=",
                  "t2.cert=" + (certs / (t + "2.pfx")).string(),
                  "t2.password_env=" + pw2};
        // The files come from a run to its end on a card of their own.
        const std::string ref = tmp.dir() + "ref-" + t + "/";
        fs::create_directories(ref + "czech");
        const test::ProcessResult run = Cli(v.args, ref);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        for (const char* name : {"p_cust.ini", "t_cust.ini", "p_key.pfx", "t_key.pfx"})
            v.files[name] = test::ReadBytes(ref + "czech/" + name);
        return v;
    }

    // Card files that are neither version, or missing; temporary files are left out.
    int TornFiles(const std::vector<const TFileMap*>& versions) const {
        int torn = 0;
        for (const auto& [name, bytes] : *versions.front()) {
            const fs::path path = fs::path(Card()) / name;
            const std::string now =
                fs::is_regular_file(fs::symlink_status(path)) ? test::ReadBytes(path) : "<none>";
            bool known = false;
            for (const TFileMap* v : versions) known = known || v->at(name) == now;
            if (!known) {
                ++torn;
                std::cout << "torn or lost: " << name << " (" << now.size() << " bytes)"
                          << std::endl;
            }
        }
        return torn;
    }
    // A card whose files are whole but not all of one version: cut short between two renames.
    bool Mixed(const std::vector<const TFileMap*>& versions) const {
        std::set<const TFileMap*> seen;
        for (const auto& [name, bytes] : *versions.front()) {
            const fs::path path = fs::path(Card()) / name;
            if (!fs::is_regular_file(fs::symlink_status(path))) continue;
            const std::string now = test::ReadBytes(path);
            for (const TFileMap* v : versions)
                if (v->at(name) == now) seen.insert(v);
        }
        return seen.size() > 1;
    }
    // The box data file is whole: it unpacks, and its p_cust.ini is one of the versions'.
    int LostBoxDataFile(const std::vector<const TFileMap*>& versions) const {
        const test::TempDir out;
        std::vector<std::string> files;
        TErr err;
        const bool whole =
            FilesFromXMLFile(err, App() + "eetdata.raw", out.dir(), &files, kDefaultContainerKey,
                             kDefaultContainerKey, kBoxDataFilesTag, kBoxDataRootTag) &&
            fs::exists(out.path() / "p_cust.ini");
        bool known = false;
        for (const TFileMap* v : versions)
            known = known ||
                    (whole && v->at("p_cust.ini") == test::ReadBytes(out.path() / "p_cust.ini"));
        if (!known) std::cout << "torn or lost: eetdata.raw\n";
        return known ? 0 : 1;
    }
    // The card loads and shows one of the versions' values for each field given.
    bool Loads(const std::map<std::string, std::set<std::string>>& allowed) const {
        const test::ProcessResult show = Cli({"card", "show"});
        if (show.exitCode != 0) return false;
        for (const auto& [field, values] : allowed) {
            const std::size_t at = show.out.find("\n" + field + ": ");
            if (at == std::string::npos) return false;
            const std::size_t from = at + field.size() + 3;
            const std::string value = show.out.substr(from, show.out.find('\n', from) - from);
            if (!values.count(value)) {
                std::cout << "does not load: " << field << " = " << value << "\n";
                return false;
            }
        }
        return true;
    }

    // Starts the command and kills it after delay; true when it had ended by itself already.
    bool RunAndKill(const std::vector<std::string>& args, std::chrono::microseconds delay) const {
        const pid_t pid = test::SpawnProcess(test::CliArgv(args, App()), test::ChildEnvironment({}),
                                             tmp.dir() + "out.txt", tmp.dir() + "err.txt");
        EXPECT_GT(pid, 0);
        std::this_thread::sleep_for(delay);
        const bool ended = waitpid(pid, nullptr, WNOHANG) == pid;
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        return ended;
    }
    // How long one run to its end takes, for spreading the kills over it.
    std::chrono::microseconds Duration(const std::vector<std::string>& args) const {
        const auto start = std::chrono::steady_clock::now();
        const test::ProcessResult run = Cli(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
    }

    bool NoTempFilesLeft() const {
        for (const auto& e : fs::directory_iterator(Card()))
            if (IsAtomicTempName(e.path().filename().string())) return false;
        return true;
    }

    test::TempDir tmp;
    const int rounds = EnvNumber("TARVIK_KILL_ROUNDS", 30);
    const unsigned seed = static_cast<unsigned>(EnvNumber("TARVIK_KILL_SEED", 20261213));
};

TEST_F(CliCrashSafety, CardSetKilledAtRandomLeavesEveryFileWhole) {
    fs::create_directories(Card());
    // One serial, so any mix of the two versions' files still unscrambles.
    const TVersion a = Version("a", "12345678", 2000);
    const TVersion b = Version("b", "12345678", 400000);
    const TVersion* versions[] = {&a, &b};
    const auto full = std::max(Duration(a.args), Duration(b.args));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> delay(0, full.count() * 5 / 4);
    int torn = 0, notLoading = 0, ended = 0, mixed = 0;
    for (int round = 0; round < rounds; ++round) {
        ended += RunAndKill(versions[random() % 2]->args, std::chrono::microseconds(delay(random)));
        torn += TornFiles({&a.files, &b.files}) + LostBoxDataFile({&a.files, &b.files});
        mixed += Mixed({&a.files, &b.files});
        notLoading += !Loads({{"t1.dic", {"CZ112345678"}},
                              {"t2.dic", {"CZ212345678"}},
                              {"t1.place", {"1a", "1b"}},
                              {"t2.place", {"2a", "2b"}}});
    }
    std::cout << "card set: " << rounds << " kills (seed " << seed << ", " << ended
              << " ended first), torn or lost files: " << torn
              << ", cards not loading: " << notLoading << ", cards mixing both versions: " << mixed
              << std::endl;
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(notLoading, 0);
    // Every file is written before the first one is replaced: only a kill within the few
    // renames mixes the versions.
    EXPECT_LE(mixed, 2 + rounds / 100);
    // A run to its end clears what the killed ones left.
    EXPECT_EQ(Cli(a.args).exitCode, 0);
    EXPECT_TRUE(NoTempFilesLeft());
}

TEST_F(CliCrashSafety, UpdateImportKilledAtRandomLeavesEveryFileWhole) {
    fs::create_directories(Card());
    const std::size_t big = static_cast<std::size_t>(EnvNumber("TARVIK_KILL_PACKAGE_MB", 2)) << 20;
    const auto package = [&](std::string_view tag, std::string_view snr, char fill) {
        const std::string src = tmp.dir() + "pkg-" + std::string(tag) + "/";
        TFileMap files{
            {"p_cust.ini", "003=" + std::string(tag) + "\r\n016=" + std::string(snr) + "\r\n"},
            {"cacert.pem", std::string(big + (fill - 'a') * 4096, fill)},
            {"czech.xml", "<" + std::string(tag) + "/>"}};
        for (const auto& [name, bytes] : files) test::WriteBytes(src + name, bytes);
        const std::string out = tmp.dir() + std::string(tag) + ".uef";
        EXPECT_EQ(Cli({"container", "pack", src, out, "--update"}).exitCode, 0);
        return std::pair{out, files};
    };
    const auto [pkgA, filesA] = package("a", "111", 'a');
    const auto [pkgB, filesB] = package("b", "222", 'b');
    const std::string packages[] = {pkgA, pkgB};
    const auto full =
        std::max(Duration({"update", "import", pkgA}), Duration({"update", "import", pkgB}));
    std::mt19937 random(seed);
    std::uniform_int_distribution<long long> delay(0, full.count() * 5 / 4);
    int torn = 0, notLoading = 0, ended = 0;
    for (int round = 0; round < rounds; ++round) {
        ended += RunAndKill({"update", "import", packages[random() % 2]},
                            std::chrono::microseconds(delay(random)));
        torn += TornFiles({&filesA, &filesB});
        notLoading += !Loads({{"cash_snr", {"111", "222"}}, {"t1.place", {"a", "b"}}});
    }
    std::cout << "update import: " << rounds << " kills (seed " << seed << ", " << ended
              << " ended first, package files of " << big << " bytes), torn or lost files: " << torn
              << ", cards not loading: " << notLoading << std::endl;
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(notLoading, 0);
    EXPECT_EQ(Cli({"update", "import", pkgB}).exitCode, 0);
    EXPECT_TRUE(NoTempFilesLeft());
}

TEST_F(CliCrashSafety, TwoCardSetsAtOnceNeverMixTheirFiles) {
    fs::create_directories(Card());
    // Different serials: a mix would scramble one taxpayer file with the other's key.
    const TVersion c = Version("c", "11111111", 20000);
    const TVersion d = Version("d", "22222222", 30000);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const auto start = [&](const TVersion& v, const std::string& tag) {
            return test::SpawnProcess(test::CliArgv(v.args, App()), test::ChildEnvironment({}),
                                      tmp.dir() + tag + ".out", tmp.dir() + tag + ".err");
        };
        const pid_t first = start(c, "c");
        const pid_t second = start(d, "d");
        for (const auto& [pid, tag] : {std::pair{first, "c"}, std::pair{second, "d"}}) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status));
            // The one that waited in vain fails cleanly with the message.
            if (WEXITSTATUS(status) != 0) {
                EXPECT_EQ(WEXITSTATUS(status), 1);
                EXPECT_NE(test::ReadBytes(tmp.dir() + tag + ".err")
                              .find("Karta je právě zapisována jiným programem"),
                          std::string::npos);
            }
        }
        TFileMap now;
        for (const auto& [name, bytes] : c.files) now[name] = test::ReadBytes(Card() + name);
        EXPECT_TRUE(now == c.files || now == d.files);
    }
}

TEST_F(CliCrashSafety, ACardHeldByAnotherProgramFailsCleanly) {
    fs::create_directories(Card());
    test::WriteBytes(Card() + "p_cust.ini", "003=1\r\n");
    TFolderLock other;
    bool busy = false;
    ASSERT_TRUE(other.Acquire(App(), {}, busy));
    const test::ProcessResult run = Cli({"card", "set", "t1.place=2"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Karta je právě zapisována jiným programem (" +
                           ExcludeTrailingSlash(App()) + "). Zkuste to znovu za chvíli."),
              std::string::npos)
        << run.err;
    EXPECT_EQ(test::ReadBytes(Card() + "p_cust.ini"), "003=1\r\n");
    EXPECT_EQ(Cli({"update", "import", tmp.dir() + "none.uef"}).exitCode, 1);
    other.Release();
    EXPECT_EQ(Cli({"card", "set", "t1.place=2"}).exitCode, 0);
}

TEST_F(CliCrashSafety, ATrialImportOnAScratchCardLeavesTheInstalledProgram) {
    // The window program beside this tool stands for the installed one.
    const fs::path installed = test::BinPath("TarvikSet");
    ASSERT_TRUE(fs::exists(installed));
    const auto size = fs::file_size(installed);
    const auto time = fs::last_write_time(installed);
    fs::create_directories(Card());
    test::WriteBytes(tmp.dir() + "pkg/TarvikSet", "new program");
    ASSERT_EQ(
        Cli({"container", "pack", tmp.dir() + "pkg/", tmp.dir() + "fw.uef", "--update"}).exitCode,
        0);
    const test::ProcessResult run = Cli({"update", "import", tmp.dir() + "fw.uef"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(test::ReadBytes(App() + "TarvikSet"), "new program");
    EXPECT_EQ(fs::file_size(installed), size);
    EXPECT_EQ(fs::last_write_time(installed), time);
    EXPECT_FALSE(fs::exists(installed.parent_path() / "TarvikSet.old"));
}

TEST_F(CliCrashSafety, ListAndImportAgreeOnPackagesTheyRefuse) {
    fs::create_directories(Card());
    struct Case {
        const char* what;
        std::string files;  // the entries of the package
        std::string shown;
    };
    const Case cases[] = {
        {"no entries", "<file>x</file>", "neobsahuje žádné soubory"},
        {"a name that leaves the card folder",
         "<file name=\"cacert.pem\"></file><file name=\"../evil\"></file>",
         "Chyba přístupu k souboru ../evil"},
    };
    for (const Case& c : cases) {
        const std::string package = tmp.dir() + "refused.uef";
        test::WriteBytes(
            package, ScrambleXorBase64("<ueetupdate><files>" + c.files + "</files></ueetupdate>",
                                       kDefaultContainerKey));
        for (const char* command : {"list", "import"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + command);
            const test::ProcessResult run = Cli({"update", command, package});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find(c.shown), std::string::npos) << run.err;
            EXPECT_TRUE(fs::is_empty(Card()));
        }
    }
}

// A rename that fails once the renames have begun (a card failing in the middle of a change):
// the message says that the card was changed in part, which files are new and which old, and
// what to do; no program copy of the package stays in the card folder.
TEST_F(CliCrashSafety, ARenameThatFailsHalfWaySaysWhatIsNewAndWhatToDo) {
    fs::create_directories(Card());
    TFileMap package{{"TarvikSet.exe", "program"}};
    for (int i = 0; i < 10; ++i)
        package["n00" + std::to_string(i) + ".txt"] = "new " + std::to_string(i);
    for (const auto& [name, bytes] : package) test::WriteBytes(tmp.dir() + "pkg/" + name, bytes);
    ASSERT_EQ(
        Cli({"container", "pack", tmp.dir() + "pkg/", tmp.dir() + "fw.uef", "--update"}).exitCode,
        0);
    test::WriteUsableCert(tmp.dir() + "cert.pfx", "heslo", "certificate");
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* failing;
        const char* newOnes;
        const char* retry;
    } cases[] = {
        {"import",
         {"update", "import", tmp.dir() + "fw.uef"},
         "n005.txt",
         "czech/n004.txt",
         "Načtěte aktualizaci znovu."},
        {"save",
         {"card", "set", "cash_snr=11111111", "t1.cert=" + tmp.dir() + "cert.pfx",
          "t1.password_env=TARVIK_PW"},
         "p_key.pfx",
         "czech/p_cust.ini",
         "Uložte nastavení znovu."},
    };
    // Under the address sanitizer the preloaded seam stands before its runtime, which the
    // sanitizer would otherwise refuse.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions = "ASAN_OPTIONS=" + std::string(asan ? asan : "") +
                                    (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::ProcessResult run = test::RunCliProcess(
            c.args, {.appDir = App(),
                     .env = {"LD_PRELOAD=" + test::BinPath("tarvik_fail_rename.so").string(),
                             std::string("TARVIK_FAIL_RENAME=") + c.failing, "TARVIK_PW=heslo",
                             asanOptions}});
        EXPECT_EQ(run.exitCode, 1);
        for (const std::string& said :
             {std::string("Karta byla změněna jen zčásti."), std::string(c.newOnes),
              "Původní zůstaly: czech/" + std::string(c.failing) + ".", std::string(c.retry)})
            EXPECT_NE(run.err.find(said), std::string::npos) << said << "\n" << run.err;
        EXPECT_FALSE(fs::exists(Card() + "TarvikSet.exe"));
        EXPECT_FALSE(fs::exists(App() + "tvzmena.lst"));
    }
}

// Runs the command with the program folder on a small file system of its own (a tmpfs in a
// private mount namespace) that a filler leaves with `room` bytes; the card is copied in from
// staging first and copied out afterwards. nullopt when no such file system can be mounted.
struct TFullCardRun {
    int exitCode;
    std::string err;
    TFileMap card;
};

// A card with small taxpayer files and certificate, on a file system with 64 KiB left.
const TFileMap kBeforeFull{{"p_cust.ini", "003=1\r\n016=123\r\n"},
                           {"t_cust.ini", "003=2\r\n"},
                           {"p_key.pfx", std::string(4096, 'k')}};

class CliFullCard : public CliCrashSafety {
  protected:
    std::optional<TFullCardRun> RunOnFullCard(const std::string& staging, std::size_t room,
                                              const std::vector<std::string>& args) const {
        const std::string out = tmp.dir() + "result/";
        fs::remove_all(out);
        fs::create_directories(out);
        fs::create_directories(App());
        std::string command;
        for (const std::string& a : test::CliArgv(args, App())) command += " '" + a + "'";
        const std::string script = tmp.dir() + "full.sh";
        test::WriteBytes(script, "mount -t tmpfs -o size=1m tmpfs '" + App() + "' || exit 77\n" +
                                     "cp -a '" + staging + ".' '" + App() + "' || exit 78\n" +
                                     "avail=$(df -B1 --output=avail '" + App() + "' | tail -1)\n" +
                                     "head -c $((avail - " + std::to_string(room) +
                                     ")) /dev/zero > '" + App() + "filler'\n" + command + " >'" +
                                     out + "stdout' 2>'" + out + "stderr'\necho $? > '" + out +
                                     "exit'\n" + "cp -a '" + Card() + ".' '" + out + "card/'\n");
        fs::create_directories(out + "card");
        const std::string unshare = geteuid() == 0 ? "unshare -m" : "unshare -Urm";
        const int rc = test::RunTool(unshare + " sh '" + script + "' >/dev/null 2>&1");
        if (rc != 0 || !fs::exists(out + "exit")) return std::nullopt;
        TFullCardRun run{
            std::atoi(test::ReadBytes(out + "exit").c_str()), test::ReadBytes(out + "stderr"), {}};
        for (const auto& e : fs::directory_iterator(out + "card"))
            run.card[e.path().filename().string()] = test::ReadBytes(e.path());
        return run;
    }

    // The command fails on the full card, says why, and the file that did not fit is whole.
    void ExpectOldFileWhole(const std::vector<std::string>& args, std::string_view shown,
                            const std::string& whole) const;
};

void CliFullCard::ExpectOldFileWhole(const std::vector<std::string>& args, std::string_view shown,
                                     const std::string& whole) const {
    const std::string staging = tmp.dir() + "staging/";
    for (const auto& [name, bytes] : kBeforeFull)
        test::WriteBytes(staging + "czech/" + name, bytes);
    const std::optional<TFullCardRun> run = RunOnFullCard(staging, 64 * 1024, args);
    if (!run) GTEST_SKIP() << "no small file system can be mounted here (needs unshare and mount)";
    EXPECT_EQ(run->exitCode, 1);
    EXPECT_NE(run->err.find(shown), std::string::npos) << run->err;
    ASSERT_TRUE(run->card.count(whole));
    EXPECT_TRUE(run->card.at(whole) == kBeforeFull.at(whole))
        << whole << " holds " << run->card.at(whole).size() << " bytes";
}

TEST_F(CliFullCard, ALargerCertificateLeavesTheOldCopyWhole) {
    test::WriteBytes(tmp.dir() + "big.pfx", std::string(300000, 'n'));
    ExpectOldFileWhole({"card", "set", "t1.cert=" + tmp.dir() + "big.pfx"}, "Chyba při kopírování",
                       "p_key.pfx");
}

// A taxpayer file and its certificate are one pair: when the certificate does not fit, the new
// serial and password do not reach the card either, and the message says why.
TEST_F(CliFullCard, ANewSerialBesideACertificateThatDoesNotFitChangesNothing) {
    const std::string staging = tmp.dir() + "staging/";
    for (const auto& [name, bytes] : kBeforeFull)
        test::WriteBytes(staging + "czech/" + name, bytes);
    test::WriteUsableCert(tmp.dir() + "big.pfx", "nove", std::string(300000, 'n'));
    setenv("TARVIK_FULL_PW", "nove", 1);
    const std::optional<TFullCardRun> run =
        RunOnFullCard(staging, 64 * 1024,
                      {"card", "set", "cash_snr=22222222", "t1.cert=" + tmp.dir() + "big.pfx",
                       "t1.password_env=TARVIK_FULL_PW"});
    if (!run) GTEST_SKIP() << "no small file system can be mounted here (needs unshare and mount)";
    EXPECT_EQ(run->exitCode, 1);
    EXPECT_NE(run->err.find("big.pfx: Na kartě není dost místa"), std::string::npos) << run->err;
    EXPECT_TRUE(run->card == kBeforeFull);
}

TEST_F(CliFullCard, APackageWithALargerFileLeavesTheOldFileWhole) {
    test::WriteBytes(tmp.dir() + "pkg/p_cust.ini",
                     "003=" + std::string(300000, '9') + "\r\n016=123\r\n");
    ASSERT_EQ(
        Cli({"container", "pack", tmp.dir() + "pkg/", tmp.dir() + "big.uef", "--update"}).exitCode,
        0);
    ExpectOldFileWhole({"update", "import", tmp.dir() + "big.uef"}, "p_cust.ini", "p_cust.ini");
}

}  // namespace
}  // namespace tarvik
