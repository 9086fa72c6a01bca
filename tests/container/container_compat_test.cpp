// The container bytes of a mixed folder and the reading of unusual documents, as the codec has
// always produced them: the fixtures were written by the first implementation, so every faster
// path must give the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>

#include "app/folders.h"
#include "container/files_xml_storage.h"
#include "container_fixture.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// The same key serves as the document key and as the file key in the cases below.
constexpr uint32_t kKey = 0x6B1F4D27;

// mt19937's output is fixed by the standard, so each seed gives the same bytes on any platform.
// The recorded fixtures depend on that. Only the low byte of each draw is kept.
std::string Noise(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(size, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Sizes around the Base64 group and line lengths, every byte value, dollars, CR and LF, names
// with Czech letters and the XML specials.
void MakeMixedFolder(const std::string& dir) {
    std::string all;
    // The file has all 256 byte values, once each and in order.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    struct File {
        std::string name;
        std::string bytes;
    };
    std::vector<File> files = {
        {"all.bin", all},
        {"dollars.txt", "$41 $$010D $ $$ 10$\r\nline\rCR\n\t<&>\"'"},
        {"empty", ""},
        {"\xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88.ini", "k\xF9\xF2=\x8A\x9A"},
        {"it's \"q\" <&>.txt", "y"},
        {"UPPER.TXT", "ASCII text only\r\n"},
    };
    // Sizes 1 to 3 straddle a 3-byte Base64 group. 57 bytes encode to 76 characters, so 56 to 58
    // and 75 to 77 straddle one full line. The seed is the size, so each file's bytes are fixed.
    for (const size_t n : {1u, 2u, 3u, 56u, 57u, 58u, 75u, 76u, 77u, 1000u})
        files.push_back({"n" + std::to_string(n) + ".bin", Noise(n, static_cast<unsigned>(n))});
    // Each file's time is one day and 61 seconds after the previous one. The first is 1400086461,
    // so the times are distinct and not whole days, and a lost second would show.
    time_t t = 1400000000;
    for (const auto& f : files) {
        WriteBytes(dir + f.name, f.bytes);
        EXPECT_TRUE(SetFileLastWriteTime(dir + f.name, system_clock::from_time_t(t += 86400 + 61)));
    }
}

class ContainerCompat : public test::ContainerFixture {
  protected:
    // The error holder collects errors across all the calls. Each test ends by requiring that none
    // were added.
    TErr err;
};

struct KeyCase {
    uint32_t docKey;
    uint32_t fileKey;
    const char* fixture;
};
// The four combinations of document key and file key, each with the package recorded for it.
const KeyCase kKeyCases[] = {
    {0, 0, "container/mixed-plain.raw"},
    {kKey, 0, "container/mixed-doc.raw"},
    {0, kKey, "container/mixed-files.raw"},
    {kKey, kKey, "container/mixed-both.raw"},
};

TEST_F(ContainerCompat, MixedFolderPacksToTheRecordedBytesAndBack) {
    const std::string src = tmp.dir() + "src/";
    MakeMixedFolder(src);
    for (const auto& c : kKeyCases) {
        const std::string pkg = tmp.dir() + "pkg.raw";
        ASSERT_TRUE(FilesToXMLFile(err, pkg, src, c.docKey, c.fileKey, "data", "ueet"));
        // The new package must match the fixture byte for byte, not just decode to the same files.
        EXPECT_TRUE(ReadBytes(pkg) == ReadBytes(test::FixturePath(c.fixture))) << c.fixture;

        const std::string out = tmp.dir() + "out/";
        // The output folder is emptied for each key case, so files from an earlier case cannot
        // satisfy the checks.
        fs::remove_all(out);
        fs::create_directory(out);
        const std::string in = test::FixturePath(c.fixture).string();
        // Unpacking reads the recorded fixture, not the package just written, so old packages keep
        // reading correctly.
        ASSERT_TRUE(FilesFromXMLFile(err, in, out, nullptr, c.docKey, c.fileKey, "data", "ueet"));
        size_t count = 0;
        for (const auto& e : fs::directory_iterator(src)) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(ReadBytes(out + name) == ReadBytes(src + name)) << c.fixture << " " << name;
            EXPECT_EQ(FileLastWriteTime(out + name), FileLastWriteTime(src + name)) << name;
            ++count;
        }
        // The count of files in the output must equal the count in the source, so nothing extra
        // was written.
        EXPECT_EQ(count, static_cast<size_t>(std::distance(fs::directory_iterator(out), {})));
    }
    EXPECT_EQ(err.AddCounter(), 0) << err.EStr();
}

// What the reader makes of hand-written documents: mixed content, blanks, references, dollar
// escapes across nodes, characters above ASCII.
TEST_F(ContainerCompat, UnusualDocumentsReadAsBefore) {
    struct Case {
        const char* what;
        std::string entries;
        uint32_t fileKey;
        std::string expected;  // "name=content|..." of the entries met
    } cases[] = {
        {"blanks only", "<file name=\"a\"> \n\t </file>", 0, "a= \n\t |"},
        {"blanks beside child elements",
         "<file name=\"a\">\n <x>ab</x>\n <y>c<z>d</z></y>\n</file>", 0, "a=abcd|"},
        {"text beside child elements", "<file name=\"a\">1 <x>2</x> 3</file>", 0, "a=1 2 3|"},
        {"CDATA", "<file name=\"a\"><![CDATA[<&>$41]]></file>", 0, "a=<&>A|"},
        {"comment and PI", "<file name=\"a\">x<!--c-->y<?pi z?>w</file>", 0, "a=xyw|"},
        {"references", "<file name=\"a\">&lt;&#x10D;&#65;&amp;&quot;&apos;&gt;</file>", 0,
         "a=<\xE8"
         "A&\"'>|"},
        {"dollar escape split by a comment", "<file name=\"a\">$4<!---->1</file>", 0, "a=A|"},
        {"dollar forms", "<file name=\"a\">$$010D$ZZ$4$$$41$</file>", 0, "a=\xE8$ZZ$4$$A$|"},
        {"dollar above the code page", "<file name=\"a\">$$4E2D.</file>", 0, "a=?.|"},
        {"CR LF in content", "<file name=\"a\">1\r\n2\r3</file>", 0, "a=1\n2\n3|"},
        {"Windows-1250 name and content", "<file name=\"\xE8.t\">\xE8\x9A</file>", 0,
         "\xC4\x8D.t=\xE8\x9A|"},
        {"any element name, other nodes skipped",
         "text<x name=\"b\">2</x><!--c--><file name=\"c\"/>", 0, "b=2|c=|"},
        // A trailing blank is no name on FAT (refused); a leading one stays.
        {"name with references and a leading blank", "<file name=\" a&amp;b\">1</file>", 0,
         " a&b=1|"},
        {"keyed content with blanks and a dollar escape",
         "<file name=\"a\">\n  u/T7\r\n  $3D= \n</file>", kKey, "a=\xAD\xFA\x03|"},
        {"keyed content that is no Base64", "<file name=\"a\">!!!</file>", kKey, "a=|"},
    };
    // Each case is wrapped in the ueet and data tags that the storage's settings expect.
    for (const auto& c : cases) {
        WriteBytes(tmp.dir() + "in.raw", "<ueet><data>" + c.entries + "</data></ueet>");
        // A fresh storage for each case sets only the data tag name and the file key.
        TFilesXmlStorage storage(err);
        storage.XMLFilesTagName = "data";
        storage.DecodeXORCardData = c.fileKey;
        std::string seen;
        std::string sizes;
        // What the reader hands over is checked, not its verdict on the whole file.
        (void)storage.FilesFromXMLDataEx(tmp.dir() + "in.raw", "",
                                         [&](const std::string& path, const std::string& data,
                                             std::optional<system_clock::time_point>) {
                                             // Only the part after the last '/' is kept. With no
                                             // slash, rfind gives npos, and npos + 1 is 0, so the
                                             // whole path is kept.
                                             seen += path.substr(path.rfind('/') + 1) + "=" + data +
                                                     "|";
                                             // The decoded sizes are kept so that the listing can
                                             // be checked against them.
                                             sizes += std::to_string(data.size()) + "|";
                                             return true;
                                         });
        EXPECT_EQ(seen, c.expected) << c.what;
        std::string listed;
        (void)storage.FilesListXMLData(
            tmp.dir() + "in.raw", "",
            [&](const std::string&, uint64_t size, std::optional<system_clock::time_point>) {
                listed += std::to_string(size) + "|";
                return true;
            });
        // Listing must report the same sizes as reading. This means it decodes references, dollar
        // escapes and keyed content in the same way.
        EXPECT_EQ(listed, sizes) << c.what;
    }
    EXPECT_EQ(err.AddCounter(), 0) << err.EStr();
}

TEST_F(ContainerCompat, ListingGivesNamesTimesAndSizesWithoutWriting) {
    const std::string src = tmp.dir() + "src/";
    MakeMixedFolder(src);
    for (const auto& c : kKeyCases) {
        TFilesXmlStorage storage(err);
        storage.XMLRootName = "ueet";
        storage.XMLFilesTagName = "data";
        storage.DecodeXORCardFile = c.docKey;
        storage.DecodeXORCardData = c.fileKey;
        size_t count = 0;
        // This folder is never created. It serves only as the path prefix that the listing
        // reports.
        const std::string dest = tmp.dir() + "never/";
        EXPECT_TRUE(storage.FilesListXMLData(test::FixturePath(c.fixture).string(), dest,
                                             [&](const std::string& path, uint64_t size,
                                                 std::optional<system_clock::time_point> date) {
                                                 // Each listed path is the destination prefix
                                                 // followed by the file name.
                                                 const std::string name = path.substr(dest.size());
                                                 EXPECT_EQ(size, ReadBytes(src + name).size())
                                                     << c.fixture << " " << name;
                                                 EXPECT_EQ(date, FileLastWriteTime(src + name))
                                                     << c.fixture << " " << name;
                                                 ++count;
                                                 return true;
                                             }))
            << c.fixture;
        EXPECT_EQ(count, static_cast<size_t>(std::distance(fs::directory_iterator(src), {})));
        // The storage also keeps one list entry for each file it reported.
        EXPECT_EQ(storage.fFileList.size(), count);
        // Listing creates nothing at the destination.
        EXPECT_FALSE(fs::exists(dest));
    }
    EXPECT_EQ(err.AddCounter(), 0) << err.EStr();
}

}  // namespace
}  // namespace tarvik
