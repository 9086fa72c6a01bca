// Entry times past 2262, where the clock's nanoseconds end: the reader must list and stamp
// them as written, and the writer must store such a file time again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

#include "app/folders.h"
#include "app/terr.h"
#include "container/container_text.h"
#include "container/files_xml_storage.h"
#include "container_fixture.h"
#include "platform/files.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

using namespace std::chrono;

class ContainerFarDates : public test::ContainerFixture {
  protected:
    TErr err;
};

// Local time stamps as the container holds them; the last ones are the years that came out
// as 1707 to 1901 when the times went through the clock's nanoseconds.
const char* const kStamps[] = {
    "1900-01-01T00:00:00", "2262-04-11T23:47:16", "2262-04-12T01:47:17",
    "3000-01-01T00:00:00", "4046-07-15T12:30:59", "9999-12-31T23:59:59",
};

TEST_F(ContainerFarDates, EntriesListStampAndPackAsWritten) {
    std::string doc = "<ueetupdate><files>";
    for (std::size_t i = 0; i < std::size(kStamps); ++i)
        doc += "<file name=\"f" + std::to_string(i) + ".txt\" datetime=\"" + kStamps[i] +
               "\">x</file>";
    doc += "</files></ueetupdate>";
    const std::string package = tmp.dir() + "far.uef";
    test::WriteBytes(package, doc);

    std::map<std::string, std::string> listed;
    TFilesXmlStorage storage(err);
    storage.XMLRootName = kUpdateRootTag;
    ASSERT_TRUE(storage.FilesFromXMLDataEx(
        package, tmp.dir(),
        [&listed](const std::string& file, const std::string&, std::optional<sys_seconds> date) {
            listed[file] = date ? FormatContainerTime(*date) : "-";
            return true;
        }));

    const std::string out = tmp.dir() + "out/";
    std::filesystem::create_directory(out);
    std::vector<std::string> files;
    ASSERT_TRUE(FilesFromXMLFile(err, package, out, &files, 0, 0, kUpdateFilesTag, kUpdateRootTag))
        << err.EStr();
    ASSERT_EQ(files.size(), std::size(kStamps));

    const std::string repacked = tmp.dir() + "again.uef";
    ASSERT_TRUE(FilesToXMLFile(err, repacked, out, 0, 0, kUpdateFilesTag, kUpdateRootTag));
    const std::string again = test::ReadBytes(repacked);

    for (std::size_t i = 0; i < std::size(kStamps); ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        SCOPED_TRACE(kStamps[i]);
        EXPECT_EQ(listed[tmp.dir() + name], kStamps[i]);
        // ext4 holds 1901 to 2446 only: the file must get what the file system makes of the
        // exact time, as a probe stamped directly shows.
        const std::string probe = tmp.dir() + "probe";
        test::WriteBytes(probe, "");
        ASSERT_TRUE(SetFileLastWriteTime(probe, *ParseContainerTime(kStamps[i])));
        const auto held = FileLastWriteTime(probe);
        const auto stamped = FileLastWriteTime(out + name);
        ASSERT_TRUE(held && stamped);
        EXPECT_EQ(*stamped, *held);
        const std::string heldText = FormatContainerTime(*held);
        EXPECT_NE(again.find("datetime=\"" + heldText + "\""), std::string::npos) << heldText;
    }
    EXPECT_EQ(err.AddCounter(), 0);
}

TEST_F(ContainerFarDates, TimeStampsOfEveryYearReadBackExactly) {
    // Prague: one hour ahead of UTC in winter, two in summer, in every one of these years.
    const std::pair<const char*, sys_seconds> cases[] = {
        {"1900-01-01T00:00:00", sys_days{1899y / 12 / 31} + 23h},
        {"3000-01-01T00:00:00", sys_days{2999y / 12 / 31} + 23h},
        {"4046-07-15T12:30:59", sys_days{4046y / 7 / 15} + 10h + 30min + 59s},
        {"9999-12-31T23:59:59", sys_days{9999y / 12 / 31} + 22h + 59min + 59s},
    };
    for (const auto& [text, utc] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseContainerTime(text), utc);
        EXPECT_EQ(FormatContainerTime(utc), text);
    }
}

}  // namespace
}  // namespace tarvik
