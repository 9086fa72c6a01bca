// tarvikset-cli demo, run as a process: the demo card of the build copied whole, or nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/cli_runner.h"
#include "support/file_size_limit.h"
#include "support/process_runner.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// The build keeps the demo card where the installation puts it, beside bin/.
const fs::path& DemoCard() {
    // Built once per process; the path is taken relative to the program folder, so a program
    // copied elsewhere without a share/ sibling finds no demo card.
    static const fs::path card = test::BinPath("..") / "share" / "tarvikset" / "demo-card";
    return card;
}

// The defaulted comparison checks content, last write time and permission bits together, so one ==
// tells whether a copy kept all three.
struct TFileFacts {
    std::string bytes;
    std::optional<FileTime> time;
    // Holds only the permission bits (st_mode & 07777), so the file type never makes two entries
    // differ.
    unsigned mode = 0;
    bool operator==(const TFileFacts&) const = default;
};

// Every file below root by its relative path.
std::map<std::string, TFileFacts> Files(const fs::path& root) {
    std::map<std::string, TFileFacts> files;
    // A missing root gives an empty map, so a target the command never created can still be
    // listed.
    if (!fs::exists(root)) return files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // Folders are skipped, so an empty folder leaves no entry; tests that care about folders
        // check them with fs::exists.
        if (!e.is_regular_file()) continue;
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        // Keys are relative paths such as "czech/p_cust.ini", so the source card and a copy can be
        // compared key by key.
        files[fs::relative(e.path(), root).string()] = {
            test::ReadBytes(e.path()), FileLastWriteTime(e.path().string()), st.st_mode & 07777};
    }
    return files;
}

unsigned NewFileMode() {
    // umask can only be read by setting it, so it is set to 0 and the next line restores it; with
    // a mask of 022 the result is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666u & ~mask;
}

test::ProcessResult Demo(const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}) {
    // The subcommand comes first; no appDir is passed, so the demo runs without a -appdir=
    // argument.
    std::vector<std::string> argv{"demo"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunCliProcess(argv, {.env = env});
}

TEST(CliDemo, CopiesTheWholeCardWithItsTimesIntoANewOrEmptyFolder) {
    const auto source = Files(DemoCard());
    // Fails early with the looked-up path when the build placed no demo card there.
    ASSERT_EQ(source.count("czech/p_cust.ini"), 1u) << DemoCard();
    ASSERT_EQ(source.count("czech/p_key.pfx"), 1u);
    test::TempDir tmp;
    fs::create_directory(tmp.path() / "empty");
    // One target whose parents do not exist yet and one existing empty folder; both must succeed.
    for (const fs::path& target : {tmp.path() / "new" / "nested", tmp.path() / "empty"}) {
        SCOPED_TRACE(target.string());
        const test::ProcessResult run = Demo({target.string()});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("TarvikSet -appdir=" + target.string()), std::string::npos)
            << run.out;
        auto copied = Files(target);
        ASSERT_EQ(copied.size(), source.size());
        for (auto& [name, facts] : copied) {
            SCOPED_TRACE(name);
            // The secrets are the user's own, as after a save.
            const bool secret =
                name == "eetdata.raw" || name.ends_with("_cust.ini") || name.ends_with("_key.pfx");
            // Secret files must end up 0600; every other file gets the mode a new file gets under
            // the current umask.
            EXPECT_EQ(facts.mode, secret ? 0600u : NewFileMode());
            // The mode was checked above and differs on purpose, so the source's mode is copied in
            // and the next line compares only content and time.
            facts.mode = source.at(name).mode;
            EXPECT_TRUE(facts == source.at(name));
        }
    }
}

TEST(CliDemo, RefusesATargetThatHoldsAnythingAndLeavesItAsItWas) {
    struct Case {
        std::string_view name;
        std::map<std::string, std::string> files;  // what the target holds; "" names it
        std::string_view message;
    };
    const Case cases[] = {
        {"a card", {{"czech/p_cust.ini", "016=1\r\n"}}, "už je karta"},
        {"an empty card folder", {{"czech/", ""}}, "už je karta"},
        {"another file", {{"poznámky.txt", "x"}}, "není prázdná"},
        {"a file", {{"", "not a folder"}}, "není složka"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        test::TempDir tmp;
        const fs::path target = tmp.path() / "target";
        for (const auto& [name, bytes] : c.files) {
            // A trailing slash makes a folder; an empty name turns the target itself into a
            // regular file.
            if (name.ends_with("/"))
                fs::create_directories(target / name);
            else
                test::WriteBytes(name.empty() ? target : target / name, bytes);
        }
        // Snapshot of the whole temporary folder, so any created, removed or altered file, time or
        // mode shows up in the comparison below.
        const auto before = Files(tmp.path());
        const test::ProcessResult run = Demo({target.string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(Files(tmp.path()) == before);
        // Only the two card cases created czech/, and the refusal must not create it in the
        // others.
        EXPECT_EQ(fs::exists(target / "czech"), c.message == "už je karta");
    }
}

TEST(CliDemo, CommandLineFaultsAreUsageErrors) {
    test::TempDir tmp;
    const std::vector<std::vector<std::string>> cases = {
        {},
        {tmp.dir() + "a", tmp.dir() + "b"},
        {"--bogus", tmp.dir() + "a"},
    };
    for (const auto& args : cases) {
        const test::ProcessResult run = Demo(args);
        EXPECT_EQ(run.exitCode, 2) << ::testing::PrintToString(args);
        EXPECT_NE(run.err.find("tarvikset-cli demo SLOŽKA"), std::string::npos) << run.err;
    }
    // None of the usage errors may create either target folder.
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// A full card: no half demo card stays, and the system's reason is in the desktop's language.
TEST(CliDemo, FullDeviceLeavesNoHalfCardAndSaysWhyInTheDesktopLanguage) {
    struct Case {
        const char* locale;
        std::string_view reason;
    };
    const Case cases[] = {{"cs_CZ.UTF-8", "Soubor je příliš velký"}, {"C", "File too large"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        test::TempDir tmp;
        fs::create_directory(tmp.path() / "empty");
        for (const fs::path& target : {tmp.path() / "new", tmp.path() / "empty"}) {
            test::ProcessResult run;
            {
                // Room for the settings files and the messages, not for a certificate.
                const test::ScopedFileSizeLimit limit(2000);
                run = Demo({target.string()}, {std::string("LC_ALL=") + c.locale});
            }
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find("Ukázkovou kartu nelze zkopírovat"), std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
            // The new folder must be removed again, while the folder that existed before must
            // stay.
            EXPECT_EQ(fs::exists(target), target.filename() == "empty");
            EXPECT_TRUE(Files(tmp.path()).empty());
        }
    }
}

TEST(CliDemo, ProgramWithoutItsDemoCardSaysSo) {
    test::TempDir tmp;
    fs::create_directories(tmp.path() / "bin");
    const fs::path cli = tmp.path() / "bin" / "tarvikset-cli";
    // The copy sits in a bin/ with no share/ beside it, so its demo card lookup has to fail.
    fs::copy_file(test::BinPath("tarvikset-cli"), cli);
    const test::ProcessResult run = test::RunProcess({cli.string(), "demo", tmp.dir() + "card"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Ukázková karta nebyla nalezena"), std::string::npos) << run.err;
    // A missing demo card must be reported before the target folder is created.
    EXPECT_FALSE(fs::exists(tmp.path() / "card"));
}

}  // namespace
}  // namespace tarvik
