// The crypto library loader: trust checks, resolution of the 139 entries,
// its statuses, and the forwarders without a library.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>
#include <type_traits>
#include <unistd.h>

#include "neb_fixture.h"
#include "neb_loader.h"

namespace {

using namespace neb_test;

class Loader : public installation {};

std::string description(const neb_status& st) { return st.description; }

TEST_F(Loader, LoadsTheInstalledLibraryAndStartsIt)
{
    install_library(built_library(), bin());
    neb_status st{};
    neb_context* ctx = NEBC_Init(&st, bin().c_str());
    ASSERT_NE(ctx, nullptr) << description(st);
    EXPECT_EQ(st.majRC, 0);
    EXPECT_EQ(st.minRC, 0);
    EXPECT_EQ(description(st), "OK");
    for (const neb_entry_slot& slot : ctx->table) EXPECT_NE(slot.address, nullptr) << slot.name;
    EXPECT_STREQ(ctx->table[0].name, "FOLAM_GetStatus");
    EXPECT_STREQ(ctx->table[NEB_ENTRY_COUNT - 1].name, "FOLAM_EVP_DecodeBlock");

    char value[80] = {};
    EXPECT_EQ(NEBC_GetValue(ctx, &st, NEB_VALUE_VERSION, value, sizeof value), 0);
    EXPECT_EQ(std::string(value).substr(0, 3), "1.4");
    EXPECT_EQ(NEBC_SetValue(ctx, &st, NEB_VALUE_INSTALL_PATH, "/some/where"), 0);
    EXPECT_EQ(NEBC_GetValue(ctx, &st, NEB_VALUE_INSTALL_PATH, value, sizeof value), 0);
    EXPECT_STREQ(value, "/some/where");

    // A forwarder passes its arguments on unchanged.
    const unsigned char in[] = "any carnal pleas";
    unsigned char out[64] = {};
    EXPECT_EQ(NEBC_EVP_EncodeBlock(ctx, out, in, 16), 24);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "YW55IGNhcm5hbCBwbGVhcw==");

    EXPECT_EQ(NEBC_Cleanup(ctx, &st), 1);
    EXPECT_EQ(description(st), "OK");
}

TEST_F(Loader, RefusesALibraryThatLacksAnEntry)
{
    install_library(library_without_an_entry(), bin());
    neb_status st{};
    EXPECT_EQ(NEBC_Init(&st, bin().c_str()), nullptr);
    EXPECT_EQ(st.majRC, 2);
    EXPECT_EQ(st.minRC, 5);
    EXPECT_EQ(description(st), "Failure in loading functions");
}

TEST_F(Loader, WithoutALibraryReportsTheSystemError)
{
    neb_status st{};
    EXPECT_EQ(NEBC_Init(&st, bin().c_str()), nullptr);
    EXPECT_EQ(st.majRC, 4);
    EXPECT_EQ(st.minRC, ENOENT);
    EXPECT_NE(description(st).find("libneblib.so"), std::string::npos) << description(st);
}

// The library search path is never searched, nor its parents.
TEST_F(Loader, IgnoresTheLibrarySearchPath)
{
    const std::string elsewhere = home.file("elsewhere/lib");
    install_library(built_library(), elsewhere);
    install_library(built_library(), home.file("elsewhere"));
    const char* old = std::getenv("LD_LIBRARY_PATH");
    const std::string saved = old ? old : "";
    ::setenv("LD_LIBRARY_PATH", (elsewhere + "::.").c_str(), 1);
    neb_status st{};
    neb_context* ctx = NEBC_Init(&st, bin().c_str());
    if (old)
        ::setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    else
        ::unsetenv("LD_LIBRARY_PATH");
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(st.majRC, 4);
    EXPECT_EQ(st.minRC, ENOENT);
}

// Where others could have placed or replaced the file, it is not loaded.
TEST_F(Loader, RefusesALibraryOthersCouldHaveWritten)
{
    struct case_ {
        const char* what;
        std::string path;
        mode_t mode;
    } cases[] = {
        {"group-writable bin", bin(), 0775},
        {"world-writable bin", bin(), 0777},
        {"group-writable neb directory", bin() + "/neb", 0775},
        {"world-writable library", bin() + "/neb/neblib/libneblib.so", 0757},
        {"group-writable home", home.path(), 0770},
    };
    for (const case_& c : cases) {
        install_library(built_library(), bin());
        const mode_t before = file_mode(c.path);
        ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
        neb_status st{};
        EXPECT_EQ(NEBC_Init(&st, bin().c_str()), nullptr) << c.what;
        EXPECT_EQ(st.majRC, 4) << c.what;
        EXPECT_EQ(st.minRC, EACCES) << c.what;
        EXPECT_NE(description(st).find("writable by group or others"), std::string::npos) << description(st);
        ::chmod(c.path.c_str(), before);
    }
    // A sticky directory of root's above the installation (as /tmp) is fine.
    neb_status st{};
    neb_context* ctx = NEBC_Init(&st, bin().c_str());
    EXPECT_NE(ctx, nullptr) << description(st);
    NEBC_Cleanup(ctx, &st);
}

TEST_F(Loader, RefusesALibraryOfAnotherOwner)
{
    install_library(built_library(), bin());
    const std::string lib = bin() + "/neb/neblib/libneblib.so";
    if (::geteuid() != 0 || ::chown(lib.c_str(), 4321, 4321) != 0) GTEST_SKIP() << "needs to give a file away";
    neb_status st{};
    EXPECT_EQ(NEBC_Init(&st, bin().c_str()), nullptr);
    EXPECT_EQ(st.majRC, 4);
    EXPECT_NE(description(st).find("owned by neither root nor the installation's owner"), std::string::npos)
        << description(st);

    // The installation's owner is the owner of its home.
    ASSERT_EQ(::chown(home.path().c_str(), 4321, 4321), 0);
    neb_context* ctx = NEBC_Init(&st, bin().c_str());
    EXPECT_NE(ctx, nullptr) << description(st);
    NEBC_Cleanup(ctx, &st);
}

// A link into a place others may write is judged by where it leads.
TEST_F(Loader, JudgesASymbolicLinkByItsTarget)
{
    const std::string open_dir = home.file("open");
    install_library(built_library(), open_dir);
    ASSERT_EQ(::chmod(open_dir.c_str(), 0777), 0);
    fs::create_directories(bin() + "/neb");
    fs::create_directory_symlink(open_dir + "/neb/neblib", bin() + "/neb/neblib");
    neb_status st{};
    EXPECT_EQ(NEBC_Init(&st, bin().c_str()), nullptr);
    EXPECT_EQ(st.majRC, 4);
    EXPECT_NE(description(st).find(open_dir + ": writable"), std::string::npos) << description(st);
}

TEST(LoaderParameters, LengthsOfTheDirectory)
{
    neb_status st{};
    EXPECT_EQ(NEBC_Init(nullptr, "/x"), nullptr);

    // 256 characters or more: a parameter error.
    EXPECT_EQ(NEBC_Init(&st, ("/" + std::string(255, 'd')).c_str()), nullptr);
    EXPECT_EQ(st.majRC, 2);
    EXPECT_EQ(st.minRC, 9);
    EXPECT_EQ(description(st), "Parameter is too large");
    EXPECT_EQ(st.mode, -1);

    // With the library's file the path must stay within 255 characters: a
    // directory of 232 is passed over, one of 231 is tried.
    st = {};
    EXPECT_EQ(NEBC_Init(&st, ("/" + std::string(231, 'd')).c_str()), nullptr);
    EXPECT_EQ(st.majRC, 0);
    EXPECT_EQ(description(st), "OK");
    EXPECT_EQ(NEBC_Init(&st, ("/" + std::string(230, 'd')).c_str()), nullptr);
    EXPECT_EQ(st.majRC, 4);
    EXPECT_EQ(st.minRC, ENOENT);
}

TEST(LoaderParameters, CleanupWithoutAContext)
{
    neb_status st{};
    EXPECT_EQ(NEBC_Cleanup(nullptr, nullptr), -2);
    EXPECT_EQ(NEBC_Cleanup(nullptr, &st), 2);
    EXPECT_EQ(st.majRC, 2);
    EXPECT_EQ(st.minRC, 10);
    EXPECT_EQ(description(st), "NEB has not been initialized");
    EXPECT_EQ(st.mode, -1);
}

// Without a context each forwarder gives its failure value: null for a
// pointer, -2 for an integer, nothing for void.
template <typename R, typename... A>
void expect_failure_value(R (*forwarder)(neb_context*, A...), const char* name)
{
    if constexpr (std::is_void_v<R>) {
        forwarder(nullptr, A{}...);
    } else if constexpr (std::is_pointer_v<R>) {
        EXPECT_EQ(forwarder(nullptr, A{}...), nullptr) << name;
    } else {
        EXPECT_EQ(forwarder(nullptr, A{}...), static_cast<R>(-2)) << name;
    }
}

TEST(LoaderParameters, ForwardersWithoutAContext)
{
#define NEB_ENTRY(name, ret, fail, params, args) expect_failure_value(&NEBC_##name, #name);
#include "neb_entries.def"
#undef NEB_ENTRY
}

// The library exports the 139 entries and nothing else.
TEST(LoaderParameters, LibraryExportsExactlyTheEntries)
{
    if (!vt::file_exists("/usr/bin/nm")) GTEST_SKIP() << "no nm";
    const vt::run_result r =
        vt::run("/usr/bin/nm", {"-D", "--defined-only", built_library()}, {{"PATH", "/usr/bin:/bin"}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> exported;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t blank = line.rfind(' ');
        exported.insert(line.substr(blank + 1));
    }
    std::set<std::string> listed;
#define NEB_ENTRY(name, ret, fail, params, args) listed.insert("FOLAM_" #name);
#include "neb_entries.def"
#undef NEB_ENTRY
    EXPECT_EQ(listed.size(), 139u);
    EXPECT_EQ(exported, listed);
}

TEST_F(Loader, LibraryRefusesAProgramOfAnotherBuild)
{
    install_library(built_library(), bin());
    neb_status st{};
    neb_context* ctx = NEBC_Init(&st, bin().c_str());
    ASSERT_NE(ctx, nullptr);
    const std::string other(512, 'a');
    EXPECT_EQ(NEBC_lib_init(ctx, &st, bin().c_str(), other.c_str(), other.c_str()), nullptr);
    EXPECT_EQ(st.majRC, 2);
    EXPECT_NE(description(st).find("digest"), std::string::npos);
    NEBC_Cleanup(ctx, &st);
}

}  // namespace

namespace {

TEST(LoaderPlatform, MutexesAndIds)
{
    pthread_mutex_t m;
    ASSERT_EQ(NEBC_CreateMutex(&m), 0);
    EXPECT_EQ(NEBC_LockMutex(&m), 0);
    EXPECT_EQ(NEBC_UnlockMutex(&m), 0);
    EXPECT_EQ(NEBC_DestroyMutex(&m), 0);
    EXPECT_EQ(NEBC_GetProcessId(), ::getpid());
    EXPECT_TRUE(pthread_equal(NEBC_GetThreadId(), pthread_self()));

    char text[8];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(NEBC_LoadLibrary("/no/such/library.so"), nullptr);
    NEBC_GetLibraryError(text, sizeof text);
    EXPECT_EQ(std::strlen(text), sizeof text - 1);  // cut to the buffer, terminated
}

}  // namespace
