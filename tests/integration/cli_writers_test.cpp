// What every writer of the card leaves behind, run as the command line does it: the files'
// stored times, and modes that keep the secrets to their owner whatever the umask.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

#include "platform/files.h"
#include "support/cert_factory.h"
#include "support/cli_runner.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using TFileMap = std::map<std::string, std::string>;
using std::chrono::system_clock;

// Unlike CliUpdate, this fixture creates the card folder up front and passes the program folder
// through the runner's appDir option instead of an -appdir= argument.
class CliWriters : public ::testing::Test {
  protected:
    CliWriters() { fs::create_directories(Card()); }

    std::string App() const { return tmp.dir() + "app/"; }
    std::string Card() const { return App() + "czech/"; }

    test::ProcessResult Cli(std::vector<std::string> args,
                            const std::vector<std::string>& env = {}) const {
        return test::RunCliProcess(std::move(args), {.appDir = App(), .env = env});
    }
    // Packs files with the given time through the tool itself, as a maker or the box would.
    std::string Pack(const TFileMap& files, time_t time, const std::string& target,
                     bool update) const {
        const std::string src = tmp.dir() + "src/";
        fs::remove_all(src);
        for (const auto& [name, bytes] : files) {
            test::WriteBytes(src + name, bytes);
            EXPECT_TRUE(SetFileLastWriteTime(src + name, system_clock::from_time_t(time)));
        }
        std::vector<std::string> args{"container", "pack", src, target};
        if (update) args.push_back("--update");
        EXPECT_EQ(Cli(args).exitCode, 0);
        return target;
    }
    // Writes a certificate file protected by "tajne", the same password later supplied through
    // TARVIK_PW. The file is made owner-only and given the stated write time, which the card's
    // copy must keep.
    std::string Cert(const std::string& name, time_t time) const {
        const std::string path = tmp.dir() + "certs/" + name;
        test::WriteUsableCert(path, "tajne", "pkcs12 bytes of " + name);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(SetFileLastWriteTime(path, system_clock::from_time_t(time)));
        return path;
    }
    static time_t MTime(const std::string& path) {
        // Converted to whole seconds so it compares directly with the time_t given to Pack or
        // Cert.
        return system_clock::to_time_t(*FileLastWriteTime(path));
    }
    static mode_t Mode(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // The mask keeps the permission bits plus setuid, setgid and sticky, and drops the
        // file-type bits, so a plain owner-only file compares equal to 0600.
        return st.st_mode & 07777;
    }

    test::TempDir tmp;
};

TEST_F(CliWriters, EveryWriterGivesTheStoredTime) {
    struct Case {
        const char* writer;
        // prepare runs only inside the loop, so each package, data file or certificate is written
        // just before its command, not when the table is built.
        std::function<std::vector<std::string>()> prepare;  // the command to run
        std::vector<std::string> files;
        time_t time;
    };
    const Case cases[] = {
        {"update import",
         [&] {
             return std::vector<std::string>{
                 "update", "import",
                 Pack({{"p_cust.ini", "016=1\r\n"}, {"cacert.pem", "ca"}}, 1551963909,
                      tmp.dir() + "fw.uef", true)};
         },
         {"p_cust.ini", "cacert.pem"},
         1551963909},
        {"restore",
         [&] {
             Pack({{"p_cust.ini", "016=123\r\n"}, {"start", "s"}}, 1593556200,
                  App() + "eetdata.raw", false);
             return std::vector<std::string>{"restore", "--code", "123"};
         },
         {"p_cust.ini", "start"},
         1593556200},
        {"certificate copy",
         [&] {
             return std::vector<std::string>{"card", "set", "t1.cert=" + Cert("a.pfx", 1009234799),
                                             "t2.cert=" + Cert("b.pfx", 1009234799)};
         },
         {"p_key.pfx", "t_key.pfx"},
         1009234799},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        const test::ProcessResult run = Cli(c.prepare());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Each writer must store the time of its source file, not the time of the copy: update
        // import the package's, restore the data file's, and card set the certificate's.
        for (const std::string& name : c.files) EXPECT_EQ(MTime(Card() + name), c.time) << name;
    }
}

TEST_F(CliWriters, SecretsAreOwnerOnlyWhateverTheUmask) {
    // Four card files plus the data file, which sits in the program folder, not on the card.
    const std::string secrets[] = {"czech/p_cust.ini", "czech/t_cust.ini", "czech/p_key.pfx",
                                   "czech/t_key.pfx", "eetdata.raw"};
    // With umask 0 a new file would default to 0666, readable by all, so 0600 can only come from
    // the writers setting the mode themselves.
    for (const mode_t mask : {mode_t{022}, mode_t{0}}) {
        SCOPED_TRACE(mask == 0 ? "umask 000" : "umask 022");
        // Each umask round starts from an empty program folder, so the first round's files cannot
        // carry their modes into the second.
        fs::remove_all(App());
        fs::create_directories(Card());
        // An older card's taxpayer file readable by all.
        test::WriteBytes(Card() + "p_cust.ini", "016=1\r\n");
        fs::permissions(Card() + "p_cust.ini", fs::perms::owner_read | fs::perms::owner_write |
                                                   fs::perms::group_read | fs::perms::others_read);
        // Each command runs with the umask; the checks follow each, as the next one may clear.
        const auto run = [&](const std::vector<std::string>& args) {
            // umask belongs to the whole process; it is set just around the child's start so the
            // child inherits it, then restored for the test itself.
            const mode_t before = ::umask(mask);
            const test::ProcessResult r = Cli(args, {"TARVIK_PW=tajne"});
            ::umask(before);
            EXPECT_EQ(r.exitCode, 0) << r.err;
        };
        // set_customer, the password variable and both certificates make this single command write
        // all five secrets checked below.
        run({"card", "set", "set_customer=1", "cash_snr=123", "t1.password_env=TARVIK_PW",
             "t1.cert=" + Cert("a.pfx", 1009234799), "t2.cert=" + Cert("b.pfx", 1009234799)});
        for (const std::string& name : secrets) EXPECT_EQ(Mode(App() + name), 0600u) << name;

        run({"update", "import",
             Pack({{"p_cust.ini", "016=123\r\n"}, {"cacert.pem", "ca"}}, 1551963909,
                  tmp.dir() + "fw.uef", true)});
        EXPECT_EQ(Mode(Card() + "p_cust.ini"), 0600u);
        // Box files keep what the umask leaves to new files.
        EXPECT_EQ(Mode(Card() + "cacert.pem"), 0666u & ~mask);

        Pack({{"p_cust.ini", "016=123\r\n"}, {"t_key.pfx", "key"}, {"start", "s"}}, 1593556200,
             App() + "eetdata.raw", false);
        // The data file is packed anew for this round, and its p_cust.ini and t_key.pfx must come
        // out owner-only while start follows the umask.
        run({"restore", "--code", "123"});
        EXPECT_EQ(Mode(Card() + "p_cust.ini"), 0600u);
        EXPECT_EQ(Mode(Card() + "t_key.pfx"), 0600u);
        EXPECT_EQ(Mode(Card() + "start"), 0666u & ~mask);
    }
}

}  // namespace
}  // namespace tarvik
