// tarvikset-cli card check, run as a process: the demo card passes; a card broken in one way
// gets the line that names it; the card is never changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "eet_sim_fixture.h"
#include "platform/folder_lock.h"
#include "support/cert_factory.h"
#include "support/cli_runner.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The password of the demo card's certificates. Certificates written by the tests use it too, so
// the password stored on the card opens them.
constexpr std::string_view kDemoPassword = "ukazka";
// The DIČ of taxpayer 1 on the demo card. Certificates made for it match that taxpayer.
constexpr std::string_view kDemoDic1 = "CZ1212121218";

// A copy of the demo card; root holds eetdata.raw and czech/.
class CliCardCheck : public ::testing::Test {
  public:
    // Copies the installed demo card, found beside the binary's folder. Checking for p_cust.ini
    // first makes a missing install fail here and not in every test.
    void SetUp() override {
        const fs::path demo = test::BinPath("..") / "share" / "tarvikset" / "demo-card";
        ASSERT_TRUE(fs::exists(demo / "czech" / "p_cust.ini")) << demo;
        fs::copy(demo, root(), fs::copy_options::recursive);
    }

    fs::path root() const { return tmp_.path() / "card"; }
    fs::path card() const { return root() / "czech"; }

    // Runs the CLI as a separate process with root as its program folder. env entries have the
    // form NAME=value.
    test::ProcessResult Cli(std::vector<std::string> args, std::vector<std::string> env = {}) {
        return test::RunCliProcess(std::move(args),
                                   {.appDir = root().string(), .env = std::move(env)});
    }

    // The backup made anew from the card folder as it is now.
    void Repack() {
        // The backup is made with the CLI's own pack command, so it is built exactly as the
        // program builds it.
        const auto run =
            Cli({"container", "pack", card().string(), (root() / "eetdata.raw").string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }

    // Every entry below root: bytes of files, targets of links.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> all;
        // By default the iterator does not descend through links to folders. A linked folder is
        // therefore recorded by its target, not by its contents.
        for (const auto& e : fs::recursive_directory_iterator(root())) {
            const std::string rel = fs::relative(e.path(), root()).string();
            if (e.is_symlink())
                all[rel] = "-> " + fs::read_symlink(e.path()).string();
            else if (e.is_regular_file())
                all[rel] = test::ReadBytes(e.path());
            else
                all[rel] = "<dir>";
        }
        return all;
    }

    // The item of key from card check --json; state "" when the check has none.
    static std::string StateOf(const Json& doc, std::string_view key, std::string* text = nullptr) {
        for (const Json& item : doc["items"])
            if (item["key"] == key) {
                if (text) *text = item["text"];
                return item["state"];
            }
        return "";
    }

    // Only the first occurrence is replaced. The assertion makes the test fail loudly if the demo
    // card no longer contains the text.
    void ReplaceInFile(const fs::path& file, const std::string& from, const std::string& to) {
        std::string bytes = test::ReadBytes(file);
        const auto at = bytes.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        bytes.replace(at, from.size(), to);
        test::WriteBytes(file, bytes);
    }

    // 50 bytes of no text: neither format of a taxpayer file.
    void DamageTaxpayerFile() {
        std::string bytes;
        // The formula gives the same bytes on every run, so the damage is the same each time.
        for (int i = 0; i < 50; ++i) bytes += static_cast<char>((i * 73 + 29) & 0xFF);
        test::WriteBytes(card() / "p_cust.ini", bytes);
    }

    // A certificate of taxpayer 1 that opens with the demo password.
    void PutCert1(std::string_view dic, std::chrono::hours validFor,
                  const test::TestCert* issuer = nullptr) {
        // Valid from two days ago until validFor from now. For example, -1 hour ends validity an
        // hour ago, which is how the expired row uses it.
        const auto now = std::chrono::system_clock::now();
        const test::TestCert cert = test::MakeCert(
            test::TaxpayerSpec(dic, now - 2 * test::kCertDay, now + validFor), issuer);
        // Written under the demo password, so the password stored on the card still opens it.
        cert.WritePkcs12(card() / "p_key.pfx", kDemoPassword, test::P12Kind::TripleDes);
    }

    test::TempDir tmp_;
};

// The demo card points at the playground: its receipts would not be registered.
TEST_F(CliCardCheck, DemoCardIsReadyWithTheBoxFilesMissingAndThePlaygroundAsWarnings) {
    // Taken before the three runs and compared at the end. None of them, including --strict, may
    // change any file or link.
    const auto before = Snapshot();
    const auto run = Cli({"card", "check", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const Json doc = Json::parse(run.out);
    EXPECT_TRUE(doc["ok"].get<bool>());
    EXPECT_EQ(doc["errors"], 0);
    // The two warnings are the box_files and server items checked below.
    EXPECT_EQ(doc["warnings"], 2);
    for (const std::string_view key : {"taxpayers", "fields", "dic", "timeout", "t2", "names",
                                       "size", "backup", "backup_serial", "t1.cert", "t2.cert"})
        EXPECT_EQ(StateOf(doc, key), "OK") << key;
    EXPECT_EQ(StateOf(doc, "t1.cert_chain"), "");  // only with --ca
    EXPECT_EQ(StateOf(doc, "box_files"), "VAROVÁNÍ");
    EXPECT_EQ(StateOf(doc, "server"), "VAROVÁNÍ");

    // Text: one line per item, then the verdict.
    const auto text = Cli({"card", "check"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.out.find("VAROVÁNÍ box_files: Chybí soubory boxu: p_sign.pem"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("Karta je připravena (chyby: 0, varování: 2)."), std::string::npos);

    // --strict counts the warning.
    EXPECT_EQ(Cli({"card", "check", "--strict"}).exitCode, 1);
    EXPECT_EQ(Snapshot(), before);
}

// What the box does with its files is not for TarvikSet to judge: a cacert.pem of any content
// (an HTTPS bundle, a DER file, a CA that issued neither certificate) changes no item.
TEST_F(CliCardCheck, BoxFilesPresentAndFilledPassStrictWhateverTheyHold) {
    // A production https server removes the server warning. The box files written next remove the
    // other, so --strict has nothing left to count.
    ASSERT_EQ(Cli({"card", "set", "server=https://prod.eet.cz:443/eet/services/EETServiceSOAP/v3"})
                  .exitCode,
              0);
    // Each box file gets one byte, so none of them is missing or empty.
    for (const char* name :
         {"p_sign.pem", "START", "czech", "cz_check", "cacert.pem", "cacheck.pem", "czech.xml"})
        test::WriteBytes(card() / name, "x");
    const auto now = std::chrono::system_clock::now();
    const test::TestCert ca = test::MakeCert(
        test::CASpec("Jiná autorita", "Jiná", now - test::kCertDay, now + 400 * test::kCertDay));
    // Three kinds of cacert.pem: an unrelated CA as PEM, the same CA as DER, and a single byte
    // that is not a certificate.
    const std::vector<std::function<void()>> cacerts = {
        [&] { ca.WriteCertPem(card() / "cacert.pem"); },
        [&] { ca.WriteCertDer(card() / "cacert.pem"); },
        [&] { test::WriteBytes(card() / "cacert.pem", "x"); },
    };
    for (std::size_t i = 0; i < cacerts.size(); ++i) {
        SCOPED_TRACE(i);
        cacerts[i]();
        // The backup is made anew after each change. Otherwise the changed cacert.pem would make
        // the backup item warn and --strict would exit 1.
        Repack();
        const auto run = Cli({"card", "check", "--json", "--strict"});
        const Json doc = Json::parse(run.out);
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(StateOf(doc, "box_files"), "OK");
        // No item key may contain "_ca": the content of cacert.pem is not judged at all.
        for (const Json& item : doc["items"])
            EXPECT_EQ(item["key"].get<std::string>().find("_ca"), std::string::npos) << item;
    }
}

// --ca FILE: each taxpayer's certificate against the CA certificates the technician gives.
struct TChainCase {
    // The parameter name, used as the test name.
    std::string name;
    // Who issued the taxpayers' certificates: "root", or "intermediate", which the .p12 files
    // carry, or "bare intermediate", which they do not.
    std::string issuer;
    std::string caFile;  // the file given to --ca, made by WriteCa
    // The state that both taxpayers' chain items must have.
    std::string state;
    // Text that must appear in each chain item.
    std::string inText;
};

class CliCardCheckChain : public CliCardCheck, public ::testing::WithParamInterface<TChainCase> {
  public:
    struct Pki {
        test::TestCert root, intermediate, other;
    };
    // Built on the first call and shared by every row. Root and other are self-signed;
    // intermediate is issued by root.
    static const Pki& Certs() {
        static const Pki pki = [] {
            const auto now = std::chrono::system_clock::now();
            const auto from = now - 10 * test::kCertDay;
            const auto to = now + 900 * test::kCertDay;
            Pki made{test::MakeCert(test::CASpec("Kořenová CA", "Autorita", from, to)), {}, {}};
            made.intermediate =
                test::MakeCert(test::CASpec("Vydávající CA", "Autorita", from, to), &made.root);
            made.other = test::MakeCert(test::CASpec("Cizí CA", "Cizí", from, to));
            return made;
        }();
        return pki;
    }

    // The --ca file of a row, in the folder above the card.
    fs::path WriteCa(const std::string& name) const {
        const Pki& pki = Certs();
        const fs::path file = tmp_.path() / name;
        if (name == "ca.pem") pki.root.WriteCertPem(file);
        if (name == "ca.der") pki.root.WriteCertDer(file);
        // The unrelated CA comes first and the root last, so the issuer has to be found after a
        // certificate that does not match.
        if (name == "bundle.crt") test::WritePemBundle(file, {pki.other, pki.root});
        if (name == "chain.pem") test::WritePemBundle(file, {pki.root, pki.intermediate});
        if (name == "other.pem") pki.other.WriteCertPem(file);
        if (name == "key.pem") test::WriteBytes(file, "not a certificate");
        // Only the first 100 bytes of the root's DER, a certificate cut short.
        if (name == "bad.der") test::WriteBytes(file, pki.root.CertDer().substr(0, 100));
        return file;
    }
};

TEST_P(CliCardCheckChain, EachTaxpayersChainIsJudgedAgainstTheGivenCa) {
    const TChainCase& c = GetParam();
    const Pki& pki = Certs();
    // "root" has the root issue the certificates. Both "intermediate" and "bare intermediate" have
    // the intermediate issue them.
    const test::TestCert& issuer = c.issuer == "root" ? pki.root : pki.intermediate;
    const auto now = std::chrono::system_clock::now();
    // Only "intermediate" puts the intermediate into the .p12 files. "bare intermediate" leaves it
    // out.
    const std::vector<test::TestCert> chain =
        c.issuer == "intermediate" ? std::vector{pki.intermediate} : std::vector<test::TestCert>{};
    // Both taxpayers get a fresh certificate from the same issuer, taxpayer 1 in p_key.pfx with
    // the demo DIČ and taxpayer 2 in t_key.pfx.
    for (const auto& [dic, file] :
         {std::pair{std::string(kDemoDic1), "p_key.pfx"}, {"CZ00000019", "t_key.pfx"}})
        test::MakeCert(test::TaxpayerSpec(dic, now - test::kCertDay, now + 365 * test::kCertDay),
                       &issuer)
            .WritePkcs12(card() / file, kDemoPassword, test::P12Kind::TripleDes, chain);
    // The backup is made anew before the snapshot. The snapshot then shows only what the check
    // itself might change.
    Repack();
    const auto before = Snapshot();
    // The CA file goes into tmp_, one level above root, so it stays outside the snapshot.
    const std::string ca = WriteCa(c.caFile).string();

    const auto run = Cli({"card", "check", "--json", "--ca", ca});
    const Json doc = Json::parse(run.out);
    for (const char* key : {"t1.cert_chain", "t2.cert_chain"}) {
        std::string text;
        EXPECT_EQ(StateOf(doc, key, &text), c.state) << key << run.out;
        EXPECT_NE(text.find(c.inText), std::string::npos) << text;
    }
    EXPECT_EQ(StateOf(doc, "t1.cert"), "OK") << run.out;
    // A chain error counts as an error, so the command exits 1 even without --strict.
    EXPECT_EQ(run.exitCode, c.state == "OK" ? 0 : 1) << run.out;
    const auto plain = Cli({"card", "check", "--ca", ca});
    // The text form prints the same state as the start of the item's line.
    EXPECT_NE(plain.out.find(c.state + " t1.cert_chain: "), std::string::npos) << plain.out;
    EXPECT_EQ(Snapshot(), before);
}

// Rows that fail: with a bare intermediate, ca.pem holds only the root and nothing links the two.
// Giving chain.pem, which holds both, makes the same certificates pass.
const TChainCase kChainCases[] = {
    {"PemOfTheIssuer", "root", "ca.pem", "OK", "vydala autorita ze souboru ca.pem"},
    {"DerOfTheIssuer", "root", "ca.der", "OK", "vydala autorita ze souboru ca.der"},
    {"BundleNamedCrtWithTheIssuerLast", "root", "bundle.crt", "OK", "bundle.crt"},
    {"UnrelatedCa", "root", "other.pem", "CHYBA",
     "nelze ověřit autoritou ze souboru other.pem: jeho vydavatel mezi důvěryhodnými "
     "certifikáty není"},
    {"IntermediateWithItsRoot", "intermediate", "chain.pem", "OK", "chain.pem"},
    {"RootOfACarriedIntermediate", "intermediate", "ca.pem", "OK", "ca.pem"},
    {"RootOfAnIntermediateNotCarried", "bare intermediate", "ca.pem", "CHYBA",
     "jeho vydavatel mezi důvěryhodnými certifikáty není"},
    {"IntermediateNotCarriedGiven", "bare intermediate", "chain.pem", "OK", "chain.pem"},
    {"NoCertificateInIt", "root", "key.pem", "CHYBA",
     "Soubor autority key.pem nelze použít (Ověřovací certifikát: v souboru "},
    {"DamagedCertificate", "root", "bad.der", "CHYBA",
     "Soubor autority bad.der nelze použít (Ověřovací certifikát nelze načíst: "},
};

// Each row's name becomes the test name.
INSTANTIATE_TEST_SUITE_P(CaFiles, CliCardCheckChain, ::testing::ValuesIn(kChainCases),
                         [](const auto& row) { return row.param.name; });

// One fault per row: how the card is broken, whether the backup is made anew afterwards (so
// that only the fault itself shows), and the item that must name it.
struct TBrokenCard {
    std::string name;
    // Gets the fixture, so a row can use its helpers and run the CLI.
    std::function<void(CliCardCheck&)> breakIt;
    bool repack;
    std::string key;
    std::string state;
    std::string inText;
};

class CliCardCheckBroken : public CliCardCheck,
                           public ::testing::WithParamInterface<TBrokenCard> {};

TEST_P(CliCardCheckBroken, NamesTheFaultAndChangesNothing) {
    const TBrokenCard& c = GetParam();
    c.breakIt(*this);
    // The repack runs before the snapshot, so the backup matches the broken card and only the
    // fault itself shows.
    if (c.repack) Repack();
    const auto before = Snapshot();
    const auto run = Cli({"card", "check", "--json"});
    const Json doc = Json::parse(run.out);
    std::string text;
    EXPECT_EQ(StateOf(doc, c.key, &text), c.state) << run.out;
    EXPECT_NE(text.find(c.inText), std::string::npos) << text;
    // Only CHYBA gives exit 1. A VAROVÁNÍ row still exits 0 without --strict.
    EXPECT_EQ(run.exitCode, c.state == "CHYBA" ? 1 : 0) << run.out;
    // The text form has the same line.
    const auto plain = Cli({"card", "check"});
    // The text line must carry exactly the JSON item's text after "STATE key: ".
    EXPECT_NE(plain.out.find(c.state + " " + c.key + ": " + text), std::string::npos) << plain.out;
    EXPECT_EQ(Snapshot(), before);
}

using C = CliCardCheck;
const TBrokenCard kBrokenCards[] = {
    {"NoCardFolder", [](C& t) { fs::remove_all(t.card()); }, false, "card", "CHYBA", "czech"},
    {"NoTaxpayerFile", [](C& t) { fs::remove(t.card() / "p_cust.ini"); }, true, "taxpayers",
     "CHYBA", "p_cust.ini"},
    {"TimeoutOutOfRange",
     [](C& t) { t.ReplaceInFile(t.card() / "p_cust.ini", "015=5\r\n", "015=500\r\n"); }, true,
     "timeout", "CHYBA", "\"500\""},
    {"InvalidPlace",
     [](C& t) { t.ReplaceInFile(t.card() / "p_cust.ini", "003=273\r\n", "003=x273\r\n"); }, true,
     "fields", "CHYBA", "t1.place"},
    {"PlainHttpServer",
     [](C& t) {
         // Changed in both taxpayer files, p_cust.ini and t_cust.ini. The row expects the fields
         // item to name server.
         for (const char* file : {"p_cust.ini", "t_cust.ini"})
             t.ReplaceInFile(t.card() / file, "017=https://", "017=http://");
     },
     true, "fields", "CHYBA", "server"},
    {"SecondTaxpayerWithoutCertificate", [](C& t) { fs::remove(t.card() / "t_key.pfx"); }, true,
     "t2", "CHYBA", "t_key.pfx"},
    {"EmptyBoxFile", [](C& t) { test::WriteBytes(t.card() / "start", ""); }, true, "box_files",
     "CHYBA", "start"},
    {"DeviceName", [](C& t) { test::WriteBytes(t.card() / "aux.txt", "x"); }, false, "names",
     "CHYBA", "aux.txt"},
    {"CharacterFatRefuses", [](C& t) { test::WriteBytes(t.card() / "a:b", "x"); }, false, "names",
     "CHYBA", "a:b"},
    {"NamesDifferingInCase", [](C& t) { test::WriteBytes(t.card() / "P_CUST.INI", "x"); }, false,
     "name_case", "CHYBA", "P_CUST.INI"},
    {"Link", [](C& t) { fs::create_symlink("/etc/hostname", t.card() / "start"); }, false, "links",
     "CHYBA", "start"},
    {"OldFileLeft", [](C& t) { test::WriteBytes(t.card() / "czech.old", "x"); }, true, "leftovers",
     "VAROVÁNÍ", "czech.old"},
    {"NetworkFile", [](C& t) { test::WriteBytes(t.card() / "start2", "1"); }, true, "network_files",
     "VAROVÁNÍ", "start2"},
    {"NoBackup", [](C& t) { fs::remove(t.root() / "eetdata.raw"); }, false, "backup", "CHYBA",
     "chybí"},
    {"DamagedBackup", [](C& t) { test::WriteBytes(t.root() / "eetdata.raw", "<ueet"); }, false,
     "backup", "CHYBA", "nelze přečíst"},
    {"CardChangedAfterBackup",
     [](C& t) { t.ReplaceInFile(t.card() / "t_cust.ini", "003=1", "003=2"); }, false, "backup",
     "CHYBA", "t_cust.ini"},
    // A box file newer than the backup: the box works, a restore would bring the old one back.
    {"BoxFileNotInBackup", [](C& t) { test::WriteBytes(t.card() / "czech.xml", "<x/>"); }, false,
     "backup", "VAROVÁNÍ", "obnova ze zálohy by vrátila jejich starší verze"},
    {"CertificateChangedAfterBackup",
     [](C& t) {
         // t_key.pfx becomes a copy of p_key.pfx and nothing is repacked. The backup's t_key.pfx
         // differs, so the backup item names that file.
         fs::copy_file(t.card() / "p_key.pfx", t.card() / "t_key.pfx",
                       fs::copy_options::overwrite_existing);
     },
     false, "backup", "CHYBA", "t_key.pfx"},
    {"BackupOfAnotherSerial",
     [](C& t) {
         // The other backup is packed from a copy of the card whose 016 serial is changed to
         // 87654321. The copy is then deleted, so the card folder and the snapshot contain only
         // the new eetdata.raw.
         const fs::path other = t.root() / "other";
         fs::copy(t.card(), other);
         t.ReplaceInFile(other / "p_cust.ini", "016=12345678", "016=87654321");
         const auto run =
             t.Cli({"container", "pack", other.string(), (t.root() / "eetdata.raw").string()});
         ASSERT_EQ(run.exitCode, 0) << run.err;
         fs::remove_all(other);
     },
     false, "backup_serial", "CHYBA", "87654321"},
    {"BackupCutShort",
     [](C& t) {
         // Keeps the first half, so a 1000-byte backup becomes 500 bytes.
         const std::string bytes = test::ReadBytes(t.root() / "eetdata.raw");
         test::WriteBytes(t.root() / "eetdata.raw", bytes.substr(0, bytes.size() / 2));
     },
     false, "backup", "CHYBA", "zkrácený nebo poškozený"},
    {"BackupIsAFifo",
     [](C& t) {
         fs::remove(t.root() / "eetdata.raw");
         // A named pipe with mode 0600 takes the place of the backup. It is not a regular file,
         // whatever would be written into it.
         ASSERT_EQ(::mkfifo((t.root() / "eetdata.raw").c_str(), 0600), 0);
     },
     false, "backup", "CHYBA", "není obyčejný soubor"},
    {"BackupIsALink",
     [](C& t) {
         fs::rename(t.root() / "eetdata.raw", t.root() / "elsewhere.raw");
         // The backup is moved and linked back under its old name. Its content is unchanged, so
         // the only fault is that it is a link.
         fs::create_symlink(t.root() / "elsewhere.raw", t.root() / "eetdata.raw");
     },
     false, "backup", "CHYBA", "není obyčejný soubor"},
    {"CardFolderIsALink",
     [](C& t) {
         fs::rename(t.card(), t.root() / "real");
         // The card folder is moved to "real" and linked back. The expected text names the link
         // target.
         fs::create_symlink(t.root() / "real", t.card());
     },
     false, "card_link", "VAROVÁNÍ", "real"},
    {"DamagedTaxpayerFile", [](C& t) { t.DamageTaxpayerFile(); }, false, "taxpayers", "CHYBA",
     "Soubor p_cust.ini je poškozený (není to soubor poplatníka ve formátu 127 ani 128): obnovte "
     "poslední nastavení ze zálohy eetdata.raw (v TarvikSet tlačítkem „Načíst poslední "
     "nastavení“, nebo tarvikset-cli restore"},
    {"DamagedTaxpayerFileWithoutBackup",
     [](C& t) {
         // With no backup left to restore from, the advice becomes to fill in the taxpayers again.
         t.DamageTaxpayerFile();
         fs::remove(t.root() / "eetdata.raw");
     },
     false, "taxpayers", "CHYBA", "vyplňte údaje poplatníků znovu"},
    // The save of a damaged card is refused, so the fields item sends the user to the restore.
    {"DamagedTaxpayerFileFields", [](C& t) { t.DamageTaxpayerFile(); }, false, "fields", "CHYBA",
     "Kartu neukládejte, nejprve obnovte poslední nastavení"},
    // The serial number in p_cust.ini unscrambles both taxpayers' passwords: no certificate
    // advice that would end in a refused save.
    {"DamagedTaxpayerFileCert1", [](C& t) { t.DamageTaxpayerFile(); }, false, "t1.cert", "CHYBA",
     "Certifikát p_key.pfx nelze posoudit: soubor poplatníka p_cust.ini je poškozený"},
    {"DamagedTaxpayerFileCert2", [](C& t) { t.DamageTaxpayerFile(); }, false, "t2.cert", "CHYBA",
     "nejprve obnovte poslední nastavení"},
    {"DicCheckDigit",
     [](C& t) {
         // A set through the CLI saves the card and remakes the backup, so no repack is needed and
         // only the dic item shows the fault.
         ASSERT_EQ(t.Cli({"card", "set", "t1.dic_pover=CZ12345678"}).exitCode, 0);
     },
     false, "dic", "VAROVÁNÍ", "t1.dic_pover (CZ12345678)"},
    {"BirthNumberDicNotDivisibleBy11",
     [](C& t) {
         ASSERT_EQ(t.Cli({"card", "set", "t2.dic_pover=CZ1234567890"}).exitCode, 0);
     },
     false, "dic", "VAROVÁNÍ", "t2.dic_pover (CZ1234567890)"},
    {"NoCertificate", [](C& t) { fs::remove(t.card() / "p_key.pfx"); }, true, "t1.cert", "CHYBA",
     "chybí certifikát p_key.pfx"},
    {"CertificateOfAnotherTaxpayer",
     [](C& t) { t.PutCert1("CZ00000019", std::chrono::hours(24 * 365)); }, true, "t1.cert", "CHYBA",
     "CZ00000019"},
    // The DIČ reaches EET as it is: another letter case is another DIČ.
    {"DicInAnotherLetterCase",
     [](C& t) {
         // The DIČ is stored in lower case while the demo certificate carries it in upper case.
         ASSERT_EQ(t.Cli({"card", "set", "t1.dic=cz1212121218"}).exitCode, 0);
     },
     false, "t1.cert", "CHYBA", "patří DIČ CZ1212121218, poplatník 1 má DIČ cz1212121218"},
    {"CertificateWithAnotherPassword",
     [](C& t) {
         // Written with a password other than the stored one, and with AES-256 in place of
         // TripleDes.
         const auto now = std::chrono::system_clock::now();
         test::MakeCert(
             test::TaxpayerSpec(kDemoDic1, now - test::kCertDay, now + 365 * test::kCertDay))
             .WritePkcs12(t.card() / "p_key.pfx", "jine", test::P12Kind::Aes256);
     },
     true, "t1.cert", "CHYBA",
     "Heslo k certifikátu p_key.pfx nesouhlasí: certifikát nejde otevřít heslem uloženým na kartě"},
    {"NoStoredPassword",
     [](C& t) {
         // An empty value clears the stored password.
         ASSERT_EQ(t.Cli({"card", "set", "t1.password="}).exitCode, 0);
     },
     true, "t1.cert", "CHYBA", "Na kartě chybí heslo k certifikátu p_key.pfx"},
    {"CertificateWithAKeyEETRefuses",
     [](C& t) {
         // A prepared certificate case for the demo DIČ, with a 4096-bit RSA key.
         test::WriteCertCase(test::CertCase::Rsa4096, t.card() / "p_key.pfx", kDemoPassword,
                             kDemoDic1);
     },
     true, "t1.cert", "CHYBA",
     "Certifikát p_key.pfx nelze pro EET použít: Klíč certifikátu je RSA 4096 bitů, EET přijímá "
     "jen klíč RSA 2048 bitů"},
    {"CertificateWithoutItsKey",
     [](C& t) {
         test::WriteCertCase(test::CertCase::WithoutKey, t.card() / "p_key.pfx", kDemoPassword,
                             kDemoDic1);
     },
     true, "t1.cert", "CHYBA", "p_key.pfx nelze načíst: soubor neobsahuje soukromý klíč"},
    {"CertificateExpired", [](C& t) { t.PutCert1(kDemoDic1, -std::chrono::hours(1)); }, true,
     "t1.cert", "CHYBA",
     "Certifikát p_key.pfx nelze pro EET použít: Platnost certifikátu skončila"},
    {"CertificateNotYetValid",
     [](C& t) {
         // A prepared case whose validity has not started yet.
         test::WriteCertCase(test::CertCase::NotYetValid, t.card() / "p_key.pfx", kDemoPassword,
                             kDemoDic1);
     },
     true, "t1.cert", "CHYBA", "Certifikát p_key.pfx nelze pro EET použít: Certifikát ještě není"},
    {"CertificateEndsWithin30Days",
     [](C& t) { t.PutCert1(kDemoDic1, std::chrono::hours(24 * 10)); }, true, "t1.cert", "VAROVÁNÍ",
     "končí"},
};

// Each row's name becomes the test name.
INSTANTIATE_TEST_SUITE_P(Faults, CliCardCheckBroken, ::testing::ValuesIn(kBrokenCards),
                         [](const auto& row) { return row.param.name; });

// What the check advises on a damaged card never costs the backup: every save it could lead to
// is refused with the reason, and the restore with the old code brings the good settings back.
TEST_F(CliCardCheck, FollowingTheAdviceOnADamagedCardKeepsTheLastGoodSettings) {
    // good is the card before the damage and damaged the card after it. Every refused save must
    // leave damaged byte-for-byte, and the restore must bring back exactly good.
    const auto good = Snapshot();
    DamageTaxpayerFile();
    const auto damaged = Snapshot();
    const auto check = Cli({"card", "check"});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.out.find("tarvikset-cli restore"), std::string::npos) << check.out;
    // Advice for the fields, the time limit or a password leads to a save; each is refused.
    for (const std::vector<std::string>& set :
         {std::vector<std::string>{"card", "set", "timeout=5"},
          {"card", "set", "t1.password_env=TARVIK_TEST_PW"},
          {"card", "set", "cash_snr=12345678", "t1.dic=CZ1212121218", "t1.place=273"}}) {
        // The environment variable serves the password_env row. The other rows ignore it.
        const auto run = Cli(set, {"TARVIK_TEST_PW=ukazka"});
        EXPECT_EQ(run.exitCode, 1) << set.back();
        EXPECT_NE(run.err.find("Soubor p_cust.ini je poškozený"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Karta zůstala beze změny"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("--replace-backup"), std::string::npos) << run.err;
        EXPECT_EQ(Snapshot(), damaged) << set.back();
    }
    // 12345678 is the serial of the demo card, the one the backup was made for.
    const auto restore = Cli({"restore", "--code", "12345678"});
    EXPECT_EQ(restore.exitCode, 0) << restore.err;
    // The restore rewrites the card so it matches the undamaged copy exactly, with no extra or
    // leftover files.
    EXPECT_EQ(Snapshot(), good);
    EXPECT_EQ(Cli({"card", "check"}).exitCode, 0);
}

TEST_F(CliCardCheck, ASaveForAnotherSerialKeepsTheBackupUnlessTold) {
    const std::string backup = test::ReadBytes(root() / "eetdata.raw");
    // A new serial would replace a backup that belongs to the old serial, so the save is refused.
    const auto refused = Cli({"card", "set", "cash_snr=87654321"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("patří pokladně s jiným sériovým číslem"), std::string::npos)
        << refused.err;
    // The stored serial is the restore code.
    EXPECT_EQ(refused.err.find("12345678"), std::string::npos) << refused.err;
    // The refused save leaves the backup byte-for-byte as it was.
    EXPECT_EQ(test::ReadBytes(root() / "eetdata.raw"), backup);

    // With --replace-backup the save goes through and the backup is made for the new serial, so
    // backup_serial turns OK.
    EXPECT_EQ(Cli({"card", "set", "--replace-backup", "cash_snr=87654321"}).exitCode, 0);
    const Json doc = Json::parse(Cli({"card", "check", "--json"}).out);
    EXPECT_EQ(StateOf(doc, "backup_serial"), "OK");
}

// After an import the backup lags behind the box files: the check warns, the import says how
// to make the backup anew, and doing so brings the check back to OK.
TEST_F(CliCardCheck, AnImportLeavesAWarningAndTheWayToRefreshTheBackup) {
    // A package holding only czech.xml, packed with the update flag.
    const fs::path src = tmp_.path() / "fw";
    fs::create_directories(src);
    test::WriteBytes(src / "czech.xml", "<x/>");
    const std::string package = (tmp_.path() / "fw.uef").string();
    ASSERT_EQ(Cli({"container", "pack", src.string(), package, "--update"}).exitCode, 0);

    // The import writes czech.xml into the card, so the backup now lags behind it.
    const auto import = Cli({"update", "import", package});
    ASSERT_EQ(import.exitCode, 0) << import.err;
    const std::string hint = "obnovíte ji uložením karty: tarvikset-cli card set timeout=5";
    EXPECT_NE(import.err.find("Záloha eetdata.raw je teď starší než karta (liší se: czech.xml)"),
              std::string::npos)
        << import.err;
    EXPECT_NE(import.err.find(hint), std::string::npos) << import.err;

    auto check = Cli({"card", "check", "--json"});
    // A lagging backup is only a warning, so the check still exits 0.
    EXPECT_EQ(check.exitCode, 0) << check.out;
    EXPECT_EQ(StateOf(Json::parse(check.out), "backup"), "VAROVÁNÍ");

    // timeout=5 keeps the value the demo card already has (015=5). The save changes nothing but
    // the backup, which it makes anew.
    ASSERT_EQ(Cli({"card", "set", "timeout=5"}).exitCode, 0);
    check = Cli({"card", "check", "--json"});
    EXPECT_EQ(StateOf(Json::parse(check.out), "backup"), "OK");
    // A backup that is current draws no line.
    EXPECT_EQ(Cli({"update", "import", package}).err.find("je teď starší"), std::string::npos);
}

// Another program writing the card: the check waits for it a while, then says so and fails.
TEST_F(CliCardCheck, ACardHeldByAnotherProgramIsExitOneWithTheReason) {
    // Holds the card folder lock from this process. The CLI, running as a separate process, finds
    // the card busy.
    TFolderLock other;
    bool busy = false;
    ASSERT_TRUE(other.Acquire(root().string(), {}, busy));
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "text");
        std::vector<std::string> args = {"card", "check"};
        if (json) args.push_back("--json");
        const auto run = Cli(args);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.err.find("Karta je právě zapisována jiným programem (" + root().string() +
                               "). Zkuste to znovu za chvíli."),
                  std::string::npos)
            << run.err;
        if (json) {
            // The one object every failing command prints.
            const Json doc = Json::parse(run.out);
            EXPECT_FALSE(doc["ok"].get<bool>());
            EXPECT_NE(doc["result"].get<std::string>().find("jiným programem"), std::string::npos);
        } else {
            // In text form the reason goes to stderr only and stdout stays empty.
            EXPECT_EQ(run.out, "");
        }
    }
    other.Release();
    // Once the lock is released the check passes, so the lock alone caused the failures above.
    EXPECT_EQ(Cli({"card", "check"}).exitCode, 0);
}

TEST_F(CliCardCheck, UsageErrorsTouchNothing) {
    // A stray argument, an incomplete option name, --ca with no file, --ca with a file that does
    // not exist, and a single-dash program folder option. Each must exit 2 and print nothing to
    // stdout.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"card", "check", "extra"},
                                               {"card", "check", "--onlin"},
                                               {"card", "check", "--ca"},
                                               {"card", "check", "--ca", "/nonexistent/ca.pem"},
                                               {"card", "check", "-appdir=/x"}}) {
        const auto run = Cli(args);
        EXPECT_EQ(run.exitCode, 2) << args.back() << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

// --online: the taxpayer test of "eet test" against the configured server, one line each.
TEST(CliCardCheckOnline, TaxpayerTestIsOneLineOfTheCheck) {
    // A bare folder with no demo card. The card is built by card set below.
    test::TempDir dir;
    const auto now = std::chrono::system_clock::now();
    const test::TestCert ca = test::MakeCert(test::CASpec(
        "Test CA", "Zkušební autorita", now - 10 * test::kCertDay, now + 900 * test::kCertDay));
    const fs::path p12 = dir.path() / "certs" / "taxpayer.p12";
    fs::create_directories(p12.parent_path());
    test::MakeCert(
        test::TaxpayerSpec("CZ00000019", now - test::kCertDay, now + 300 * test::kCertDay), &ca)
        .WritePkcs12(p12, "Heslo-77", test::P12Kind::TripleDes);
    const auto cli = [&](std::vector<std::string> args) {
        return test::RunCliProcess(std::move(args),
                                   {.appDir = dir.dir(), .env = {"TARVIK_CHECK_PW=Heslo-77"}});
    };
    // Two runs: the simulator accepts, or answers with code 6 after --answer-code 6.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "code 6" : "accepted");
        std::vector<std::string> switches;
        if (refused) switches = {"--answer-code", "6"};
        // A fresh simulator for each run, with its own certificate folder.
        test::EetSimulator sim(dir.path() / "sim-certs", switches);
        ASSERT_TRUE(sim.started());
        // Points the program's trusted CA file at the simulator's CA, so the HTTPS connection to
        // the local service is accepted.
        test::WriteBytes(dir.path() / "TarvikSet.ini",
                         "[EET]\r\nTrustedCAFile=" + sim.caFile() + "\r\n");
        // Sets up taxpayer 1 only. The certificate password is read from TARVIK_CHECK_PW and not
        // given on the command line.
        const auto set =
            cli({"card", "set", "cash_snr=1234567", "server=" + sim.url(), "t1.dic=CZ00000019",
                 "t1.place=1", "t1.cert=" + p12.string(), "t1.password_env=TARVIK_CHECK_PW"});
        ASSERT_EQ(set.exitCode, 0) << set.err;

        // Without --online nothing goes to the server. A box cannot reach this computer: the
        // card is not ready whatever the local service answers.
        EXPECT_EQ(cli({"card", "check"}).exitCode, 1);
        // The simulator's output must not contain that word, which shows no request was made
        // without --online.
        EXPECT_EQ(sim.output().find("požadavek"), std::string::npos) << sim.output();

        const auto run = cli({"card", "check", "--online", "--json"});
        const Json doc = Json::parse(run.out);
        std::string text;
        EXPECT_EQ(CliCardCheck::StateOf(doc, "t1.online", &text), refused ? "CHYBA" : "OK")
            << run.out;
        EXPECT_NE(text.find(sim.url()), std::string::npos) << text;
        // Taxpayer 2 was never set up here, and the check gives no online item for it.
        EXPECT_EQ(CliCardCheck::StateOf(doc, "t2.online"), "");
        EXPECT_EQ(CliCardCheck::StateOf(doc, "server"), "CHYBA");
        // Even when the service accepts, the server item's error makes the command exit 1.
        EXPECT_EQ(run.exitCode, 1) << run.out;
    }
}

// A certificate issued by an intermediate CA and carrying it: the local service takes what it
// signs; --ca judges the chain apart from that, by the file given.
TEST(CliCardCheckOnline, ChainCertificateAgainstTheLocalService) {
    test::TempDir dir;
    const auto now = std::chrono::system_clock::now();
    const auto from = now - 10 * test::kCertDay;
    const auto to = now + 900 * test::kCertDay;
    const test::TestCert root = test::MakeCert(test::CASpec("Kořenová CA", "Autorita", from, to));
    const test::TestCert issuing =
        test::MakeCert(test::CASpec("Vydávající CA", "Autorita", from, to), &root);
    const fs::path p12 = dir.path() / "certs" / "taxpayer.p12";
    fs::create_directories(p12.parent_path());
    // Issued by the intermediate, and the .p12 carries the intermediate.
    test::MakeCert(test::TaxpayerSpec("CZ00000019", now - test::kCertDay, to), &issuing)
        .WritePkcs12(p12, "Heslo-77", test::P12Kind::TripleDes, {issuing});
    root.WriteCertPem(dir.path() / "root.pem");
    const auto cli = [&](std::vector<std::string> args) {
        return test::RunCliProcess(std::move(args),
                                   {.appDir = dir.dir(), .env = {"TARVIK_CHECK_PW=Heslo-77"}});
    };
    test::EetSimulator sim(dir.path() / "sim-certs", {});
    ASSERT_TRUE(sim.started());
    test::WriteBytes(dir.path() / "TarvikSet.ini",
                     "[EET]\r\nTrustedCAFile=" + sim.caFile() + "\r\n");
    const auto set =
        cli({"card", "set", "cash_snr=1234567", "server=" + sim.url(), "t1.dic=CZ00000019",
             "t1.place=1", "t1.cert=" + p12.string(), "t1.password_env=TARVIK_CHECK_PW"});
    ASSERT_EQ(set.exitCode, 0) << set.err;

    // The root alone is enough: the .p12 carries the issuing CA. The local service's own CA
    // issued its server certificate, not this one.
    const struct {
        std::string ca;
        std::string chain;
    } rows[] = {{(dir.path() / "root.pem").string(), "OK"}, {sim.caFile(), "CHYBA"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.ca);
        const auto run = cli({"card", "check", "--online", "--json", "--ca", r.ca});
        const Json doc = Json::parse(run.out);
        EXPECT_EQ(CliCardCheck::StateOf(doc, "t1.cert"), "OK") << run.out;
        EXPECT_EQ(CliCardCheck::StateOf(doc, "t1.cert_chain"), r.chain) << run.out;
        EXPECT_EQ(CliCardCheck::StateOf(doc, "t1.online"), "OK") << run.out;
    }

    // A stored password that does not open the certificate: said plainly by both items, without
    // the crypto library's words, and nothing goes to the service.
    const std::string requests = sim.output();
    // A separate run with a different environment. WRONG_PW holds a password that does not open
    // the certificate; the set still succeeds but warns on stderr.
    const auto set2 = test::RunCliProcess({"card", "set", "t1.password_env=WRONG_PW"},
                                          {.appDir = dir.dir(), .env = {"WRONG_PW=jine-heslo"}});
    ASSERT_EQ(set2.exitCode, 0) << set2.err;
    EXPECT_NE(set2.err.find("Heslo k certifikátu p_key.pfx nesouhlasí"), std::string::npos)
        << set2.err;
    const auto run = cli({"card", "check", "--online", "--json"});
    const Json doc = Json::parse(run.out);
    for (const char* key : {"t1.cert", "t1.online"}) {
        std::string text;
        EXPECT_EQ(CliCardCheck::StateOf(doc, key, &text), "CHYBA") << key;
        EXPECT_NE(text.find("Heslo k certifikátu p_key.pfx nesouhlasí"), std::string::npos) << text;
        // None of the crypto library's internal error words may leak into the item text.
        for (const char* internal : {"EOpenSSLError", "error:", "[101]"})
            EXPECT_EQ(text.find(internal), std::string::npos) << text;
    }
    // No new request reached the simulator.
    EXPECT_EQ(sim.output(), requests);
}

}  // namespace
}  // namespace tarvik
