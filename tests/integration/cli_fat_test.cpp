// tarvikset-cli on a real FAT file system (through FUSE): saves, loads, restores and imports meet
// the card's files as FAT names them, and file times survive at FAT's two-second steps.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "platform/files.h"
#include "support/cert_factory.h"
#include "support/cli_runner.h"
#include "support/fat_mount.h"
#include "support/process_runner.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using TFileMap = std::map<std::string, std::string>;

// 2019-03-07 14:05:09 in Prague: an odd second, which FAT cannot store.
constexpr std::time_t kOddTime = 1551963909;

class CliOnFat : public ::testing::Test {
  protected:
    explicit CliOnFat(int kib = 40960) : fat(kib) {}
    void SetUp() override {
        if (!fat.Mounted()) GTEST_SKIP() << fat.Unavailable();
    }

    // The FAT root is the card root; the card folder is created by the program.
    std::string App() const { return fat.dir(); }
    std::string Card() const { return App() + "czech/"; }

    test::ProcessResult Cli(std::vector<std::string> args,
                            const std::vector<std::string>& env = {}) const {
        return test::RunCliProcess(std::move(args), {.appDir = App(), .env = env});
    }
    // Packs files with an odd-second time on the test's own disk, as a maker would.
    std::string Pack(const TFileMap& files, const std::string& target, bool update) const {
        const std::string src = tmp.dir() + "src/";
        fs::remove_all(src);
        for (const auto& [name, bytes] : files) {
            test::WriteBytes(src + name, bytes);
            EXPECT_TRUE(
                SetFileLastWriteTime(src + name, std::chrono::system_clock::from_time_t(kOddTime)));
        }
        std::vector<std::string> args{"container", "pack", src, target};
        if (update) args.push_back("--update");
        EXPECT_EQ(Cli(args).exitCode, 0);
        return target;
    }
    // The card folder's files by their names in lower case (FAT keeps the case it was given).
    TFileMap CardFiles() const {
        TFileMap files;
        for (const auto& e : fs::directory_iterator(Card())) {
            std::string name = e.path().filename().string();
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            files[name] = test::ReadBytes(e.path());
        }
        return files;
    }
    nlohmann::json Show() const {
        const test::ProcessResult run = Cli({"card", "show", "--json", "--show-secrets"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return nlohmann::json::parse(run.out);
    }
    // FAT stores the even second at or below the time given.
    static void ExpectFatTime(const std::string& path, std::time_t given) {
        const auto time = FileLastWriteTime(path);
        ASSERT_TRUE(time) << path;
        const std::time_t stored =
            std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(*time));
        EXPECT_LE(stored, given) << path;
        EXPECT_GE(stored, given - 1) << path;
    }
    static std::string PCust(std::string_view snr, std::string_view dic) {
        return "002=" + std::string(dic) + "\r\n003=11\r\n016=" + std::string(snr) + "\r\n";
    }

    test::TFatMount fat;
    test::TempDir tmp;
};

TEST_F(CliOnFat, SaveAndLoadKeepOneFilePerNameAndTheCertificateTime) {
    const std::string cert = tmp.dir() + "cert.pfx";
    test::WriteUsableCert(cert, "heslo-čř", "pkcs12 bytes");
    EXPECT_TRUE(SetFileLastWriteTime(cert, std::chrono::system_clock::from_time_t(kOddTime)));
    const test::ProcessResult set =
        Cli({"card", "set", "cash_snr=1234567", "t1.dic=CZ1234567890", "t1.place=11",
             "t1.cert=" + cert, "t1.password_env=TARVIK_PW", "t2.place=22"},
            {"TARVIK_PW=heslo-čř"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(CardFiles().size(), 3u);  // p_cust.ini, t_cust.ini, p_key.pfx
    ExpectFatTime(Card() + "p_key.pfx", kOddTime);

    nlohmann::json card = Show();
    EXPECT_EQ(card["cash_snr"], "01234567");
    EXPECT_EQ(card["t1"]["password"], "heslo-čř");
    EXPECT_EQ(card["t1"]["cert_name"], "p_key.pfx");
    EXPECT_EQ(card["t2"]["place"], "22");

    // A second save replaces the files; the backup it wrote restores.
    ASSERT_EQ(Cli({"card", "set", "t1.place=33"}).exitCode, 0);
    EXPECT_EQ(CardFiles().size(), 3u);
    ASSERT_TRUE(fs::exists(App() + "eetdata.raw"));
    const test::ProcessResult restored = Cli({"restore", "--code", "1234567"});
    EXPECT_EQ(restored.exitCode, 0) << restored.err;
    card = Show();
    EXPECT_EQ(card["t1"]["place"], "33");
    EXPECT_EQ(card["t1"]["password"], "heslo-čř");
}

// A box that names its files in capitals: the restore leaves a card that loads, with the
// stored times.
TEST_F(CliOnFat, RestoreOfUpperCaseNames) {
    fs::create_directories(Card());
    test::WriteBytes(Card() + "p_cust.ini", PCust("999", "CZ9999999999"));
    Pack({{"P_CUST.INI", PCust("123", "CZ1234567890")},
          {"T_CUST.INI", "003=22\r\n"},
          {"P_KEY.PFX", "key"}},
         App() + "eetdata.raw", false);
    const test::ProcessResult run = Cli({"restore", "--code", "123"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(CardFiles(), (TFileMap{{"p_cust.ini", PCust("123", "CZ1234567890")},
                                     {"t_cust.ini", "003=22\r\n"},
                                     {"p_key.pfx", "key"}}));
    for (const char* name : {"p_cust.ini", "t_cust.ini", "p_key.pfx"})
        ExpectFatTime(Card() + name, kOddTime);
    const nlohmann::json card = Show();
    EXPECT_EQ(card["cash_snr"], "123");
    EXPECT_EQ(card["t1"]["dic"], "CZ1234567890");
    EXPECT_EQ(card["t2"]["place"], "22");
    EXPECT_EQ(card["t1"]["cert_name"], "p_key.pfx");
}

// Entries differing only in letter case end as one file, the last one, as FAT has it.
TEST_F(CliOnFat, ImportOfNamesDifferingOnlyInCase) {
    fs::create_directories(Card());
    test::WriteBytes(Card() + "p_cust.ini", PCust("999", "CZ9999999999"));
    const std::string pkg =
        Pack({{"P_CUST.INI", PCust("4321", "CZ1234567890")}, {"Start", "first"}, {"start", "last"}},
             tmp.dir() + "fw.uef", true);
    const test::ProcessResult run = Cli({"update", "import", pkg});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(CardFiles(),
              (TFileMap{{"p_cust.ini", PCust("4321", "CZ1234567890")}, {"start", "last"}}));
    ExpectFatTime(Card() + "start", kOddTime);
    EXPECT_EQ(Show()["cash_snr"], "4321");
}

// card set killed at random moments on FAT: every card file is one save's or the other's, never
// torn, and the card loads. TARVIK_KILL_ROUNDS (default 30) sets the number of kills.
TEST_F(CliOnFat, CardSetKilledAtRandomLeavesEveryFileWhole) {
    const char* roundsText = std::getenv("TARVIK_KILL_ROUNDS");
    const int rounds = roundsText && *roundsText ? std::atoi(roundsText) : 30;
    const auto version = [&](const std::string& tag, std::size_t certSize) {
        const std::string cert = tmp.dir() + tag + ".pfx";
        test::WriteUsableCert(cert, "heslo" + tag, std::string(certSize, tag[0]));
        return std::vector<std::string>{"card",
                                        "set",
                                        "cash_snr=12345678",
                                        "t1.dic=CZ12345678",
                                        "t1.place=1" + tag,
                                        "t1.cert=" + cert,
                                        "t1.password_env=TARVIK_PW_" + tag,
                                        "t2.place=2" + tag};
    };
    const std::vector<std::string> args[] = {version("a", 2000), version("b", 300000)};
    const std::vector<std::string> passwords{"TARVIK_PW_a=hesloa", "TARVIK_PW_b=heslob"};
    // Each version's files, from a run to its end; and how long such a run takes.
    TFileMap files[2];
    std::chrono::microseconds longest{0};
    for (int v = 0; v < 2; ++v) {
        const auto start = std::chrono::steady_clock::now();
        const test::ProcessResult run = Cli(args[v], passwords);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start));
        files[v] = CardFiles();
    }
    std::mt19937 random(20261213);
    std::uniform_int_distribution<long long> delay(0, longest.count() * 5 / 4);
    int torn = 0, notLoading = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::vector<std::string> argv = test::CliArgv(args[random() % 2], App());
        const pid_t pid = test::SpawnProcess(argv, test::ChildEnvironment(passwords),
                                             tmp.dir() + "out", tmp.dir() + "err");
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        if (::waitpid(pid, nullptr, WNOHANG) != pid) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        const TFileMap now = CardFiles();
        for (const auto& [name, bytes] : files[0]) {
            const auto it = now.find(name);
            const bool whole =
                it != now.end() && (it->second == bytes || it->second == files[1].at(name));
            if (!whole) std::cout << "torn or lost: " << name << std::endl;
            torn += !whole;
        }
        const test::ProcessResult show = Cli({"card", "show"});
        notLoading +=
            show.exitCode != 0 || show.out.find("\nt1.dic: CZ12345678\n") == std::string::npos;
    }
    std::cout << "card set on FAT: " << rounds << " kills, torn or lost files: " << torn
              << ", cards not loading: " << notLoading << std::endl;
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(notLoading, 0);
}

// A small card: FAT12 through FUSE, which says "Operation not permitted" when it is full.
class CliOnSmallFat : public CliOnFat {
  protected:
    CliOnSmallFat() : CliOnFat(256) {}
};

TEST_F(CliOnSmallFat, ASaveThatDoesNotFitLeavesTheCardAsItWasAndSaysWhy) {
    test::WriteUsableCert(tmp.dir() + "small.pfx", "stare", "small");
    test::WriteUsableCert(tmp.dir() + "big.pfx", "nove", std::string(300000, 'b'));
    const std::vector<std::string> env{"TARVIK_PW_OLD=stare", "TARVIK_PW_NEW=nove"};
    const test::ProcessResult first =
        Cli({"card", "set", "cash_snr=11111111", "t1.cert=" + tmp.dir() + "small.pfx",
             "t1.password_env=TARVIK_PW_OLD"},
            env);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const TFileMap before = CardFiles();
    const std::string backup = test::ReadBytes(App() + "eetdata.raw");

    const test::ProcessResult run =
        Cli({"card", "set", "--replace-backup", "cash_snr=22222222",
             "t1.cert=" + tmp.dir() + "big.pfx", "t1.password_env=TARVIK_PW_NEW"},
            env);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("big.pfx: Na kartě není dost místa"), std::string::npos) << run.err;
    EXPECT_EQ(CardFiles(), before);
    EXPECT_EQ(test::ReadBytes(App() + "eetdata.raw"), backup);
    EXPECT_EQ(Show()["cash_snr"], "11111111");
}

// Kills timed into the renames of a change (from the moment its record appears in the card
// root), each followed by one start of `card show`, which finishes the change: no card mixes
// two versions, no file is torn. TARVIK_RENAME_KILLS (default 3) sets the kills per command,
// TARVIK_KILL_SEED the seed and TARVIK_RENAME_ENTRIES (default 40) the package's entries.
class CliKilledAmongRenames : public CliOnFat {
  protected:
    static int EnvNumber(const char* name, int fallback) {
        const char* value = std::getenv(name);
        return value && *value ? std::atoi(value) : fallback;
    }
    std::string Record() const { return App() + "tvzmena.lst"; }

    // Starts the command; once its record appears, waits `after` and kills it. The time from the
    // record's appearance to its removal when the command ran to its end, else nullopt.
    std::optional<std::chrono::microseconds> Run(const std::vector<std::string>& args,
                                                 const std::vector<std::string>& env,
                                                 std::optional<std::chrono::microseconds> after) {
        const std::vector<std::string> argv = test::CliArgv(args, App());
        const pid_t pid = test::SpawnProcess(argv, test::ChildEnvironment(env), tmp.dir() + "out",
                                             tmp.dir() + "err");
        EXPECT_GT(pid, 0);
        using Clock = std::chrono::steady_clock;
        std::optional<Clock::time_point> seen;
        std::optional<std::chrono::microseconds> phase;
        for (;;) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) return phase;
            const bool there = fs::exists(Record());
            const auto now = Clock::now();
            if (there && !seen) seen = now;
            if (seen && !there && !phase)
                phase = std::chrono::duration_cast<std::chrono::microseconds>(now - *seen);
            if (seen && after && now - *seen >= *after) break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ++killed;
        return std::nullopt;
    }

    // Kills the versions' commands in turn among their renames; counts what the next start left.
    void KillAmongRenames(const std::string& what, const std::vector<std::string> (&args)[2],
                          const std::vector<std::string>& env, const TFileMap (&files)[2]) {
        // The kills fall within the shorter of the two versions' renames, so that nearly every
        // one lands before the change ends by itself.
        std::optional<std::chrono::microseconds> shortest;
        for (const auto& a : args) {
            // A rename phase of a millisecond can pass between two looks of a loaded machine:
            // the record is missed now and then, never every time.
            std::optional<std::chrono::microseconds> phase;
            for (int attempt = 0; attempt < 10 && !phase; ++attempt)
                phase = Run(a, env, std::nullopt);
            ASSERT_TRUE(phase) << "the change wrote no record of its renames";
            shortest = std::min(shortest.value_or(*phase), *phase);
        }
        const int rounds = EnvNumber("TARVIK_RENAME_KILLS", 3);
        const unsigned seed = static_cast<unsigned>(EnvNumber("TARVIK_KILL_SEED", 20261214));
        std::mt19937 random(seed);
        std::uniform_int_distribution<long long> delay(0, shortest->count());
        int mixed = 0, torn = 0, notLoading = 0;
        killed = 0;
        int current = 1;  // the version the card holds: the last one run to its end
        for (int round = 0; round < rounds; ++round) {
            // Always the other version, or a kill would change nothing to see.
            (void)Run(args[1 - current], env, std::chrono::microseconds(delay(random)));
            const test::ProcessResult show = Cli({"card", "show"});
            notLoading += show.exitCode != 0;
            const TFileMap now = CardFiles();
            std::set<int> seen;
            for (const auto& [name, bytes] : files[0]) {
                const auto it = now.find(name);
                const int version = it == now.end()                   ? -1
                                    : it->second == bytes             ? 0
                                    : it->second == files[1].at(name) ? 1
                                                                      : -1;
                if (version < 0) std::cout << "torn or lost: " << name << std::endl;
                torn += version < 0;
                if (version >= 0) seen.insert(version);
            }
            mixed += seen.size() > 1;
            if (seen.size() == 1) current = *seen.begin();
            EXPECT_FALSE(fs::exists(Record()));
        }
        std::cout << what << " on FAT: " << rounds << " kills among the renames (seed " << seed
                  << ", " << killed << " killed, renames of at least " << shortest->count()
                  << " us), mixed cards: " << mixed << ", torn or lost files: " << torn
                  << ", cards not loading: " << notLoading << std::endl;
        EXPECT_EQ(mixed, 0);
        EXPECT_EQ(torn, 0);
        EXPECT_EQ(notLoading, 0);
    }

    int killed = 0;
};

TEST_F(CliKilledAmongRenames, Import) {
    const int entries = EnvNumber("TARVIK_RENAME_ENTRIES", 40);
    TFileMap files[2];
    std::vector<std::string> args[2];
    for (int v = 0; v < 2; ++v) {
        const std::string tag = v == 0 ? "a" : "b";
        files[v]["p_cust.ini"] = PCust(v == 0 ? "111" : "222", "CZ1234567890");
        for (int i = 0; i < entries; ++i)
            files[v]["n" + std::to_string(1000 + i) + ".txt"] = tag + std::to_string(i);
        args[v] = {"update", "import", Pack(files[v], tmp.dir() + tag + ".uef", true)};
    }
    KillAmongRenames("update import", args, {}, files);
}

TEST_F(CliKilledAmongRenames, Save) {
    TFileMap files[2];
    std::vector<std::string> args[2];
    for (int v = 0; v < 2; ++v) {
        const std::string tag = v == 0 ? "a" : "b";
        const std::string cert = tmp.dir() + tag + ".pfx";
        test::WriteUsableCert(cert, "heslo" + tag, std::string(v == 0 ? 2000 : 30000, tag[0]));
        // Each version is another serial number: its backup replaces the other's on purpose.
        args[v] = {"card",
                   "set",
                   "--replace-backup",
                   "cash_snr=1234567" + std::to_string(v),
                   "t1.dic=CZ12345678",
                   "t1.place=1" + tag,
                   "t1.cert=" + cert,
                   "t1.password_env=TARVIK_PW_" + tag,
                   "t2.place=2" + tag};
    }
    const std::vector<std::string> env{"TARVIK_PW_a=hesloa", "TARVIK_PW_b=heslob"};
    for (int v = 0; v < 2; ++v) {
        const test::ProcessResult run = Cli(args[v], env);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        files[v] = CardFiles();
    }
    KillAmongRenames("card set", args, env, files);
}

}  // namespace
}  // namespace tarvik
