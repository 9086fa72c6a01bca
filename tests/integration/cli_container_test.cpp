// tarvikset-cli container pack / unpack, run as a process: a folder survives the round trip
// with its bytes and file times.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "platform/files.h"
#include "support/cli_runner.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// tarvikset-cli with appDir as program folder (its TarvikSet.ini holds the settings).
test::ProcessResult Cli(const std::string& appDir, std::vector<std::string> args) {
    // Only the program folder is set; no extra environment entries are given.
    return test::RunCliProcess(std::move(args), {.appDir = appDir});
}

// Built afresh on each call; the map keeps the files sorted by name.
std::map<std::string, std::string> Folder() {
    std::string binary;
    // 3000 bytes of i*31 cut down to a char; 31 is odd, so every run of 256 values covers every
    // byte value, e.g. i=9 gives 279, stored as 23.
    for (int i = 0; i < 3000; ++i) binary += static_cast<char>(i * 31);
    // The files cover CRLF lines, an empty file, and a name with accents, spaces, "&" and "<>".
    return {{"p_cust.ini", "[Settings]\r\n016=00001234\r\n"},
            {"p_key.pfx", binary},
            {"empty.txt", ""},
            {"wpa_supplicant-wlan0.conf", "network={\n ssid=\"x&y\"\n}\n"},
            {"poznámka č.1 & <2>.txt", "$41 $$ 100$\r\n"}};
}

class CliContainer : public ::testing::Test {
  protected:
    void SetUp() override {
        src = tmp.dir() + "card/czech/";
        // Each file's time is 86461 seconds after the previous one, because += adds before
        // from_time_t uses the value.
        std::int64_t t = 1551963909;
        for (const auto& [name, bytes] : Folder()) {
            test::WriteBytes(src + name, bytes);
            // Only records a failure to set the time; setup continues.
            EXPECT_TRUE(SetFileLastWriteTime(src + name,
                                             std::chrono::system_clock::from_time_t(t += 86461)));
        }
    }

    void ExpectSameFolder(const std::string& out) {
        // Counting the entries makes extra files fail the check, not only missing ones.
        size_t count = 0;
        for (const auto& e : fs::directory_iterator(out)) {
            (void)e;
            ++count;
        }
        EXPECT_EQ(count, Folder().size());
        for (const auto& [name, bytes] : Folder()) {
            EXPECT_EQ(test::ReadBytes(out + name), bytes) << name;
            // Times are compared with the source files, so both pack and unpack must keep them.
            EXPECT_EQ(FileLastWriteTime(out + name), FileLastWriteTime(src + name)) << name;
        }
    }

    test::TempDir tmp;
    std::string src;
};

TEST_F(CliContainer, PackedFolderUnpacksToIdenticalBytesAndTimes) {
    // Once as a box data file, once as an update package, with --update given to both commands.
    for (const bool update : {false, true}) {
        const std::string pkg = tmp.dir() + (update ? "fw.uef" : "eetdata.raw");
        const std::string out = tmp.dir() + (update ? "out-update/" : "out-box/");
        std::vector<std::string> pack = {"container", "pack", src, pkg};
        std::vector<std::string> unpack = {"container", "unpack", pkg, out};
        if (update) {
            pack.push_back("--update");
            unpack.push_back("--update");
        }
        const test::ProcessResult packed = Cli(tmp.dir(), pack);
        // The test stops if packing failed, since there would be nothing to unpack.
        ASSERT_EQ(packed.exitCode, 0) << packed.err;
        const test::ProcessResult unpacked = Cli(tmp.dir(), unpack);
        ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
        // unpack lists every file it writes on stdout, one full path per line.
        EXPECT_NE(unpacked.out.find(out + "p_cust.ini\n"), std::string::npos) << unpacked.out;
        ExpectSameFolder(out);
    }
}

TEST_F(CliContainer, KindAndKeyMustMatch) {
    const std::string pkg = tmp.dir() + "fw.uef";
    // Packed as an update package.
    ASSERT_EQ(Cli(tmp.dir(), {"container", "pack", src, pkg, "--update"}).exitCode, 0);
    // An update package is no box data file.
    const test::ProcessResult wrongKind =
        Cli(tmp.dir(), {"container", "unpack", pkg, tmp.dir() + "o1/"});
    // Unpacking it as a box data file fails with exit 1.
    EXPECT_EQ(wrongKind.exitCode, 1);
    // is_empty throws when the path is missing, so the output folder must exist after the failure,
    // and nothing may be in it.
    EXPECT_TRUE(fs::is_empty(tmp.dir() + "o1/"));

    // The key comes from the settings file; another key does not open the package.
    test::TempDir other;
    // This folder's settings file holds its own container key.
    test::WriteBytes(other.dir() + "TarvikSet.ini", "[Container]\r\nKey=1A2B3C4D\r\n");
    const test::ProcessResult wrongKey =
        Cli(other.dir(), {"container", "unpack", pkg, other.dir() + "o2/", "--update"});
    EXPECT_EQ(wrongKey.exitCode, 1);
    // A wrong key is reported as error [105].
    EXPECT_NE(wrongKey.err.find("[105]:"), std::string::npos) << wrongKey.err;
    EXPECT_TRUE(fs::is_empty(other.dir() + "o2/"));

    const std::string pkg2 = other.dir() + "fw2.uef";
    ASSERT_EQ(Cli(other.dir(), {"container", "pack", src, pkg2, "--update"}).exitCode, 0);
    // The same folder packed with a different key gives different bytes.
    EXPECT_NE(test::ReadBytes(pkg2), test::ReadBytes(pkg));
    const test::ProcessResult sameKey =
        Cli(other.dir(), {"container", "unpack", pkg2, other.dir() + "o3/", "--update"});
    ASSERT_EQ(sameKey.exitCode, 0) << sameKey.err;
    // Packed and unpacked with the same key, the folder comes back whole.
    ExpectSameFolder(other.dir() + "o3/");
}

TEST_F(CliContainer, Failures) {
    const test::ProcessResult missing =
        Cli(tmp.dir(), {"container", "unpack", tmp.dir() + "none.raw", "out"});
    EXPECT_EQ(missing.exitCode, 1);
    // A missing package is error [103], naming the file by its name only.
    EXPECT_NE(missing.err.find("[103]:Soubor none.raw nebyl nalezen"), std::string::npos)
        << missing.err;
    const test::ProcessResult noFolder =
        Cli(tmp.dir(), {"container", "pack", tmp.dir() + "nope", "x.raw"});
    EXPECT_EQ(noFolder.exitCode, 1);
    // Packing a missing folder leaves no package behind.
    EXPECT_FALSE(fs::exists(tmp.dir() + "x.raw"));
    // Too few arguments is a usage error, exit 2.
    EXPECT_EQ(Cli(tmp.dir(), {"container", "pack", src}).exitCode, 2);
    // An unknown subcommand is a usage error as well.
    EXPECT_EQ(Cli(tmp.dir(), {"container", "extract", src, "x"}).exitCode, 2);
}

}  // namespace
}  // namespace tarvik
