/*
 * Checks packing a folder into a container document and unpacking one into a folder through
 * FilesToXMLFile, FilesFromXMLFile and the TFilesXmlStorage reader. The results are compared with
 * fixed plain and keyed bytes and with round trips. Beyond the formats it covers the reader's
 * rules: names that must be refused or left out, links that are never followed, and errors 103,
 * 105 and 114 with their texts. A container that fails anywhere, even for lack of memory, must
 * leave the destination folder exactly as it was. Every test runs in Prague time in a temporary
 * folder.
 */
#include "container/files_xml_storage.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "app/folders.h"
#include "container/scrambler.h"
#include "container_fixture.h"
#include "platform/files.h"
#include "support/file_size_limit.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The same value as ContainerKey's default, used here as both the document key and the file key.
constexpr uint32_t kKey = 0x6B1F4D27;

// The known folder of the format vectors: names with an entity and a Czech letter, a
// content with every kind of escape, an empty file; times in local time.
struct KnownFile {
    std::string name;
    std::string bytes;
    // Seconds since the epoch. The dates beside the table are their Prague local times, as the
    // container writes them.
    time_t mtime;
};
// The second name holds, in UTF-8, a Czech letter that the plain form stores as the single
// Windows-1250 byte 0xE8. Its content holds every character the writer must reference.
const KnownFile kKnownFiles[] = {
    {"a.txt", "Hello\n", 1551963909},                             // 2019-03-07T14:05:09
    {"b&\xC4\x8D.ini", "x=\x9A<>\"'&\tz\n\x81\x7F", 1593556200},  // 2020-07-01T00:30:00
    {"empty.bin", "", 1009234799},                                // 2001-12-24T23:59:59
};

// The exact plain output for kKnownFiles. Names and contents are referenced as in the text tests,
// tab and LF are kept, times are local, and the empty file gets an empty body.
const std::string kKnownPlain =
    "<ueet><data><file name=\"a.txt\" datetime=\"2019-03-07T14:05:09\">Hello\n</file>"
    "<file name=\"b&#38;\xE8.ini\" datetime=\"2020-07-01T00:30:00\">"
    "x=&#353;&#60;&#62;&#34;&#39;&#38;\tz\n&#129;&#127;</file>"
    "<file name=\"empty.bin\" datetime=\"2001-12-24T23:59:59\"></file></data></ueet>";

// The same folder written with kKey as both keys: the whole document scrambled into Base64 lines
// joined by CRLF.
const std::string kKnownKeyed =
    "Tq2B1ctXf5/p/Qw2uYT2oe2yUS0Oa+OIP4CXqw6rZt2dIDqqQ1DRWoLOqRV3/pKv7scPLb5PHYV6\r\n"
    "qXpL3PGc8cuJPmZnvAYH8cEEGWhesnlwQWyRWV4s8pJ9OseskycMis38r0YAut6JLtCiF4jFGAhk\r\n"
    "ZHrkacaPGZiCRpPsF3ScAWAIQQAOBGTGCrTDRsSE5e6yRsY3+RUzoNCKUUSQ/c449Vb69k275e6X\r\n"
    "PyQZggJmaJNgMb3/SqawYzVHYLOGQW8IlHW5aTyVwhMXFFsUmEElKPCv8uQqOO8A6kimlk4RP6eb\r\n"
    "+G4Vs2YkUQ==";

class FilesXmlStorage : public test::ContainerFixture {
  protected:
    // Returns the folder path with its trailing slash, which FilesToXMLFile packs as a whole
    // folder.
    std::string MakeKnownFolder() {
        const std::string dir = tmp.dir() + "src/";
        for (const auto& f : kKnownFiles) {
            WriteBytes(dir + f.name, f.bytes);
            EXPECT_TRUE(SetFileLastWriteTime(dir + f.name, system_clock::from_time_t(f.mtime)));
        }
        return dir;
    }

    // A keyless container with the given entries inside <ueet><data>.
    std::string WritePlain(const std::string& entries, const std::string& name = "in.raw") {
        const std::string path = tmp.dir() + name;
        WriteBytes(path, "<ueet><data>" + entries + "</data></ueet>");
        return path;
    }

    // Only for paths known to exist, since the optional time is taken without a check.
    static time_t MTime(const std::string& path) {
        return system_clock::to_time_t(*FileLastWriteTime(path));
    }

    // Shared by a test's calls. Tests that expect no errors read its counter at the end.
    TErr err;
};

TEST_F(FilesXmlStorage, KnownFolderGivesKnownContainerBytes) {
    const std::string src = MakeKnownFolder();
    // A folder path packs every file in it, and with both keys 0 the document stays plain text.
    ASSERT_TRUE(FilesToXMLFile(err, tmp.dir() + "plain.raw", src, 0, 0, "data", "ueet"));
    EXPECT_EQ(ReadBytes(tmp.dir() + "plain.raw"), kKnownPlain);
    // A "*.*" mask over the same folder must give the same entries as the folder itself, this time
    // keyed.
    ASSERT_TRUE(
        FilesToXMLFile(err, tmp.dir() + "eetdata.raw", src + "*.*", kKey, kKey, "data", "ueet"));
    EXPECT_EQ(ReadBytes(tmp.dir() + "eetdata.raw"), kKnownKeyed);
    EXPECT_EQ(err.AddCounter(), 0);
}

TEST_F(FilesXmlStorage, KnownContainerBytesUnpackToTheKnownFolder) {
    // Each form is unpacked into its own folder, with matching keys.
    for (const bool keyed : {false, true}) {
        const std::string in = tmp.dir() + "known.raw";
        WriteBytes(in, keyed ? kKnownKeyed : kKnownPlain);
        const std::string out = tmp.dir() + (keyed ? "keyed/" : "plain/");
        fs::create_directory(out);
        std::vector<std::string> list;
        const uint32_t key = keyed ? kKey : 0;
        ASSERT_TRUE(FilesFromXMLFile(err, in, out, &list, key, key, "data", "ueet"));
        std::vector<std::string> expected;
        for (const auto& f : kKnownFiles) {
            expected.push_back(out + f.name);
            EXPECT_EQ(ReadBytes(out + f.name), f.bytes) << f.name;
            EXPECT_EQ(MTime(out + f.name), f.mtime) << f.name;
        }
        // The list gives full paths in document order.
        EXPECT_EQ(list, expected);
    }
    EXPECT_EQ(err.AddCounter(), 0);
}

TEST_F(FilesXmlStorage, RoundTripKeepsEveryByteNameAndTime) {
    const std::string src = tmp.dir() + "card/";
    std::string all;
    // Every byte value, twice, so both the plain writer's references and the keyed Base64 meet all
    // 256.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // Names in UTF-8 with and without a Windows-1250 form, and with each character a name must
    // reference. Contents include dollar escapes, a lone CR and CRLF, all of which must come back
    // untouched.
    const std::map<std::string, std::string> files = {
        {"all.bin", all + all},
        {"dollars.txt", "$41 $$0041 $ $$ costs 10$\r\nline\rCR"},
        {"empty", ""},
        {"\xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88.ini", "k\xF9\xF2"},
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "x"},
        {"it's \"quoted\" <&>.txt", "y"},
    };
    // Each file gets its own time, one hour after the previous one from 1500000000, so any swap of
    // times between files would show.
    time_t t = 1500000000;
    for (const auto& [name, bytes] : files) {
        WriteBytes(src + name, bytes);
        EXPECT_TRUE(SetFileLastWriteTime(src + name, system_clock::from_time_t(t += 3600)));
    }
    // Subfolders are not packed, so out must get no subfolder.
    fs::create_directory(src + "subfolder");
    WriteBytes(src + "subfolder/skipped.txt", "z");

    for (const uint32_t key : {0u, kKey}) {
        const std::string pkg = tmp.dir() + "pkg.uef";
        // Key 0 gives a plain document and kKey a keyed one. The same tags are used to read it
        // back.
        ASSERT_TRUE(FilesToXMLFile(err, pkg, src, key, key, "files", "ueetupdate"));
        const std::string out = tmp.dir() + "out" + std::to_string(key) + "/";
        fs::create_directory(out);
        std::vector<std::string> list;
        ASSERT_TRUE(FilesFromXMLFile(err, pkg, out, &list, key, key, "files", "ueetupdate"));
        EXPECT_EQ(list.size(), files.size());
        for (const auto& [name, bytes] : files) {
            EXPECT_EQ(ReadBytes(out + name), bytes) << "key " << key << " " << name;
            EXPECT_EQ(MTime(out + name), MTime(src + name)) << name;
        }
        EXPECT_FALSE(fs::exists(out + "subfolder"));
    }
    EXPECT_EQ(err.AddCounter(), 0);
}

TEST_F(FilesXmlStorage, MaskSelectsFilesAndEmptyNamesTakeDefaults) {
    const std::string src = tmp.dir() + "card/";
    WriteBytes(src + "p_cust.ini", "1");
    WriteBytes(src + "P_KEY.PFX", "2");
    WriteBytes(src + "start2", "3");
    const std::string out = tmp.dir() + "x.raw";
    // Empty tag names fall back to doc and files, as the expected start and end show. The mask
    // "*.INI" matches p_cust.ini, so matching ignores letter case.
    ASSERT_TRUE(FilesToXMLFile(err, out, src + "*.INI", 0, 0, "", ""));
    EXPECT_THAT(ReadBytes(out), StartsWith("<doc><files><file name=\"p_cust.ini\""));
    EXPECT_THAT(ReadBytes(out), ::testing::EndsWith(">1</file></files></doc>"));
    // "?" stands for one character and matches P_KEY.PFX in another case. The new container
    // replaces the earlier one at the same path.
    ASSERT_TRUE(FilesToXMLFile(err, out, src + "p_?ey.*", 0, 0, "", ""));
    EXPECT_THAT(ReadBytes(out), HasSubstr("name=\"P_KEY.PFX\""));
    EXPECT_THAT(ReadBytes(out), ::testing::Not(HasSubstr("p_cust")));
}

TEST_F(FilesXmlStorage, ReaderRulesOfTheDocument) {
    const std::string out = tmp.dir() + "out/";
    fs::create_directory(out);
    // written is the sorted list of names expected in the folder and in fFileList. firstContent is
    // the content of the first of them.
    struct Case {
        const char* what;
        std::string document;
        bool result;
        std::vector<std::string> written;
        std::string firstContent;
    } cases[] = {
        {"dollar escape",
         "<UEET><Data><file name=\"a\">x$41y</file></Data></UEET>",
         true,
         {"a"},
         "xAy"},
        {"entities",
         "<ueet><data><x name=\"a&amp;b\">&#x10D;&lt;&#353;</x></data></ueet>",
         true,
         {"a&b"},
         "\xE8<\x9A"},
        {"nameless entry skipped",
         "<ueet><data><file>1</file><!-- c --><file name=\"b\">2</file></data></ueet>",
         true,
         {"b"},
         "2"},
        {"wrong root", "<other><data><file name=\"a\">1</file></data></other>", false, {}, {}},
        {"no files element",
         "<ueet><files><file name=\"a\">1</file></files></ueet>",
         false,
         {},
         {}},
        {"empty files element", "<ueet><data></data></ueet>", false, {}, {}},
        {"files element closed at once", "<ueet><data/></ueet>", false, {}, {}},
        {"empty document", "", false, {}, {}},
    };
    // Root and files names match in any letter case, entries may have any element name, and
    // comments and nameless entries are passed over. A wrong root, a missing or empty files
    // element and an empty document all give false, with nothing written and no error counted.
    for (const auto& c : cases) {
        fs::remove_all(out);
        fs::create_directory(out);
        WriteBytes(tmp.dir() + "in.raw", c.document);
        TFilesXmlStorage storage(err);
        storage.XMLRootName = "ueet";
        storage.XMLFilesTagName = "data";
        // The destination is given without a trailing slash, yet fFileList holds paths with one.
        EXPECT_EQ(storage.FilesFromXMLData(tmp.dir() + "in.raw", tmp.dir() + "out"), c.result)
            << c.what;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.written) << c.what;
        std::vector<std::string> listed;
        for (const auto& n : c.written) listed.push_back(out + n);
        EXPECT_EQ(storage.fFileList, listed) << c.what;
        if (!c.written.empty()) {
            EXPECT_EQ(ReadBytes(out + c.written[0]), c.firstContent) << c.what;
        }
    }
    EXPECT_EQ(err.AddCounter(), 0);
}

TEST_F(FilesXmlStorage, CallbackSeesEveryEntryAndItsAnswerCounts) {
    // Entry b has an unreadable time and c has none. Both reach the callback without a date, as
    // the missing "@" shows.
    const std::string in = WritePlain(
        "<file name=\"a\" datetime=\"2019-03-07T14:05:09\">1</file>"
        "<file name=\"b\" datetime=\"bad\">2</file><file name=\"c\">3</file>");
    TFilesXmlStorage storage(err);
    storage.XMLFilesTagName = "data";
    std::vector<std::string> seen;
    const bool ok =
        storage.FilesFromXMLDataEx(in, tmp.dir() + "dest",
                                   [&](const std::string& path, const std::string& data,
                                       std::optional<system_clock::time_point> date) {
                                       seen.push_back(path + "=" + data + (date ? "@" : ""));
                                       // The false answer for b makes the call return false. Entry
                                       // c is still given and listed, so a false answer does not
                                       // stop the reading.
                                       return data != "2";
                                   });
    EXPECT_FALSE(ok);
    const std::string d = tmp.dir() + "dest/";
    EXPECT_THAT(seen, ElementsAre(d + "a=1@", d + "b=2", d + "c=3"));
    EXPECT_THAT(storage.fFileList, ElementsAre(d + "a", d + "b", d + "c"));
    // Without a callback the call gives false.
    EXPECT_FALSE(storage.FilesFromXMLDataEx(in, d, nullptr));
}

TEST_F(FilesXmlStorage, UnreadableTimeKeepsTheTimeOfWriting) {
    const std::string in = WritePlain("<file name=\"a\" datetime=\"07.03.2019 14:05\">1</file>");
    const std::string out = tmp.dir() + "out/";
    fs::create_directory(out);
    // An unreadable time leaves the file with the time it was written. One second of slack covers
    // a clock second turning over between the two readings.
    const time_t before = std::time(nullptr);
    ASSERT_TRUE(FilesFromXMLFile(err, in, out, nullptr, 0, 0, "data", "ueet"));
    EXPECT_GE(MTime(out + "a"), before - 1);
}

TEST_F(FilesXmlStorage, HostileNamesRefuseTheWholeContainer) {
    // A good file exists beforehand to show that a refused container leaves the folder as it was.
    const std::string out = tmp.dir() + "card/czech/";
    fs::create_directories(out);
    WriteBytes(out + "good1", "old");
    // As written in the attribute, and as the name reads.
    const std::vector<std::pair<std::string, std::string>> hostile = {
        {"../evil", "../evil"},
        {"/tmp/evil", "/tmp/evil"},
        {"sub/evil", "sub/evil"},
        {"..\\evil", "..\\evil"},
        {"a\\b", "a\\b"},
        {".", "."},
        {"..", ".."},
        {"new&#10;line", "new\nline"},
        {"&#9;tab", "\ttab"},
        {"cr&#13;", "cr\r"},
        {"del\x7F", "del\x7F"},
    };
    // The hostile entries sit between good ones, so a reader that wrote entries as it went would
    // leave good1 changed or good2 behind.
    std::string entries = "<file name=\"good1\">1</file>";
    for (const auto& [attr, name] : hostile) entries += "<file name=\"" + attr + "\">bad</file>";
    // An empty name carries no file, like a missing one: skipped without an error.
    entries += "<file name=\"\">skipped</file><file name=\"good2\">2</file>";
    const std::string in = WritePlain(entries);

    std::vector<std::string> list;
    // One error 114 per hostile name, the first one naming ../evil. The list is emptied and good1
    // keeps its old bytes.
    EXPECT_FALSE(FilesFromXMLFile(err, in, out, &list, 0, 0, "data", "ueet"));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(ReadBytes(out + "good1"), "old");
    EXPECT_EQ(err.AddCounter(), static_cast<int>(hostile.size()));
    EXPECT_EQ(err.XFirstError(), 114);
    for (const auto& [attr, name] : hostile) EXPECT_THAT(err.EStr(), HasSubstr(name)) << attr;
    EXPECT_THAT(err.EStr(), HasSubstr("[114]:Chyba přístupu k souboru ../evil"));
    // Nothing beside or above the destination, nothing in /tmp.
    EXPECT_FALSE(fs::exists(tmp.dir() + "card/evil"));
    EXPECT_FALSE(fs::exists(out + "sub"));
    EXPECT_FALSE(fs::exists("/tmp/evil"));
    size_t count = 0;
    // Only czech/ and good1 may remain under card, so no entry's file was written anywhere.
    for (const auto& e : fs::recursive_directory_iterator(tmp.path() / "card")) {
        (void)e;
        ++count;
    }
    EXPECT_EQ(count, 2u);  // czech/, good1
}

// Names the card's FAT cannot hold are refused like other unsafe names; their neighbours in
// the name space are ordinary names.
TEST_F(FilesXmlStorage, NamesFatCannotHoldAreRefused) {
    const struct {
        const char* name;
        bool refused;
    } cases[] = {
        {"CON", true},     {"con.txt", true},  {"Aux.tar.gz", true}, {"nul", true},
        {"PRN.ini", true}, {"COM1", true},     {"com9.log", true},   {"LPT1", true},
        {"lpt9.x", true},  {"CON .txt", true}, {"trail.", true},     {"trail ", true},
        {"COM0", false},   {"COM10", false},   {"LPT", false},       {"console.txt", false},
        {"x.con", false},  {"nul_x", false},   {".hidden", false},   {"a b.txt", false},
    };
    // CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9 are refused in any letter case and with
    // any extension, even with a blank before the dot. Names ending in a dot or a blank are
    // refused too. COM0, COM10, LPT and names that only contain or end with such a word are
    // accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = tmp.dir() + "out/";
        fs::remove_all(out);
        fs::create_directory(out);
        const std::string in = WritePlain("<file name=\"" + std::string(c.name) + "\">x</file>");
        // A fresh TErr per case, so XFirstError is the error of this case alone.
        TErr local;
        EXPECT_EQ(FilesFromXMLFile(local, in, out, nullptr, 0, 0, "data", "ueet"), !c.refused);
        EXPECT_EQ(fs::exists(out + c.name), !c.refused);
        if (c.refused) {
            EXPECT_EQ(local.XFirstError(), 114);
            EXPECT_THAT(local.EStr(), HasSubstr(c.name));
        }
    }
}

// On FAT letter case does not tell files apart: an entry replaces the file of its name in
// another case, and entries differing only in case end as one file, the last one.
TEST_F(FilesXmlStorage, EntriesMeetFilesAsFatNamesThem) {
    const std::string out = tmp.dir() + "out/";
    fs::create_directory(out);
    // The existing upper-case file must be replaced, not joined by a second one in lower case.
    WriteBytes(out + "P_CUST.INI", "old");
    const std::string in = WritePlain(
        "<file name=\"p_cust.ini\">new</file>"
        "<file name=\"a.txt\">first</file><file name=\"A.TXT\">last</file>");
    ASSERT_TRUE(FilesFromXMLFile(err, in, out, nullptr, 0, 0, "data", "ueet")) << err.EStr();
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(out))
        files[e.path().filename().string()] = ReadBytes(e.path());
    // The name's existing letter case stays and takes the new content. Of a.txt and A.TXT, the
    // first one's name stays with the last one's content.
    EXPECT_EQ(files,
              (std::map<std::string, std::string>{{"P_CUST.INI", "new"}, {"a.txt", "last"}}));
}

// A file whose name the document cannot carry, or whose name its reader would refuse, would
// make a container that does not read back: it is left out with a warning.
TEST_F(FilesXmlStorage, NamesThatWouldNotReadBackAreLeftOut) {
    const std::string src = tmp.dir() + "src/";
    WriteBytes(src + "good.ini", "1");
    // A control character, bytes that are not valid UTF-8, and a device name: none of these would
    // read back.
    for (const char* bad : {"ctl\x01name", "bad\xFFutf8", "CON"}) WriteBytes(src + bad, "x");
    ASSERT_TRUE(FilesToXMLFile(err, tmp.dir() + "pkg.raw", src, kKey, kKey, "data", "ueet"));
    // One warning each, with the bad bytes shown as \x escapes. The packing itself still succeeds.
    EXPECT_EQ(err.AddCounter(), 3);
    for (const char* shown : {"ctl\\x01name", "bad\\xFFutf8", "CON"})
        EXPECT_THAT(err.EStr(), HasSubstr(shown));
    EXPECT_THAT(err.EStr(), HasSubstr("do kontejneru se nezapíše"));

    TErr readErr;
    const std::string out = tmp.dir() + "out/";
    fs::create_directory(out);
    std::vector<std::string> list;
    ASSERT_TRUE(
        FilesFromXMLFile(readErr, tmp.dir() + "pkg.raw", out, &list, kKey, kKey, "data", "ueet"))
        << readErr.EStr();
    // The container holds only good.ini and reads back without errors.
    EXPECT_THAT(list, ElementsAre(out + "good.ini"));
}

TEST_F(FilesXmlStorage, LinksAreNeverFollowed) {
    // Packing: links in the folder are skipped, whether they reach a file or nothing.
    const std::string src = tmp.dir() + "src/";
    WriteBytes(src + "real.ini", "1");
    WriteBytes(tmp.dir() + "secret.txt", "secret");
    // One link reaches a real file outside the folder and one reaches nothing. Neither appears in
    // the container, nor does the secret's content.
    fs::create_symlink(tmp.dir() + "secret.txt", src + "link.txt");
    fs::create_symlink(tmp.dir() + "nowhere", src + "dangling.txt");
    ASSERT_TRUE(FilesToXMLFile(err, tmp.dir() + "pkg.raw", src, 0, 0, "data", "ueet"));
    const std::string doc = ReadBytes(tmp.dir() + "pkg.raw");
    EXPECT_THAT(doc, HasSubstr("<file name=\"real.ini\""));
    for (const char* absent : {"secret", "link.txt", "dangling.txt"})
        EXPECT_THAT(doc, ::testing::Not(HasSubstr(absent)));

    // Unpacking: links planted where entries go are replaced; what they reach stays as it was.
    const std::string out = tmp.dir() + "out/";
    fs::create_directory(out);
    const std::string outside = tmp.dir() + "outside.txt";
    WriteBytes(outside, "keep");
    EXPECT_TRUE(SetFileLastWriteTime(outside, system_clock::from_time_t(1000000000)));
    // Links stand where entries a and b go: one to an outside file with a known time, and one
    // dangling.
    fs::create_symlink(outside, out + "a");
    fs::create_symlink(tmp.dir() + "nowhere", out + "b");
    const std::string in = WritePlain(
        "<file name=\"a\" datetime=\"2019-03-07T14:05:09\">new a</file>"
        "<file name=\"b\" datetime=\"2019-03-07T14:05:09\">new b</file>");
    ASSERT_TRUE(FilesFromXMLFile(err, in, out, nullptr, 0, 0, "data", "ueet")) << err.EStr();
    // The link target keeps its bytes and its time of 1000000000, and nothing is created where the
    // dangling link pointed.
    EXPECT_EQ(ReadBytes(outside), "keep");
    EXPECT_EQ(MTime(outside), 1000000000);
    EXPECT_FALSE(fs::exists(tmp.dir() + "nowhere"));
    for (const std::string name : {"a", "b"}) {
        EXPECT_FALSE(fs::is_symlink(out + name)) << name;
        EXPECT_EQ(ReadBytes(out + name), "new " + name);
        // Each entry became a regular file with the document's time, 1551963909, which is
        // 2019-03-07T14:05:09 in Prague.
        EXPECT_EQ(MTime(out + name), 1551963909) << name;
    }
}

TEST_F(FilesXmlStorage, MissingSourceIsError103) {
    // A list already holding an entry must be emptied even when the call fails.
    std::vector<std::string> list = {"stale"};
    EXPECT_FALSE(FilesFromXMLFile(err, tmp.dir() + "missing.raw", tmp.dir(), &list, kKey, kKey,
                                  "data", "ueet"));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(err.XLastError(), 103);
    // Compared whole, including the two trailing blanks. Only the file name appears in the
    // message, not its folder.
    EXPECT_EQ(err.EStr(), "[103]:Soubor missing.raw nebyl nalezen  ");
}

TEST_F(FilesXmlStorage, UnwritableEntryIsError114AndNothingIsReplaced) {
    const std::string in = WritePlain(
        "<file name=\"a\">1</file><file name=\"blocked\">2</file><file "
        "name=\"c\">3</file>");
    const std::string out = tmp.dir() + "out/";
    // A folder where a file should go makes entry blocked fail. Entry a before it must not have
    // replaced the old file, and c after it must not appear.
    fs::create_directories(out + "blocked");  // a folder where the file should go
    WriteBytes(out + "a", "old");
    std::vector<std::string> list;
    EXPECT_FALSE(FilesFromXMLFile(err, in, out, &list, 0, 0, "data", "ueet"));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(ReadBytes(out + "a"), "old");
    EXPECT_FALSE(fs::exists(out + "c"));
    // Just one error, for the blocked entry, whose full path ends the message.
    EXPECT_EQ(err.AddCounter(), 1);
    EXPECT_THAT(err.EStr(), StartsWith("[114]:Chyba přístupu k souboru "));
    EXPECT_THAT(err.EStr(), HasSubstr(" " + out + "blocked"));
}

TEST_F(FilesXmlStorage, UnwritableContainerIsError114) {
    WriteBytes(tmp.dir() + "file", "x");
    // The target's parent is a regular file, so the container cannot be created.
    const std::string target = tmp.dir() + "file/eetdata.raw";  // parent is a file
    EXPECT_FALSE(FilesToXMLFile(err, target, tmp.dir(), kKey, kKey, "data", "ueet"));
    EXPECT_EQ(err.XLastError(), 114);
    // The extra text ends with the full target path.
    EXPECT_THAT(err.XLastErrorExtraText(), ::testing::EndsWith(" " + target));
    EXPECT_THAT(err.EStr(), StartsWith("[114]:Chyba přístupu k souboru "));
}

TEST_F(FilesXmlStorage, DamagedContainersGiveAnErrorOrFalse) {
    const std::string keyed = kKnownKeyed;
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t key;
        bool error105;  // not XML after decoding
    } cases[] = {
        {"wrong key", keyed, kKey ^ 0x10000, true},
        {"truncated", keyed.substr(0, keyed.size() / 2), kKey, true},
        {"keyed read without key", keyed, 0, true},
        {"plain read with key", kKnownPlain, kKey, true},
        {"not XML", "just some text", 0, true},
        {"truncated plain", kKnownPlain.substr(0, 150), 0, true},
        {"document type", "<!DOCTYPE ueet [<!ENTITY e \"x\">]><ueet><data/></ueet>", 0, true},
        {"nothing Base64 in it", "!!!!", kKey, false},
    };
    // A key one bit off, a cut document, a keyed file read as plain or the reverse, text that is
    // not XML and a document type declaration all give error 105. A file with no Base64 characters
    // gives false without an error. In every case the folder stays empty.
    for (const auto& c : cases) {
        TErr local;
        WriteBytes(tmp.dir() + "bad.raw", c.bytes);
        const std::string out = tmp.dir() + "out/";
        fs::remove_all(out);
        fs::create_directory(out);
        EXPECT_FALSE(FilesFromXMLFile(local, tmp.dir() + "bad.raw", out, nullptr, c.key, c.key,
                                      "data", "ueet"))
            << c.what;
        EXPECT_TRUE(fs::is_empty(out)) << c.what;
        if (c.error105) {
            EXPECT_EQ(local.XLastError(), 105) << c.what;
            // The message names the file alone, followed by an opening bracket.
            EXPECT_THAT(local.EStr(), StartsWith("[105]:Chyba IO u souboru bad.raw (")) << c.what;
        } else {
            EXPECT_EQ(local.AddCounter(), 0) << c.what;
        }
    }
}

// A container of more entries than any batch, over a folder that holds an older version of
// every file: whatever goes wrong, and wherever in the document, the folder stays as it was.
class DamagedContainer : public FilesXmlStorage {
  protected:
    static constexpr int kEntries = 300;
    // f000.ini to f299.ini. Three digits keep the names in document order when sorted.
    static std::string Name(int i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.ini", i);
        return name;
    }
    // The folder's files with their times; temporary files would show up here too.
    using TSnapshot = std::map<std::string, std::pair<std::string, time_t>>;
    // Reads the name, bytes and time of each file in out, so any file added, removed or touched
    // shows as a difference.
    TSnapshot Snapshot() const {
        TSnapshot files;
        for (const auto& e : fs::directory_iterator(out))
            files[e.path().filename()] = {ReadBytes(e.path()), MTime(e.path())};
        return files;
    }
    // 300 files holding "old i", all stamped 1000000000, which differs from the documents' time.
    void MakeOldFolder() {
        fs::remove_all(out);
        fs::create_directories(out);
        for (int i = 0; i < kEntries; ++i) {
            WriteBytes(out + Name(i), "old " + std::to_string(i));
            EXPECT_TRUE(SetFileLastWriteTime(out + Name(i), system_clock::from_time_t(1000000000)));
        }
    }
    // The entries 1..kEntries; entry `at` (1-based) is replaced by `odd` when given.
    static std::string Entries(int at = 0, const std::string& odd = {}) {
        std::string entries;
        for (int i = 0; i < kEntries; ++i) {
            // at counts from 1 while i counts from 0, so at 1 replaces f000.ini.
            entries += i + 1 == at ? odd
                                   : "<file name=\"" + Name(i) +
                                         "\" datetime=\"2019-03-07T14:05:09\">new " +
                                         std::to_string(i) + "</file>";
        }
        return entries;
    }

    // The card folder under tmp that each case rebuilds.
    const std::string out = tmp.dir() + "card/";
};

TEST_F(DamagedContainer, NothingChangesWhateverFailsWherever) {
    const std::string body = Entries();
    struct Case {
        std::string what;
        std::string document;
        int error;  // the error the reader adds
        std::function<void()> before = [] {};
    };
    std::vector<Case> cases;
    // Damage at the first entry, at 64 and 65, and at 200: an end tag "</fil>" of another name,
    // which gives 105.
    for (const int at : {1, 64, 65, 200}) {
        cases.push_back(
            {"damaged entry " + std::to_string(at),
             "<ueet><data>" + Entries(at, "<file name=\"x\">x</fil>") + "</data></ueet>", 105});
    }
    // The document ends inside an entry, with no closing tags after it.
    cases.push_back(
        {"unclosed entry at the end", "<ueet><data>" + body + "<file name=\"last\">new", 105});
    cases.push_back(
        {"garbage after the root", "<ueet><data>" + body + "</data></ueet>garbage", 105});
    cases.push_back(
        {"bad character reference",
         "<ueet><data>" + Entries(150, "<file name=\"x\">a&#1;b</file>") + "</data></ueet>", 105});
    // A refused name gives 114 rather than 105, after 199 entries that could have been written.
    cases.push_back(
        {"refused name at entry 200",
         "<ueet><data>" + Entries(200, "<file name=\"../x\">x</file>") + "</data></ueet>", 114});
    // Entry 100 is f099.ini again, but with 100000 bytes. That is beyond the 50000-byte limit set
    // below, so its write fails with 114.
    cases.push_back(
        {"unwritable entry 100",
         "<ueet><data>" +
             Entries(100, "<file name=\"f099.ini\">" + std::string(100000, 'x') + "</file>") +
             "</data></ueet>",
         114, [] {}});
    // The old f249.ini is made read-only before the snapshot, so replacing it fails.
    cases.push_back({"read-only file at entry 250", "<ueet><data>" + body + "</data></ueet>", 114,
                     [this] { fs::permissions(out + Name(249), fs::perms::owner_read); }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh old folder, since a failing case could have changed it.
        MakeOldFolder();
        c.before();
        const TSnapshot before = Snapshot();
        WriteBytes(tmp.dir() + "in.raw", c.document);
        TErr local;
        std::vector<std::string> list;
        bool ok = true;
        {
            // Only the long entry is beyond this size.
            const test::ScopedFileSizeLimit card(50000);
            ::testing::internal::CaptureStderr();
            // The reader must fail, clear the list and report the expected first error, while the
            // folder matches the snapshot byte for byte and time for time.
            ok = FilesFromXMLFile(local, tmp.dir() + "in.raw", out, &list, 0, 0, "data", "ueet");
            // The parser's own messages go into the error, not to the terminal.
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(local.XFirstError(), c.error) << local.EStr();
        EXPECT_TRUE(Snapshot() == before);
        // Restored after every case. Where the file was not made read-only, this changes nothing.
        fs::permissions(out + Name(249), fs::perms::owner_all);
    }

    // The same container whole: every file replaced, with its time.
    MakeOldFolder();
    // The same 300 entries, undamaged, must replace every old file with its new content and the
    // document time 1551963909.
    WriteBytes(tmp.dir() + "in.raw", "<ueet><data>" + body + "</data></ueet>");
    std::vector<std::string> list;
    ASSERT_TRUE(FilesFromXMLFile(err, tmp.dir() + "in.raw", out, &list, 0, 0, "data", "ueet"))
        << err.EStr();
    EXPECT_EQ(list.size(), static_cast<size_t>(kEntries));
    const TSnapshot after = Snapshot();
    ASSERT_EQ(after.size(), static_cast<size_t>(kEntries));
    for (int i = 0; i < kEntries; ++i)
        EXPECT_EQ(after.at(Name(i)),
                  std::make_pair("new " + std::to_string(i), time_t{1551963909}));
}

// Out of memory half-way through: the allocation that fails throws, and nothing is replaced.
// Address space limits do not mix with the address sanitizer's shadow memory.
TEST_F(DamagedContainer, RunningOutOfMemoryChangesNothing) {
#if defined(__SANITIZE_ADDRESS__)
    // GCC defines __SANITIZE_ADDRESS__ and Clang answers __has_feature(address_sanitizer), so a
    // sanitizer build from either compiler skips the test.
    GTEST_SKIP() << "an address space limit does not work with the address sanitizer";
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "an address space limit does not work with the address sanitizer";
#endif
#endif
    MakeOldFolder();
    const TSnapshot before = Snapshot();
    // Entry 65 is far larger than the room left to the reader. Its reference leaves the
    // document to the parser, which holds each entry's text on top of the document.
    constexpr std::size_t kBig = 48 << 20;
    // Entry 65 is f064.ini, holding 48 MiB of text and one reference.
    WriteBytes(tmp.dir() + "in.raw", "<ueet><data>" +
                                         Entries(65, "<file name=\"f064.ini\">" +
                                                         std::string(kBig, 'x') + "&amp;</file>") +
                                         "</data></ueet>");
    // The limit is set in a child process so the test process keeps its address space. The child
    // reports its result by exit code.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // What the process uses now, the container once and a little more.
        std::size_t used = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0) used = std::stoull(line.substr(7)) * 1024;
        rlimit limit{};
        // Room for what is in use, the document once and half again: 72 MiB more. The parser
        // keeping the entry's text beside the document does not fit.
        limit.rlim_cur = limit.rlim_max = used + kBig + (kBig / 2);
        setrlimit(RLIMIT_AS, &limit);
        // 0 means success, 1 a false result, 2 bad_alloc and 3 any other exception. Any code but 0
        // passes.
        int code = 0;
        try {
            TErr local;
            code = FilesFromXMLFile(local, tmp.dir() + "in.raw", out, nullptr, 0, 0, "data", "ueet")
                       ? 0
                       : 1;
        } catch (const std::bad_alloc&) {
            code = 2;
        } catch (...) {
            code = 3;
        }
        // _exit leaves at once, without running the test framework's exit handlers in the child.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0) << "the reader did not run out of memory";
    // However the child ended, the parent must find the folder unchanged.
    EXPECT_TRUE(Snapshot() == before);
}

// A file beyond what the parser takes is refused by its size, before anything is read (a sparse
// file of 2.2 GB, whose reading would take seconds and gigabytes).
TEST_F(FilesXmlStorage, AContainerOver2GiBIsRefusedUnread) {
    const std::string huge = tmp.dir() + "huge.uef";
    WriteBytes(huge, "<ueet><data>");
    // Resizing makes a sparse file of 2200000000 bytes, past 2^31 = 2147483648, with only its
    // first bytes written.
    fs::resize_file(huge, 2200000000u);
    for (const uint32_t key : {0u, kKey}) {
        TErr local;
        EXPECT_FALSE(FilesFromXMLFile(local, huge, tmp.dir(), nullptr, key, key, "data", "ueet"));
        // Refused with 105 and the system text for EFBIG, with either key.
        EXPECT_EQ(local.EStr(), "[105]:Chyba IO u souboru huge.uef (" +
                                    std::string(std::strerror(EFBIG)) + ")  ");
    }
}

// Beyond the XML parser's default limit of 10 MB per text.
// Large entries beginning and ending inside memory pages: each is decoded where it lies and
// the memory of the entries done is given back meanwhile.
TEST_F(FilesXmlStorage, LargeFileRoundTrip) {
    // Sizes of 1 MiB plus 123 bytes, 11 MiB, which is past the parser's 10 MB text limit, and
    // 3000007 bytes.
    const std::pair<std::string, size_t> files[] = {
        {"a.bin", 1024 * 1024 + 123}, {"firmware.img", 11 * 1024 * 1024}, {"z.bin", 3000007}};
    for (const auto& [name, size] : files) {
        std::string big(size, '\0');
        // A fixed pattern that varies byte by byte and per file, so misplaced or mixed pieces
        // would show.
        for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919 + size) >> 3);
        WriteBytes(tmp.dir() + "src/" + name, big);
    }
    // src without a trailing slash still names the folder to pack.
    ASSERT_TRUE(FilesToXMLFile(err, tmp.dir() + "pkg.uef", tmp.dir() + "src", kKey, kKey, "files",
                               "ueetupdate"));
    fs::create_directory(tmp.path() / "out");
    ASSERT_TRUE(FilesFromXMLFile(err, tmp.dir() + "pkg.uef", tmp.dir() + "out", nullptr, kKey, kKey,
                                 "files", "ueetupdate"))
        << err.EStr();
    for (const auto& [name, size] : files) {
        const std::string back = ReadBytes(tmp.dir() + "out/" + name);
        ASSERT_EQ(back.size(), size) << name;
        // EXPECT_TRUE on == rather than EXPECT_EQ, so a mismatch prints no megabytes of bytes.
        EXPECT_TRUE(back == ReadBytes(tmp.dir() + "src/" + name)) << name;
    }
}

}  // namespace
}  // namespace tarvik
