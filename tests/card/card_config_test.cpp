// The card model's helpers: card folder, serial padding, time limit, clearing a card.
#include "card/card_config.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "card/card_fields.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// Pads on the left with '0' to eight characters and neither trims nor checks content: "12a"
// becomes "0000012a" and " 1 " becomes "00000 1 ". Nine or more characters stay unchanged.
TEST(NormaliseCashSNRTest, PadsToEightCharacters) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"1234567", "01234567"}, {"", "00000000"},         {"123456789", "123456789"},
        {"12a", "0000012a"},     {"12345678", "12345678"}, {" 1 ", "00000 1 "},
    };
    for (const Case& c : cases) EXPECT_EQ(NormaliseCashSNR(c.in), c.out) << c.in;
}

// Appends "czech/" and collapses repeated slashes; a relative path is resolved against the current
// directory.
TEST(LocateCardDirTest, AbsoluteWithOneTrailingSlash) {
    EXPECT_EQ(LocateCardDir("/media/card"), "/media/card/czech/");
    EXPECT_EQ(LocateCardDir("/media/card/"), "/media/card/czech/");
    EXPECT_EQ(LocateCardDir("/media//card///"), "/media/card/czech/");
    const std::string relative = LocateCardDir("card");
    EXPECT_EQ(relative.front(), '/');
    EXPECT_EQ(relative, std::filesystem::current_path().string() + "/card/czech/");
}

// Whole, trimmed integers are clamped to 1..120, so "0" gives 1 and "500" gives 120. Text with
// trailing junk or no digits gives the fallback, and an overflowing digit string still gives 120.
TEST(MDOTimeoutTest, ClampedIntoRange) {
    struct Case {
        std::string_view text;
        int fallback, expected;
    };
    const Case cases[] = {
        {"5", 5, 5},     {"0", 5, 1},     {"500", 5, 120}, {"-3", 5, 1},
        {"120", 5, 120}, {"1", 5, 1},     {"abc", 5, 5},   {"", 5, 5},
        {"12x", 5, 5},   {" 30 ", 5, 30}, {"abc", 1, 1},   {"99999999999999999999", 5, 120},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MDOTimeoutFromText(c.text, c.fallback), c.expected) << c.text;
    EXPECT_EQ(ClampMDOTimeout(0), 1);
    EXPECT_EQ(ClampMDOTimeout(121), 120);
}

// Names are compared without regard to case and folder: "/somewhere/CACERT.PEM" keeps cacert.pem,
// and "Czech" keeps czech. Files outside kCardFileSet are never touched.
TEST(ClearCardFilesTest, KeepsWhatAnUpdateDelivered) {
    test::TempDir dir;
    for (std::string_view name : kCardFileSet) test::WriteBytes(dir.path() / name, "x");
    test::WriteBytes(dir.path() / "other.txt", "x");
    const std::vector<std::string> delivered = {"/somewhere/CACERT.PEM", dir.dir() + "Czech"};

    ClearCardFiles(dir.dir(), delivered, true);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"cacert.pem", "czech", "other.txt"}));

    // With the third argument false, the delivered files are removed as well.
    ClearCardFiles(dir.dir(), delivered, false);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "cacert.pem"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "czech"));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "other.txt"));
}

// Runs body in a child process that cannot delete from a folder without write permission:
// root ignores the permission, so a root test drops to the unprivileged user "nobody" first.
// The child's exit code: body's result, or 100 and more when it could not run.
int RunUnprivileged(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        // 65534 is the id of "nobody".
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        _exit(body());
    }
    int status = 0;
    // A failed fork or wait, or a child ended by a signal, reports 101.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 101;
    return WEXITSTATUS(status);
}

TEST(ClearCardFilesTest, UndeletableAndMissingFilesAreNoError) {
    test::TempDir dir;
    const fs::path card = dir.path() / "czech";
    for (std::string_view name : {"p_cust.ini", "t_key.pfx"}) test::WriteBytes(card / name, "x");
    // Files in a folder without write permission cannot be deleted.
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(card, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    const int result = RunUnprivileged([&] {
        // Deleting from a read-only folder fails quietly and both files remain; a thrown exception
        // would end the child without a normal exit code.
        ClearCardFiles(card.string() + "/", {}, false);
        if (!fs::exists(card / "p_cust.ini") || !fs::exists(card / "t_key.pfx")) return 1;
        // A missing folder is no error either.
        ClearCardFiles(dir.dir() + "missing/", {}, false);
        return 0;
    });
    // Gives the owner write permission again so the temporary folder can be removed.
    fs::permissions(card, fs::perms::owner_all);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(fs::exists(card / "p_cust.ini"));
}

TEST(ResetCardFieldsTest, KeepsAppointingDicScopesAndFormat) {
    CardConfig c;
    for (TaxpayerSettings& t : c.Taxpayers) t = {"CZ12345678", "1", "CZ87654321", "a", "/a", "pw"};
    c.CashSNR = "1234567";
    c.ServerAddress = "https://x";
    c.MDOTimeoutSec = 60;
    c.WiFiSSID = "net";
    c.WiFiPass = "pass";
    c.Connection = cnUSBRS232Converter;
    c.SetWiFi = false;
    c.TarvikVersionRead = kCardFormatPlain;

    // Taxpayer fields other than DicPover are emptied, and the serial and Wi-Fi credentials
    // cleared. Server, timeout and connection go back to their defaults, while the card format
    // read stays as it was.
    ResetCardFields(c);
    for (const TaxpayerSettings& t : c.Taxpayers) {
        EXPECT_EQ(t.DicPover, "CZ87654321");
        EXPECT_TRUE(t.DicPopl.empty() && t.PlaceID.empty() && t.CertName.empty() &&
                    t.CertPath.empty() && t.CertPassword.empty());
    }
    EXPECT_EQ(c.CashSNR, "");
    EXPECT_EQ(c.ServerAddress, kDefaultServerAddress);
    EXPECT_EQ(c.MDOTimeoutSec, 5);
    EXPECT_EQ(c.WiFiSSID, "");
    EXPECT_EQ(c.WiFiPass, "");
    EXPECT_EQ(c.Connection, cnDirectUSB);
    EXPECT_FALSE(c.SetWiFi);
    EXPECT_EQ(c.TarvikVersionRead, kCardFormatPlain);
}

}  // namespace
}  // namespace tarvik
