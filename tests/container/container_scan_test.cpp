// The quick read of usual container documents against the parser: every document the scan
// takes must give the parser's names, times and contents; the others are left to the parser.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <tuple>

#include "container/container_reader.h"
#include "container/container_scan.h"
#include "container/files_xml_storage.h"
#include "container/scrambler.h"
#include "container_fixture.h"
#include "platform/base64.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

namespace x = libxml2dyn;
using std::chrono::system_clock;

// The same value as ContainerKey's default. It is used to unscramble whole recorded documents and
// as the per-file key of keyed contents.
constexpr uint32_t kKey = 0x6B1F4D27;

// One entry as the parser reports it, in the same terms as TScannedEntry, so the two compare field
// by field.
struct ParsedEntry {
    std::optional<std::string> name;
    std::string datetime;
    std::string text;
};

std::vector<ParsedEntry> Parse(std::string_view doc, std::string_view root,
                               std::string_view files) {
    std::vector<ParsedEntry> entries;
    // Handed to EntryText for every entry and kept for the whole parse.
    std::string scratch;
    const bool found = ReadContainerDocument(doc, root, files, [&](xmlNode* node) {
        ParsedEntry e;
        // xmlHasProp tells an absent attribute from an empty one. The scan must keep the same
        // difference, as the case "no name, an empty name, an empty content" checks.
        if (x::xmlHasProp(node, x::Xc("name")) != nullptr) e.name = x::XmlGetAttr(node, "name");
        e.datetime = x::XmlGetAttr(node, "datetime");
        e.text = EntryText(node, scratch);
        entries.push_back(std::move(e));
    });
    EXPECT_TRUE(found);
    return entries;
}

// What the scan found is what the parser gives: the same entries, and contents that decode to
// the same bytes with the same sizes.
void ExpectSameAsParser(std::string_view doc, std::string_view root, std::string_view files,
                        bool keyed, const std::vector<TScannedEntry>& scanned,
                        const std::string& what) {
    std::vector<ParsedEntry> parsed;
    // An ASSERT inside a void helper only returns from the helper, so the caller's loop goes on
    // with its next case.
    ASSERT_NO_THROW(parsed = Parse(doc, root, files)) << what;
    ASSERT_EQ(scanned.size(), parsed.size()) << what;
    // Per-file keyed documents hold Base64 contents, and plain ones are decoded with key 0.
    const uint32_t fileKey = keyed ? kKey : 0;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const TScannedEntry& s = scanned[i];
        const ParsedEntry& p = parsed[i];
        EXPECT_EQ(s.name, p.name) << what << " #" << i;
        EXPECT_EQ(s.datetime, p.datetime) << what << " #" << i;
        // The scan gives offsets into doc, not text. The raw slice still holds line breaks and
        // blanks, which DecodeEntryContent must pass over as it does in the parser's text.
        const std::string_view raw = doc.substr(s.textBegin, s.textEnd - s.textBegin);
        TByteBuffer a;
        TByteBuffer b;
        const std::string expected(DecodeEntryContent(p.text, fileKey, a));
        EXPECT_EQ(std::string(DecodeEntryContent(raw, fileKey, b)), expected) << what << " #" << i;
        // Take "u/T7\r\nAAEC\r\n3D==": it has ten Base64 characters besides the line breaks and
        // padding, and 10 * 6 / 8 = 7, the 3 + 3 + 1 decoded bytes. Plain contents that the scan
        // takes hold no escapes, so their raw length is their size.
        EXPECT_EQ(keyed ? s.base64Chars * 6 / 8 : raw.size(), expected.size()) << what << " #" << i;
    }
}

TEST(ContainerScan, TakesTheRecordedContainersWithKeyedContents) {
    struct Case {
        const char* fixture;
        uint32_t docKey;
        bool keyed;
        bool scanned;  // plain contents with references are the parser's
    } cases[] = {
        {"container/mixed-plain.raw", 0, false, false},
        {"container/mixed-doc.raw", kKey, false, false},
        {"container/mixed-files.raw", 0, true, true},
        {"container/mixed-both.raw", kKey, true, true},
    };
    // The plain and document-keyed recordings hold plain contents with references, so only the two
    // with per-file keys are scanned.
    for (const Case& c : cases) {
        std::string doc = test::ReadBytes(test::FixturePath(c.fixture));
        // The document key wraps the whole file and is taken off first, so the scan and the parser
        // see the same XML.
        if (c.docKey != 0) doc = UnscrambleXorBase64(doc, c.docKey);
        const auto scanned = ScanContainerDocument(doc, "ueet", "data", c.keyed);
        // The ASSERT ends the test at the first recording whose outcome differs from the table.
        ASSERT_EQ(scanned.has_value(), c.scanned) << c.fixture;
        if (scanned) ExpectSameAsParser(doc, "ueet", "data", c.keyed, *scanned, c.fixture);
    }
}

TEST(ContainerScan, UnusualDocumentsAreTakenOnlyWhereTheParserAgrees) {
    // Ten Base64 characters over three lines with padding, giving 7 bytes. Each keyed case meets
    // line breaks and a last group of one byte.
    const std::string b64 = "u/T7\r\nAAEC\r\n3D==";
    struct Case {
        const char* what;
        std::string doc;
        bool keyed;
        bool scanned;
    } cases[] = {
        {"the writer's form",
         "<ueet><data><file name=\"a\" datetime=\"2019-03-07T14:05:09\">" + b64 +
             "</file></data></ueet>",
         true, true},
        {"blanks between the tags and in end tags",
         " \r\n<UEET >\n <Data>\t<file  name = 'a' >" + b64 +
             "</file >\r\n<x name=\"b\"/>"
             "</Data\n></UEET> \n",
         true, true},
        {"attributes in any order, others skipped, on every element",
         "<ueet v=\"1\"><data n=\"2\"><f datetime=\"2019-03-07T14:05:09\" k=\"\" name=\"a\">" +
             b64 + "</f></data></ueet>",
         true, true},
        {"references and Windows-1250 in names",
         "<ueet><data><file name=\"&#34;&#x10D;&amp;&lt;&gt;&quot;&apos;\xE8\x9A>\">" + b64 +
             "</file></data></ueet>",
         true, true},
        {"no name, an empty name, an empty content",
         "<ueet><data><file>" + b64 +
             "</file><file name=\"\"></file><file name=\"c\"></file>"
             "</data></ueet>",
         true, true},
        {"blanks only", "<ueet><data><file name=\"a\"> \r\n\t </file></data></ueet>", true, true},
        {"plain contents", "<ueet><data><file name=\"a\">text 1+1=2 \t\n!</file></data></ueet>",
         false, true},
        {"Base64 junk is skipped by both",
         "<ueet><data><file name=\"a\">u/T7=AA=EC</file></data></ueet>", true, true},
        // Left to the parser.
        {"plain content with CR", "<ueet><data><file name=\"a\">1\r\n2</file></data></ueet>", false,
         false},
        {"plain content with a dollar", "<ueet><data><file name=\"a\">$41</file></data></ueet>",
         false, false},
        {"keyed content with a dollar escape",
         "<ueet><data><file name=\"a\">u/T7$3D</file></data></ueet>", true, false},
        {"reference in a content", "<ueet><data><file name=\"a\">&#65;</file></data></ueet>", false,
         false},
        {"CDATA", "<ueet><data><file name=\"a\"><![CDATA[u/T7]]></file></data></ueet>", true,
         false},
        {"comment", "<ueet><data><!--c--><file name=\"a\">u/T7</file></data></ueet>", true, false},
        {"child element", "<ueet><data><file name=\"a\">u/<x>T7</x></file></data></ueet>", true,
         false},
        {"declaration", "<?xml version=\"1.0\"?><ueet><data><file name=\"a\"/></data></ueet>", true,
         false},
        {"namespace", "<ueet xmlns=\"urn:x\"><data><file name=\"a\"/></data></ueet>", true, false},
        {"prefixed name", "<ueet><data><p:file name=\"a\"/></data></ueet>", true, false},
        {"tab in a name", "<ueet><data><file name=\"a\tb\"/></data></ueet>", true, false},
        {"other element first", "<ueet><x/><data><file name=\"a\"/></data></ueet>", true, false},
        {"text after the document", "<ueet><data><file name=\"a\"/></data></ueet>x", true, false},
        {"no entries", "<ueet><data> </data></ueet>", true, false},
        {"another root", "<box><data><file name=\"a\"/></data></box>", true, false},
        // Not XML at all: the parser's error.
        {"end tag of another name", "<ueet><data><file name=\"a\">u/T7</filE></data></ueet>", true,
         false},
        {"attributes without a blank", "<ueet><data><file name=\"a\"x=\"b\"/></data></ueet>", true,
         false},
        {"attribute twice", "<ueet><data><file name=\"a\" name=\"b\"/></data></ueet>", true, false},
        {"unknown reference", "<ueet><data><file name=\"&x;\"/></data></ueet>", true, false},
        {"reference to no character", "<ueet><data><file name=\"&#1;\"/></data></ueet>", true,
         false},
        {"'<' in a value", "<ueet><data><file name=\"<\"/></data></ueet>", true, false},
        {"unquoted value", "<ueet><data><file name=a/></data></ueet>", true, false},
        {"cut short", "<ueet><data><file name=\"a\">u/T7", true, false},
        {"control character", "<ueet><data><file name=\"a\">u/\x01T7</file></data></ueet>", true,
         false},
    };
    for (const Case& c : cases) {
        // Cases the scan takes are compared with the parser. A nullopt leaves the document to the
        // parser, even when it is not XML at all.
        const auto scanned = ScanContainerDocument(c.doc, "ueet", "data", c.keyed);
        EXPECT_EQ(scanned.has_value(), c.scanned) << c.what;
        if (scanned) ExpectSameAsParser(c.doc, "ueet", "data", c.keyed, *scanned, c.what);
    }
}

// Uses the fixture's Prague time zone and temporary folders, because the import stores files under
// tmp and sets their times in local time.
class ContainerListAndImport : public test::ContainerFixture {};

// The list and the import read the same entries: names, times and sizes, also where the
// document is left to the parser.
TEST_F(ContainerListAndImport, SeeTheSameEntriesInTheRecordedContainers) {
    TErr err;
    // docKey wraps the whole document and fileKey each entry's content. The four recordings cover
    // every combination of the two.
    for (const auto& [fixture, docKey, fileKey] : {std::tuple{"container/mixed-plain.raw", 0u, 0u},
                                                   {"container/mixed-doc.raw", kKey, 0u},
                                                   {"container/mixed-files.raw", 0u, kKey},
                                                   {"container/mixed-both.raw", kKey, kKey}}) {
        // A fresh storage per recording, set to its tag names and both keys. err is shared, so
        // errors add up across recordings.
        TFilesXmlStorage storage(err);
        storage.XMLRootName = "ueet";
        storage.XMLFilesTagName = "data";
        storage.DecodeXORCardFile = docKey;
        storage.DecodeXORCardData = fileKey;
        const std::string path = test::FixturePath(fixture).string();
        std::vector<std::string> listed;
        std::vector<std::string> imported;
        // One line per entry, made of name, size and time_t seconds, or "-" for an entry without a
        // time. Listed and imported entries then compare as whole strings.
        const auto line = [](const std::string& file, uint64_t size,
                             std::optional<system_clock::time_point> date) {
            return file + " " + std::to_string(size) + " " +
                   (date ? std::to_string(system_clock::to_time_t(*date)) : "-");
        };
        EXPECT_TRUE(storage.FilesListXMLData(
            path, "dir", [&](const std::string& file, uint64_t size, auto date) {
                listed.push_back(line(file, size, date));
                // true lets the listing go on to the next entry.
                return true;
            }));
        const std::string out = tmp.dir() + "out/";
        // Emptied each time so the files of one recording never mix with those of the next.
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        std::vector<std::string> files;
        ASSERT_TRUE(FilesFromXMLFile(err, path, out, &files, docKey, fileKey, "data", "ueet"));
        for (const std::string& file : files) {
            // The path under out with out's prefix cut, given the same "dir/" prefix that the
            // listing was asked to use.
            const std::string name = file.substr(out.size());
            imported.push_back(
                line("dir/" + name, std::filesystem::file_size(file), FileLastWriteTime(file)));
        }
        EXPECT_EQ(listed, imported) << fixture;
        // Two empty lists would also be equal, so the count of these recordings is checked too.
        EXPECT_EQ(listed.size(), 16u) << fixture;
    }
    // A listing or import that failed without a false result would still show in the counter.
    EXPECT_EQ(err.AddCounter(), 0) << err.EStr();
}

}  // namespace
}  // namespace tarvik
