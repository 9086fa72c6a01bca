// The streamed reader gives what the whole-file reader gives, or leaves the file to it.
#include "container/container_stream.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "container/container_key.h"
#include "container/files_xml_storage.h"
#include "container/scrambler.h"
#include "container_fixture.h"
#include "platform/files.h"

namespace tarvik::test {
namespace {

using TEntries = std::vector<std::pair<std::string, std::string>>;

// Packs folders with the program's own writer and reads them back two ways: through the streamed
// reader and through the whole-file storage reader.
class ContainerStreamTest : public ContainerFixture {
  protected:
    // Writes the files into a fresh src folder and packs them with ContainerKey as both document
    // and file key under the box data tags. Every call returns the same container path.
    std::string Pack(const std::map<std::string, std::string>& files) {
        const std::string src = tmp.dir() + "src/";
        std::filesystem::remove_all(src);
        std::filesystem::create_directories(src);
        for (const auto& [name, bytes] : files) WriteBytes(src + name, bytes);
        const std::string out = tmp.dir() + "eetdata.raw";
        TErr err;
        EXPECT_TRUE(FilesToXMLFile(err, out, src, ContainerKey(), ContainerKey(), kBoxDataFilesTag,
                                   kBoxDataRootTag));
        return out;
    }
    // Streamed, in document order; nullopt when the stream leaves the file to the reader.
    static std::optional<TEntries> Streamed(const std::string& path) {
        TEntries entries;
        const auto ok = StreamContainerEntries(
            path, kBoxDataRootTag, kBoxDataFilesTag, ContainerKey(), ContainerKey(),
            [&](const std::string& name, std::uint64_t size, const TContentReader& read) {
                std::string content;
                // The content reader hands out pieces. They are joined, and their total must equal
                // the size announced for the entry.
                EXPECT_TRUE(read([&](std::string_view piece) {
                    content.append(piece);
                    // true asks for the next piece.
                    return true;
                }));
                EXPECT_EQ(content.size(), size) << name;
                entries.emplace_back(name, content);
                // true lets the stream go on to the next entry.
                return true;
            });
        // An empty result means the stream gave the file to the whole reader. A false held in it
        // would be a failure of the stream itself.
        if (!ok) return std::nullopt;
        EXPECT_TRUE(*ok);
        // The collected entries are reversed before returning. The comparison with Whole therefore
        // holds only if the stream calls back in the reverse of the whole reader's order.
        return TEntries(entries.rbegin(), entries.rend());
    }
    static TEntries Whole(const std::string& path) {
        TErr err;
        TFilesXmlStorage storage = BoxDataStorage(err);
        TEntries entries;
        // The destination "/" places every entry at the root. ExtractFileName is applied to each
        // path so its names compare with the streamed names.
        EXPECT_TRUE(storage.FilesFromXMLDataEx(path, "/",
                                               [&](const std::string& file, const std::string& data,
                                                   std::optional<std::chrono::sys_seconds>) {
                                                   entries.emplace_back(ExtractFileName(file),
                                                                        data);
                                                   return true;
                                               }));
        return entries;
    }
};

// Sizes around the Base64 groups and the 8-byte steps of the scrambler, and entries longer
// than a piece of the reader, where the pieces of file, text and content meet.
TEST_F(ContainerStreamTest, GivesTheEntriesOfTheWholeReader) {
    // A fixed seed, so every run packs the same bytes.
    std::mt19937 random(7);
    const auto bytes = [&](std::size_t n) {
        std::string s(n, '\0');
        for (char& c : s) c = static_cast<char>(random());
        return s;
    };
    // Sizes 1 to 4 cross a 3-byte Base64 group and 7 to 9 an 8-byte scrambler step. 57 bytes fill
    // 19 groups, 76 characters, and 58 starts one more. The last container holds 3 MiB, 1000001
    // bytes, and 5 MiB plus 5 bytes.
    const std::vector<std::map<std::string, std::string>> containers = {
        {{"p_cust.ini", "016=12345678\r\n"}},
        {{"a", ""},
         {"b", bytes(1)},
         {"c", bytes(2)},
         {"d", bytes(3)},
         {"e", bytes(4)},
         {"f", bytes(7)},
         {"g", bytes(8)},
         {"h", bytes(9)},
         {"i", bytes(57)},
         {"j", bytes(58)}},
        {{"big1", bytes(3 << 20)}, {"mid", bytes(1000001)}, {"big2", bytes((5 << 20) + 5)}},
    };
    for (const auto& files : containers) {
        const std::string path = Pack(files);
        const auto streamed = Streamed(path);
        // std::map keeps names sorted, so the first name identifies the container in the message.
        ASSERT_TRUE(streamed.has_value()) << files.begin()->first;
        // Not printed: megabytes of bytes.
        EXPECT_TRUE(*streamed == Whole(path)) << files.begin()->first;
    }
}

TEST_F(ContainerStreamTest, LeavesAnyOtherFileToTheReader) {
    // A valid two-entry container. It is kept as its bytes and, once unscrambled, as its XML text,
    // from which cases are cut or rebuilt.
    const std::string good = ReadBytes(Pack({{"a", "1"}, {"b", "22"}}));
    const auto doc = UnscrambleXorBase64(good, ContainerKey());
    const auto scrambled = [](const std::string& text) {
        return ScrambleXorBase64(text, ContainerKey());
    };
    // A keyed one-byte content, put into the rebuilt documents so that only the named feature
    // makes each one unusual.
    const std::string content = ScrambleXorBase64("x", ContainerKey());
    const std::vector<std::pair<std::string_view, std::string>> cases = {
        {"cut short", good.substr(0, good.size() / 2)},
        {"empty", ""},
        {"no entries", scrambled("<ueet><data></data></ueet>")},
        {"another root",
         scrambled("<doc><data><file name=\"a\">" + content + "</file></data></doc>")},
        {"entry leaving the folder",
         scrambled("<ueet><data><file name=\"..\">" + content + "</file></data></ueet>")},
        {"reference in a name",
         scrambled("<ueet><data><file name=\"a&amp;b\">" + content + "</file></data></ueet>")},
        {"comment",
         scrambled("<ueet><data><!-- x --><file name=\"a\">" + content + "</file></data></ueet>")},
        {"text beyond Base64", scrambled("<ueet><data><file name=\"a\">$$</file></data></ueet>")},
        {"unclosed", scrambled(doc.substr(0, doc.size() - 3))},
    };
    // Each case overwrites the same file, so no case sees another case's bytes.
    for (const auto& [name, bytes] : cases) {
        WriteBytes(tmp.dir() + "other.raw", bytes);
        EXPECT_EQ(Streamed(tmp.dir() + "other.raw"), std::nullopt) << name;
    }
    // The link reaches the last container packed, a valid one, yet the stream must still leave it
    // to the reader.
    std::filesystem::create_symlink(tmp.dir() + "eetdata.raw", tmp.dir() + "link.raw");
    EXPECT_EQ(Streamed(tmp.dir() + "link.raw"), std::nullopt);
}

}  // namespace
}  // namespace tarvik::test
