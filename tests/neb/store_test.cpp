// The password store: key file and password files, their protection, and
// what the store refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "neb_fixture.h"
#include "neb_store.h"
#include "velor/datafile.h"

namespace {

using namespace neb_test;

const std::string openssl = "/usr/bin/openssl";

std::vector<std::string> names_in(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Store : public installation {
protected:
    static void SetUpTestSuite()
    {
        // One key for the suite: making a 3072-bit key takes a while.
        key_home = std::make_unique<vt::temp_home>(false);
        vt::point_env_at(VELOR_ENV_HOME, key_home->path());
        vt::point_env_at(VELOR_ENV_BIN, key_home->path() + "/bin");
        vt::point_env_at(VELOR_ENV_DATA, key_home->data());
        install_library(built_library(), key_home->path() + "/bin");
        ASSERT_EQ(neb_store_password("A_ORA_DEFAULT", ""), VELOR_ER_NORMAL);
        suite_key = vt::read_file(key_home->data() + "/A_dbinst.kf");
    }
    static void TearDownTestSuite()
    {
        neb_release_crypto();
        key_home.reset();
    }
    void SetUp() override
    {
        installation::SetUp();
        install_library(built_library(), bin());
    }
    void use_suite_key()
    {
        vt::write_file(key_file(), suite_key);
        ::chmod(key_file().c_str(), 0600);
    }
    std::string key_file() const { return data_file("A_dbinst.kf"); }

    static std::unique_ptr<vt::temp_home> key_home;
    static std::string suite_key;
};
std::unique_ptr<vt::temp_home> Store::key_home;
std::string Store::suite_key;

std::string read_back(const char* instance)
{
    char out[VELOR_DB_PASSWORD_LEN + 1];
    std::memset(out, 'x', sizeof out);
    if (neb_read_password(instance, out, sizeof out) != VELOR_ER_NORMAL) return "<failed>";
    return out;
}

TEST_F(Store, FirstStoreMakesAProtectedKeyAndAPasswordFile)
{
    const std::string password = "open sesame 42";
    ASSERT_EQ(neb_store_password("orcl1", password), VELOR_ER_NORMAL);

    const std::string key = vt::read_file(key_file());
    EXPECT_EQ(file_mode(key_file()), 0600u);
    EXPECT_EQ(key.substr(0, 32), "-----BEGIN RSA PRIVATE KEY-----\n");
    EXPECT_TRUE(key.ends_with("\n-----END RSA PRIVATE KEY-----\n"));
    const std::string pk = data_file("orcl1.pk");
    EXPECT_EQ(file_mode(pk), 0600u);
    EXPECT_EQ(vt::read_file(pk).size(), 384u);
    // Nothing left behind under a temporary name.
    EXPECT_EQ(names_in(home.data()), (std::vector<std::string>{"A_dbinst.kf", "orcl1.pk"}));
    EXPECT_EQ(read_back("orcl1"), password);
    for (const std::string& name : names_in(home.data()))
        EXPECT_EQ(vt::read_file(data_file(name)).find("sesame"), std::string::npos) << name;

    if (!vt::file_exists(openssl)) GTEST_SKIP() << "no openssl command";
    const auto env = home.env();
    vt::run_result r = vt::run(openssl, {"pkey", "-in", key_file(), "-noout", "-text"}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Private-Key: (3072 bit"), std::string::npos) << r.out.substr(0, 80);
    EXPECT_NE(r.out.find("publicExponent: 65537"), std::string::npos);
    r = vt::run(openssl,
                {"pkeyutl", "-decrypt", "-inkey", key_file(), "-in", pk, "-pkeyopt", "rsa_padding_mode:oaep",
                 "-pkeyopt", "rsa_oaep_md:sha256", "-pkeyopt", "rsa_mgf1_md:sha256"},
                env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, password);
}

TEST_F(Store, PasswordsComeBackWhole)
{
    use_suite_key();
    const std::string cases[] = {"", "a", std::string(31, 'q'), "  blanks inside and around  ", std::string(32, '#')};
    for (const std::string& password : cases) {
        ASSERT_EQ(neb_store_password("inst", password), VELOR_ER_NORMAL) << password;
        EXPECT_EQ(vt::read_file(data_file("inst.pk")).size(), 384u);
        EXPECT_EQ(read_back("inst"), password);
    }
    // The store's entry point: 32 characters come back unterminated, the
    // rest of the buffer zero.
    char output[40];
    std::memset(output, 'x', sizeof output);
    EXPECT_EQ(morvg_encrypt_string(std::string(32, 'z').c_str(), 32, nullptr, "inst", MORVG_MODE_ENCRYPT), 0);
    EXPECT_EQ(morvg_encrypt_string(nullptr, 32, output, "inst", MORVG_MODE_DECRYPT), 0);
    EXPECT_EQ(std::string(output, 32), std::string(32, 'z'));
    EXPECT_EQ(output[32], 'x');
    EXPECT_EQ(morvg_encrypt_string("short", 32, nullptr, "inst", MORVG_MODE_ENCRYPT), 0);
    EXPECT_EQ(morvg_encrypt_string(nullptr, 32, output, "inst", MORVG_MODE_DECRYPT), 0);
    EXPECT_EQ(std::string(output, 32), std::string("short") + std::string(27, '\0'));
}

// Failures leave the key and every password file as they were.
TEST_F(Store, RefusalsChangeNothing)
{
    use_suite_key();
    ASSERT_EQ(neb_store_password("kept", "old password"), VELOR_ER_NORMAL);
    const std::string kept = vt::read_file(data_file("kept.pk"));
    const auto before = names_in(home.data());

    struct case_ {
        const char* what;
        const char* instance;
        std::string password;
        mode_t key_mode;
        status_code expected;
        const char* message;
    } cases[] = {
        {"password of 33 characters", "kept", std::string(33, 'p'), 0600, MORVG_ER_NEBERR, "longer than 32"},
        {"slash in the name", "a/b", "x", 0600, MORVG_ER_NEBERR, "cannot name a password file"},
        {"name beginning with a dot", ".kept", "x", 0600, MORVG_ER_NEBERR, "cannot name a password file"},
        {"empty name", "", "x", 0600, MORVG_ER_NEBERR, "cannot name a password file"},
        {"name of 16 characters", "abcdefghijklmnop", "x", 0600, MORVG_ER_NEBERR, "cannot name a password file"},
        {"group-readable key", "kept", "new password", 0640, MORVG_ER_NEBERR, "(mode 0600); not used"},
        {"key open to others", "kept", "new password", 0604, MORVG_ER_NEBERR, "(mode 0600); not used"},
    };
    for (const case_& c : cases) {
        ::chmod(key_file().c_str(), c.key_mode);
        status_code st = 0;
        const vt::run_result r = captured([&] {
            st = neb_store_password(c.instance, c.password);
            return st == c.expected ? 0 : 1;
        });
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(r.err.find(c.password.empty() ? "\x01" : c.password), std::string::npos) << c.what;
        EXPECT_EQ(names_in(home.data()), before) << c.what;
        EXPECT_EQ(vt::read_file(data_file("kept.pk")), kept) << c.what;
        EXPECT_EQ(vt::read_file(key_file()), suite_key) << c.what;
    }
    ::chmod(key_file().c_str(), 0600);
    EXPECT_EQ(read_back("kept"), "old password");
}

TEST_F(Store, StoringNeverReplacesTheKey)
{
    use_suite_key();
    ASSERT_EQ(neb_store_password("one", "1"), VELOR_ER_NORMAL);
    ASSERT_EQ(neb_store_password("two", "2"), VELOR_ER_NORMAL);
    EXPECT_EQ(vt::read_file(key_file()), suite_key);

    // Without its key the password files stay unreadable: no new key is made.
    ::unlink(key_file().c_str());
    const vt::run_result r = captured([] { return neb_store_password("three", "3") == MORVG_ER_NEBERR ? 0 : 1; });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("is missing while password files exist"), std::string::npos) << r.err;
    EXPECT_FALSE(vt::file_exists(key_file()));
    EXPECT_FALSE(vt::file_exists(data_file("three.pk")));
}

// Stores that start together on an empty data directory end with one key
// that opens every password file.
TEST_F(Store, ConcurrentFirstStoresShareOneKey)
{
    const char* instances[] = {"first", "second", "third"};
    std::vector<pid_t> children;
    for (const char* instance : instances) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const bool stored = neb_store_password(instance, instance) == VELOR_ER_NORMAL;
            ::_exit(stored ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const char* instance : instances) EXPECT_EQ(read_back(instance), instance);
    EXPECT_EQ(names_in(home.data()), (std::vector<std::string>{"A_dbinst.kf", "first.pk", "second.pk", "third.pk"}));
}

TEST_F(Store, ReadingNeverMakesAKey)
{
    const vt::run_result r = captured([] {
        return neb_read_password("orcl", nullptr, 0) == MORVG_ER_NEBERR && read_back("orcl") == "<failed>" ? 0 : 1;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("A_dbinst.kf"), std::string::npos) << r.err;
    EXPECT_TRUE(names_in(home.data()).empty());
}

TEST_F(Store, ReadingRefusesDamagedFiles)
{
    use_suite_key();
    ASSERT_EQ(neb_store_password("inst", "pw"), VELOR_ER_NORMAL);
    const std::string pk = vt::read_file(data_file("inst.pk"));
    std::string flipped = pk;
    flipped[100] = static_cast<char>(flipped[100] ^ 1);
    struct case_ {
        const char* what;
        std::string pk;
        std::string key;
        const char* message;
    } cases[] = {
        {"no password file", "", suite_key, "inst.pk"},
        {"short password file", pk.substr(0, 64), suite_key, "does not hold 384 bytes"},
        {"long password file", pk + "x", suite_key, "does not hold 384 bytes"},
        {"altered cipher text", flipped, suite_key, "error returned by NEB system"},
        {"key without its begin line", pk, suite_key.substr(32), "holds no RSA private key"},
        {"key of garbage", pk, "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n",
         "error returned by NEB system"},
    };
    for (const case_& c : cases) {
        ::unlink(data_file("inst.pk").c_str());
        if (!c.pk.empty()) vt::write_file(data_file("inst.pk"), c.pk);
        vt::write_file(key_file(), c.key);
        ::chmod(key_file().c_str(), 0600);
        const vt::run_result r = captured([] {
            char out[VELOR_DB_PASSWORD_LEN + 1] = "unchanged";
            const status_code st = neb_read_password("inst", out, sizeof out);
            return st != VELOR_ER_NORMAL && out[0] == '\0' ? 0 : 1;
        });
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    }
}

TEST_F(Store, WithoutTheLibraryNothingIsStored)
{
    fs::remove_all(bin() + "/neb");
    const vt::run_result r = captured([] {
        neb_release_crypto();
        const int first = morvg_encrypt_string("pw", 32, nullptr, "inst", MORVG_MODE_ENCRYPT);
        char out[32];
        std::memset(out, 'x', sizeof out);
        const int second = morvg_encrypt_string(nullptr, 32, out, "inst", MORVG_MODE_DECRYPT);
        return first == 1 && second == 1 && out[0] == '\0' ? 0 : 1;
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("error initializing NEB encryption"), std::string::npos) << r.err;
    EXPECT_TRUE(names_in(home.data()).empty());
}

}  // namespace

namespace {

// A store killed before its rename by an earlier build left its work file
// "k1.pk.XXXXXX", which holds the encrypted password. The next store or
// removal of that instance takes it away; another instance's stays.
TEST_F(Store, WorkFilesOfAKilledStoreGoWithTheNextStoreOrRemoval)
{
    use_suite_key();
    for (const bool by_store : {true, false}) {
        SCOPED_TRACE(by_store ? "store" : "remove");
        ASSERT_EQ(neb_store_password("k1", "first"), VELOR_ER_NORMAL);
        vt::write_file(data_file("k1.pk.Ab3xYz"), std::string(384, 'c'));
        vt::write_file(data_file("k10.pk.Ab3xYz"), std::string(384, 'c'));
        if (by_store) {
            ASSERT_EQ(neb_store_password("k1", "second"), VELOR_ER_NORMAL);
            EXPECT_EQ(read_back("k1"), "second");
        } else {
            ASSERT_EQ(neb_remove_password("k1"), VELOR_ER_NORMAL);
            EXPECT_FALSE(vt::file_exists(data_file("k1.pk")));
        }
        EXPECT_FALSE(vt::file_exists(data_file("k1.pk.Ab3xYz")));
        EXPECT_TRUE(vt::file_exists(data_file("k10.pk.Ab3xYz")));
        ::unlink(data_file("k10.pk.Ab3xYz").c_str());
    }
}

// A kill or a failure at every point of a store's commit leaves the old
// password, or the new one whole when the store said it succeeded; the
// next store of the instance leaves nothing else behind.
TEST_F(Store, AKillOrAFailureAtEveryStepLeavesOnePasswordAndNoCopy)
{
    use_suite_key();
    for (const char* mode : {"kill", "fail"}) {
        for (int n = 1; n <= 8; ++n) {
            SCOPED_TRACE(std::string(mode) + ":" + std::to_string(n));
            ASSERT_EQ(neb_store_password("k1", "old"), VELOR_ER_NORMAL);
            const std::string fault = std::string(mode) + ":" + std::to_string(n);
            const vt::run_result r = captured([&fault] {
                ::setenv("VELOR_COMMIT_FAULT", fault.c_str(), 1);
                return neb_store_password("k1", "new") == VELOR_ER_NORMAL ? 0 : 1;
            });
            const std::string got = read_back("k1");  // undoes a killed store first
            // The commit point is the sixth: a kill after it leaves the store whole.
            const bool committed = r.status == 0 || (std::string(mode) == "kill" && n > 6);
            EXPECT_EQ(got, committed ? "new" : "old") << r.status << r.err;
            EXPECT_EQ(names_in(home.data()), (std::vector<std::string>{"A_dbinst.kf", "k1.pk"}));
            ASSERT_EQ(neb_store_password("k1", "again"), VELOR_ER_NORMAL);
            EXPECT_EQ(read_back("k1"), "again");
            EXPECT_EQ(names_in(home.data()), (std::vector<std::string>{"A_dbinst.kf", "k1.pk"}));
        }
    }
}

}  // namespace
