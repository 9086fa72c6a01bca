/*
 * Tests NamedMutex and NamedSharedMemory, named markers through which program instances see each
 * other across processes. A name starts with "Local\" or "Global\"; the lock file of a local one
 * goes below XDG_RUNTIME_DIR and that of a global one below /tmp. A marker counts as existing only
 * while a live process holds it, so one left by a dead process is created afresh. The checks of a
 * second process run in forked children, and a global environment removes the lock files that
 * carry this process id once all tests are done.
 */
#include "platform/instance_markers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarvik {
namespace {

// The process id and a counter make each name unique across runs and tests; TearDown finds the
// files again by the "_pid_" part.
std::string UniqueName(const char* prefix, const char* what) {
    static int counter = 0;
    return std::string(prefix) + "TARVIK_TEST_" + what + "_" + std::to_string(::getpid()) + "_" +
           std::to_string(++counter);
}

// The markers keep their lock files on purpose; the tests remove theirs.
class MarkerFiles : public testing::Environment {
  public:
    // Only entries that start with TARVIK_TEST_ and contain this process id are removed; errors go
    // into ec, so a missing folder is simply skipped.
    void TearDown() override {
        const std::string tag = "_" + std::to_string(::getpid()) + "_";
        std::vector<std::filesystem::path> dirs{"/tmp"};
        if (const char* rt = std::getenv("XDG_RUNTIME_DIR")) dirs.emplace_back(rt);
        for (const auto& dir : dirs) {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
                const std::string name = e.path().filename().string();
                if (name.starts_with("TARVIK_TEST_") && name.find(tag) != std::string::npos) {
                    std::filesystem::remove(e.path(), ec);
                }
            }
        }
    }
};

// Registering at static initialization makes gtest call TearDown once after all tests; gtest takes
// ownership of the environment object.
const auto* const kMarkerFiles = testing::AddGlobalTestEnvironment(new MarkerFiles);

// Runs fn in a child process and returns its exit code; the child never unwinds into the test.
int InChild(const std::function<int()>& fn) {
    // The child leaves through _exit, so neither destructors nor gtest's exit handling run there;
    // a child killed by a signal gives -1.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(fn());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The exit codes differ from 0 and 1, so a child that failed some other way is not taken for one
// of these results.
constexpr int kExisted = 10;
constexpr int kNew = 11;
constexpr int kFailed = 12;

// The mutex goes away with the child's _exit, so the next child sees a dead holder and not a live
// one.
int ChildMutex(const std::string& name) {
    NamedMutex m;
    if (!m.Create(name)) return kFailed;
    return m.ExistedBefore() ? kExisted : kNew;
}

TEST(NamedMutex, AnotherLiveProcessSeesItExists) {
    for (const char* prefix : {"Local\\", "Global\\"}) {
        SCOPED_TRACE(prefix);
        const std::string name = UniqueName(prefix, "MUTEX");
        EXPECT_EQ(InChild([&] { return ChildMutex(name); }), kNew);  // a dead holder counts not
        NamedMutex m;
        std::string error;
        ASSERT_TRUE(m.Create(name, &error)) << error;
        EXPECT_FALSE(m.ExistedBefore());
        // While this process holds the mutex, a child finds that it existed before.
        EXPECT_EQ(InChild([&] { return ChildMutex(name); }), kExisted);
        m.Release();
        // After Release, a new child creates the mutex anew.
        EXPECT_EQ(InChild([&] { return ChildMutex(name); }), kNew);
    }
}

TEST(NamedMutex, LocalAndGlobalLiveInTheirFolders) {
    test::TempDir runtime;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    // XDG_RUNTIME_DIR points at a temporary folder, so the local lock path can be checked to start
    // there; the old value is restored at the end.
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    NamedMutex local;
    ASSERT_TRUE(local.Create(UniqueName("Local\\", "L")));
    // rfind with position 0 returns 0 only when the path starts with the given folder.
    EXPECT_EQ(local.LockPath().rfind(runtime.dir(), 0), 0u) << local.LockPath();
    NamedMutex global;
    ASSERT_TRUE(global.Create(UniqueName("Global\\", "G")));
    EXPECT_EQ(global.LockPath().rfind("/tmp/", 0), 0u) << global.LockPath();
    if (old) {
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
}

TEST(NamedSharedMemory, SharedBetweenProcessesAndRemovedByTheLast) {
    const std::string name = UniqueName("Global\\", "SHM");
    NamedSharedMemory shm;
    std::string error;
    ASSERT_TRUE(shm.Create(name, 1024, &error)) << error;
    EXPECT_TRUE(shm.CreatedHere());
    ASSERT_EQ(shm.Size(), 1024u);
    // A newly created block starts zero-filled.
    EXPECT_EQ(shm.Data()[0], '\0');
    std::strcpy(shm.Data(), "FirstRunUser=root\r\n");

    // The child opens the same block, sees the text and writes back.
    const int rc = InChild([&] {
        NamedSharedMemory other;
        if (!other.Create(name, 1024)) return kFailed;
        if (other.CreatedHere()) return kNew;
        if (std::strcmp(other.Data(), "FirstRunUser=root\r\n") != 0) return kFailed;
        other.Data()[100] = 'X';
        other.Release();  // not the last one: the block stays
        return kExisted;
    });
    EXPECT_EQ(rc, kExisted);
    // The child wrote through its own mapping of the same block, and the write shows here.
    EXPECT_EQ(shm.Data()[100], 'X');

    shm.Release();
    NamedSharedMemory again;
    ASSERT_TRUE(again.Create(name, 1024));
    // Once the last holder has released the block it is removed, so creating it again gives a
    // fresh, zeroed block.
    EXPECT_TRUE(again.CreatedHere());
    EXPECT_EQ(again.Data()[0], '\0');
}

TEST(NamedSharedMemory, BlockOfADeadInstanceIsStartedAfresh) {
    const std::string name = UniqueName("Global\\", "SHM");
    const int rc = InChild([&] {
        NamedSharedMemory shm;  // never released: the process dies holding it
        if (!shm.Create(name, 1024) || !shm.CreatedHere()) return kFailed;
        std::strcpy(shm.Data(), "stale");
        ::_exit(kNew);
        return kFailed;
    });
    ASSERT_EQ(rc, kNew);
    NamedSharedMemory shm;
    ASSERT_TRUE(shm.Create(name, 1024));
    EXPECT_TRUE(shm.CreatedHere());
    EXPECT_EQ(shm.Data()[0], '\0');
}

TEST(NamedSharedMemory, TwoHoldersInOneProcess) {
    const std::string name = UniqueName("Local\\", "SHM");
    NamedSharedMemory first, second;
    ASSERT_TRUE(first.Create(name, 64));
    ASSERT_TRUE(second.Create(name, 64));
    EXPECT_TRUE(first.CreatedHere());
    // A second holder in the same process attaches to the existing block rather than creating it.
    EXPECT_FALSE(second.CreatedHere());
    first.Data()[0] = 'A';
    EXPECT_EQ(second.Data()[0], 'A');
    first.Release();
    NamedSharedMemory third;
    ASSERT_TRUE(third.Create(name, 64));
    // The second holder still keeps the block, so after the first releases it a third holder
    // attaches to it and finds the data unchanged.
    EXPECT_FALSE(third.CreatedHere());
    EXPECT_EQ(third.Data()[0], 'A');
}

}  // namespace
}  // namespace tarvik
