/*
 * Tests DynLib::LoadFirst, which tries a list of library names first in a given libdir and then
 * through the system loader. A non-empty override path replaces the list. Each test loads zlib, or
 * a copy of the zlib file this binary is linked with, then calls its crc32 through Function and
 * compares the result with Crc32. When loading fails, the error string must name each path that
 * was tried.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "platform/crc32.h"
#include "support/test_support.h"

namespace tarvik {
namespace {

using test::TempDir;

// The file of the zlib this test is linked with.
std::string ZlibFile() {
    // dladdr on the address of zlib's crc32 returns the file of the shared object that holds it.
    // It gives an empty string if that lookup fails.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&crc32), &info) || !info.dli_fname) return {};
    return info.dli_fname;
}

using Crc32Fn = unsigned long (*)(unsigned long, const unsigned char*, unsigned);

unsigned long CrcThrough(const DynLib& lib, const char* text) {
    // If the symbol is missing this returns 0, and 0 never matches the expected checksums.
    // Starting from 0 makes zlib compute a fresh CRC.
    auto fn = lib.Function<Crc32Fn>("crc32");
    if (!fn) return 0;
    return fn(0, reinterpret_cast<const unsigned char*>(text),
              static_cast<unsigned>(std::char_traits<char>::length(text)));
}

TEST(DynLib, SystemLoaderFindsABareName) {
    TempDir libdir;
    std::string error;
    // The libdir is empty, so the bare name goes to the system loader, and Path stays the bare
    // name because no folder was used.
    const DynLib lib = DynLib::LoadFirst({"libz.so.1"}, libdir.dir(), "", &error);
    ASSERT_TRUE(lib.IsLoaded()) << error;
    EXPECT_EQ(lib.Name(), "libz.so.1");
    EXPECT_EQ(lib.Path(), "libz.so.1");
    EXPECT_EQ(CrcThrough(lib, "123456789"), Crc32("123456789"));
    EXPECT_EQ(lib.Symbol("no_such_entry_point"), nullptr);
}

TEST(DynLib, NextNameIsTriedWhenOneIsMissing) {
    TempDir libdir;
    std::string error;
    // The missing first name must not stop the search. Name reports the entry that actually
    // loaded.
    const DynLib lib =
        DynLib::LoadFirst({"libtarvik-missing.so.9", "libz.so.1"}, libdir.dir(), "", &error);
    ASSERT_TRUE(lib.IsLoaded()) << error;
    EXPECT_EQ(lib.Name(), "libz.so.1");
}

TEST(DynLib, MissingLibraryReportsEveryAttempt) {
    TempDir libdir;
    std::string error;
    const DynLib lib = DynLib::LoadFirst({"libtarvik-missing.so.9"}, libdir.dir(), "", &error);
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_EQ(lib.Symbol("crc32"), nullptr);
    // The error lists the libdir attempt and then the bare-name attempt, with "; " between the
    // attempts.
    EXPECT_NE(error.find(libdir.dir() + "libtarvik-missing.so.9"), std::string::npos) << error;
    EXPECT_NE(error.find("; libtarvik-missing.so.9"), std::string::npos) << error;
}

TEST(DynLib, LibdirComesBeforeTheSystem) {
    const std::string zlib = ZlibFile();
    ASSERT_FALSE(zlib.empty());
    TempDir libdir;
    // With a copy in libdir, that copy wins over the system library, which shows in Path.
    std::filesystem::copy_file(zlib, libdir.path() / "libz.so.1");
    const DynLib lib = DynLib::LoadFirst({"libz.so.1"}, libdir.dir(), "");
    ASSERT_TRUE(lib.IsLoaded());
    EXPECT_EQ(lib.Path(), libdir.dir() + "libz.so.1");
    EXPECT_EQ(lib.Name(), "libz.so.1");
}

TEST(DynLib, OverrideReplacesTheList) {
    const std::string zlib = ZlibFile();
    ASSERT_FALSE(zlib.empty());
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "other");
    std::filesystem::copy_file(zlib, dir.path() / "other" / "libmyz.so");

    const std::string withFolder = dir.dir() + "other/libmyz.so";
    // The listed name does not exist, yet the override path loads, so the list is not consulted.
    DynLib lib = DynLib::LoadFirst({"libtarvik-missing.so"}, dir.dir() + "lib/", withFolder);
    ASSERT_TRUE(lib.IsLoaded());
    EXPECT_EQ(lib.Path(), withFolder);
    EXPECT_EQ(CrcThrough(lib, "a"), 0xE8B7BE43u);

    // A missing override makes the library missing even though the list would load.
    std::string error;
    // Assigning over a loaded DynLib replaces it with the failed result.
    lib =
        DynLib::LoadFirst({"libz.so.1"}, dir.dir() + "lib/", dir.dir() + "none/libz.so.1", &error);
    EXPECT_FALSE(lib.IsLoaded());
    EXPECT_NE(error.find("none/libz.so.1"), std::string::npos) << error;
}

}  // namespace
}  // namespace tarvik
