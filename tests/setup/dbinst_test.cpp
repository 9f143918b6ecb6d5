// A_config's database instance file and its /DBINST verbs, with the
// passwords in the password store of the built crypto library.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>
#include "setup_fixture.h"
#include "support.h"

namespace {

using setup_test::rows_of;
using setup_test::SetupHome;

// Builds one expected 96-byte record: 6 digits, 15 for the name, 30 for the user, 32 zeros, 4
// digits of frequency, 8 spaces and the newline. The name and user must fit their columns, because
// a longer one would make the unsigned padding count wrap around.
std::string instance_line(int deleted, int type, const std::string& name, const std::string& user, int frequency)
{
    // Each buffer has room for its digits and the terminating null: six digits in head, four in
    // tail.
    char head[7], tail[5];
    std::snprintf(head, sizeof head, "01%02d%02d", deleted, type);
    std::snprintf(tail, sizeof tail, "%04d", frequency);
    return head + name + std::string(15 - name.size(), ' ') + user + std::string(30 - user.size(), ' ') +
           std::string(32, '0') + tail + std::string(8, ' ') + "\n";
}

// A new instance file holds exactly these two rows, type 10 for Oracle and 20 for QSL. The tests
// count on their order: an added instance first appears at row 2.
const std::string templates =
    instance_line(0, 10, "A_ORA_DEFAULT", "default", 60) + instance_line(0, 20, "A_QSL_DEFAULT", "default", 60);

// Runs A_config against a temporary home. The program directory is a member rather than a constant
// so that a test can point later commands somewhere else.
struct Dbinst : SetupHome {
    std::string bin = vt::build_home() + "/bin";

    // The environment is built anew for each command, so a change of bin takes effect from the
    // next run. The input answers whatever the command asks.
    vt::run_result run(const std::vector<std::string>& args, const std::string& input = "")
    {
        std::map<std::string, std::string> env = home.env();
        env["VELOR_BIN"] = bin;
        return vt::run(vt::build_bin("A_config"), args, env, input);
    }
    // The password the system's openssl decrypts from an instance's file.
    std::string decrypted(const std::string& instance)
    {
        // Decrypting with a separate tool proves that the stored file is ordinary RSA with OAEP
        // padding and not just something A_config can read back. The padding and both SHA-256
        // settings must match those used to encrypt, or openssl fails.
        const vt::run_result r =
            vt::run("/usr/bin/openssl",
                    {"pkeyutl", "-decrypt", "-inkey", data("A_dbinst.kf"), "-in", data(instance + ".pk"), "-pkeyopt",
                     "rsa_padding_mode:oaep", "-pkeyopt", "rsa_oaep_md:sha256", "-pkeyopt", "rsa_mgf1_md:sha256"},
                    home.env());
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    // True when text occurs in no file of the data directory.
    bool nowhere_in_data(const std::string& text)
    {
        // Looks at the entries directly in the data directory and does not descend into
        // subdirectories.
        for (const auto& entry : std::filesystem::directory_iterator(home.data()))
            if (vt::read_file(entry.path().string()).find(text) != std::string::npos) return false;
        return true;
    }
    void add_instance(const std::string& name, const char* type = "oracle")
    {
        const vt::run_result r =
            run({"add", "/dbinst", name, std::string("/dbtype=") + type, "/username=scott", "/password=pw_" + name});
        // A failed ASSERT leaves only this helper, so the calling test carries on after the
        // failure is recorded.
        ASSERT_EQ(r.status, 1) << r.err;
    }
};

TEST_F(Dbinst, NewFileHoldsTheTwoTemplates)
{
    fresh();
    EXPECT_EQ(file("A_dbinst.sys"), templates);
    // No template password is set: the templates have no password file.
    EXPECT_FALSE(vt::file_exists(data("A_ORA_DEFAULT.pk")));
    // The key file is absent as well: it appears only once a password has been stored, as the next
    // test shows.
    EXPECT_FALSE(vt::file_exists(data("A_dbinst.kf")));
}

TEST_F(Dbinst, PasswordsLiveOnlyInTheStore)
{
    fresh();
    // The quotes keep the spaces and the letter case of the password together and are not part of
    // what is stored.
    vt::run_result r = run({"add", "/dbinst", "inst1", "/dbtype=oracle", "/username=scott",
                            "/password=\"Tiger Lily 77\"", "/frequency=120"});
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("instance record successfully added"), std::string::npos) << r.err;
    EXPECT_EQ(file("A_dbinst.sys"), templates + instance_line(0, 10, "inst1", "scott", 120));
    // RSA output is as long as the key's modulus, so 384 bytes mean a 3072-bit key.
    EXPECT_EQ(file("inst1.pk").size(), 384u);
    EXPECT_EQ(mode_of(data("inst1.pk")), 0600u);
    EXPECT_EQ(mode_of(data("A_dbinst.kf")), 0600u);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the key file begins as PEM text.
    EXPECT_EQ(file("A_dbinst.kf").rfind("-----BEGIN", 0), 0u);
    EXPECT_EQ(decrypted("inst1"), "Tiger Lily 77");
    // Only a part of the password is searched for, so a copy that was cut short would be found
    // too.
    EXPECT_TRUE(nowhere_in_data("Tiger Lily"));

    // A change without /PASSWORD leaves the stored password alone.
    const std::string stored = file("inst1.pk");
    // OAEP mixes in random bytes, so encrypting the same password again would give a different
    // file. Equal bytes therefore show that the stored password was not written anew.
    r = run({"modify", "/dbinst", "inst1", "/frequency=30"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(file("inst1.pk"), stored);
    EXPECT_EQ(rows_of(file("A_dbinst.sys"), 96).at(2), instance_line(0, 10, "inst1", "scott", 30));

    // /PASSWORD without a value is asked for.
    r = run({"modify", "/dbinst", "inst1", "/password"}, "new secret\n");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("Password:"), std::string::npos);
    // The typed password must not be echoed after the prompt. The newline that ends the input does
    // not become part of the password.
    EXPECT_EQ(r.out.find("new secret"), std::string::npos);
    EXPECT_EQ(decrypted("inst1"), "new secret");
}

// Each command breaks one rule while the rest of it is valid, so the message found belongs to that
// rule.
TEST_F(Dbinst, RefusedAddsWriteNothing)
{
    fresh();
    add_instance("inst1");
    const std::string before = file("A_dbinst.sys");
    struct refused {
        std::vector<std::string> args;
        const char* text;
    };
    const std::vector<std::string> full = {"/dbtype=oracle", "/username=u", "/password=p"};
    // The head is taken by value so that it can be extended and returned without touching the
    // shared tail.
    auto with = [&](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // The limits are tried one step too far: 16 letters for a name of 15, 33 characters for a
    // password of 32, and a frequency of 0 or 10000. The types sybase and corvetta are recognised,
    // but a new file has no template for them, so the add fails on the missing DEFAULT record.
    const refused cases[] = {
        {with({"add", "/dbinst", "\"a/b\""}, full), "Invalid value entered on command line - a/b"},
        {with({"add", "/dbinst", ".hidden"}, full), "Invalid value entered on command line - .hidden"},
        {with({"add", "/dbinst", "abcdefghijklmnop"}, full), "instance name is too long. Limited to 15 bytes"},
        {with({"add", "/dbinst", "inst1"}, full), "db instance record already exists"},
        {{"add", "/dbinst", "s1", "/dbtype=sybase", "/username=u", "/password=p"},
         "non-existent DEFAULT A_SYB_DEFAULT"},
        {{"add", "/dbinst", "c1", "/dbtype=corvetta", "/username=u", "/password=p"},
         "non-existent DEFAULT A_COR_DEFAULT"},
        {{"add", "/dbinst", "n1", "/username=u", "/password=p"}, "Invalid database type"},
        {{"add", "/dbinst", "n1", "/dbtype=oracle", "/password=p"}, "No command value present"},
        {with({"add", "/dbinst", "n1", "/frequency=0"}, full), "Invalid value entered on command line - 0"},
        {with({"add", "/dbinst", "n1", "/frequency=10000"}, full), "Invalid value entered on command line - 10000"},
        {{"add", "/dbinst", "n1", "/dbtype=oracle", "/username=u", "/password=\"" + std::string(33, 'p') + "\""},
         "password is too long. Limited to 32 bytes"},
    };
    for (const refused& c : cases) {
        const vt::run_result r = run(c.args);
        EXPECT_NE(r.status, 1) << c.args[2];
        EXPECT_NE(r.err.find(c.text), std::string::npos) << c.args[2] << "\n" << r.err;
    }
    // Comparing once after the loop is enough, since a write by any of the commands would still
    // show in the file.
    EXPECT_EQ(file("A_dbinst.sys"), before);
    EXPECT_FALSE(vt::file_exists(data("n1.pk")));
}

// A template may have its user name changed, but it can neither change its type nor be removed,
// whether it is named directly or reached by a wildcard.
TEST_F(Dbinst, TemplatesKeepTheirTypeAndStay)
{
    fresh();
    add_instance("ora1");
    add_instance("qsl1", "qsl");
    vt::run_result r = run({"modify", "/dbinst", "A_ORA_DEFAULT", "/dbtype=qsl"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("The dbtype field can not be modified in the DEFAULT record"), std::string::npos) << r.err;
    r = run({"modify", "/dbinst", "A_ORA_DEFAULT", "/username=dba"});
    EXPECT_EQ(r.status, 1) << r.err;
    // A wildcard changes the type of the instances it reaches, not of a template.
    r = run({"modify", "/dbinst", "*", "/dbtype=qsl", "/noconfirm"});
    // The count of 4 includes the two templates, although their type stays as it was; row 0 below
    // still has type 10 while ora1 has gone from 10 to 20.
    EXPECT_NE(r.err.find("4 dbinst records successfully modified"), std::string::npos) << r.err;
    std::vector<std::string> rows = rows_of(file("A_dbinst.sys"), 96);
    EXPECT_EQ(rows.at(0), instance_line(0, 10, "A_ORA_DEFAULT", "dba", 60));
    EXPECT_EQ(rows.at(2), instance_line(0, 20, "ora1", "scott", 60));

    r = run({"remove", "/dbinst", "A_QSL_DEFAULT"});
    EXPECT_NE(r.err.find("The DEFAULT A_QSL_DEFAULT record may not be removed"), std::string::npos) << r.err;
    // Answering q at the confirmation ends the command with status 0 and leaves every record in
    // place.
    r = run({"remove", "/dbinst", "*"}, "q\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("No dbinst records removed"), std::string::npos) << r.err;
    // The wildcard passes over the templates, so only ora1 and qsl1 are counted.
    r = run({"remove", "/dbinst", "*", "/noconfirm"});
    EXPECT_NE(r.err.find("2 dbinst records removed"), std::string::npos) << r.err;
    rows = rows_of(file("A_dbinst.sys"), 96);
    // Removal keeps the row and sets its deleted field, the two digits at offset 2, from 00 to 01.
    // The file therefore still has four rows.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].substr(2, 2), "00");
    EXPECT_EQ(rows[1].substr(2, 2), "00");
    EXPECT_EQ(rows[2].substr(2, 2), "01");
    EXPECT_EQ(rows[3].substr(2, 2), "01");
    r = run({"remove", "/dbinst", "gone"});
    EXPECT_NE(r.err.find("No record matched dbinst specified"), std::string::npos);
}

TEST_F(Dbinst, ReportTable)
{
    fresh();
    add_instance("inst1", "qsl");
    const vt::run_result r = run({"report", "/dbinst"});
    EXPECT_EQ(r.status, 1) << r.err;
    // Lays four texts over a line of 79 spaces at columns 0, 11, 28 and 60. Each replacement has
    // the length of what it replaces, so the line keeps its width and its trailing spaces, which
    // the exact comparison needs.
    auto line = [](const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
        std::string l(79, ' ');
        l.replace(0, a.size(), a);
        l.replace(11, b.size(), b);
        l.replace(28, c.size(), c);
        l.replace(60, d.size(), d);
        return l + "\n";
    };
    EXPECT_EQ(r.out, "\n" + line("DB Type", "Instance", "Username", "Frequency (sec)") + std::string(79, '-') + "\n" +
                         line("ORACLE", "A_ORA_DEFAULT", "default", "60") +
                         line("QSL", "A_QSL_DEFAULT", "default", "60") + line("QSL", "inst1", "scott", "60"));
}

// Without the crypto library nothing is stored, and so nothing is written.
TEST_F(Dbinst, FailedStoreLeavesEverythingAsItWas)
{
    fresh();
    // This add runs while the library can still be found, so that the failing modify below has a
    // stored password and a record to leave untouched.
    add_instance("inst1");
    const std::string file_before = file("A_dbinst.sys");
    const std::string password_before = file("inst1.pk");
    bin = home.file("bin");
    vt::run_result r = run({"add", "/dbinst", "inst2", "/dbtype=oracle", "/username=u", "/password=p"});
    // Status 1 is success and 0 is what a quit gives, so at least 2 means a real failure.
    EXPECT_GE(r.status, 2) << r.err;
    // The frequency is changed in the same command, so a record written in spite of the failed
    // password store would show in the file.
    r = run({"modify", "/dbinst", "inst1", "/password=other", "/frequency=99"});
    EXPECT_GE(r.status, 2) << r.err;
    EXPECT_EQ(file("A_dbinst.sys"), file_before);
    EXPECT_EQ(file("inst1.pk"), password_before);
    EXPECT_FALSE(vt::file_exists(data("inst2.pk")));
}

// There is no call to fresh here, because creating the instance file is the very step that reads
// the setting.
TEST_F(Dbinst, TemplatePasswordComesFromAPrivateSettingFile)
{
    const std::string setting = home.file("etc/A_dbinst.tpw");
    vt::write_file(setting, "template pw\n");
    // With mode 0644 the group and others can read the setting; the command must then refuse and
    // create no instance file.
    ASSERT_EQ(::chmod(setting.c_str(), 0644), 0);
    vt::run_result r = run({"ident"}, setup_test::create_all);
    EXPECT_NE(r.status, 1);
    EXPECT_NE(r.err.find("readable by no one else"), std::string::npos) << r.err;
    EXPECT_FALSE(vt::file_exists(data("A_dbinst.sys")));

    ASSERT_EQ(::chmod(setting.c_str(), 0600), 0);
    r = run({"ident"}, "y\n");
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(file("A_dbinst.sys"), templates);
    // The one line of the setting serves both templates, and its newline is not part of the
    // password.
    EXPECT_EQ(decrypted("A_ORA_DEFAULT"), "template pw");
    EXPECT_EQ(decrypted("A_QSL_DEFAULT"), "template pw");
}

// The refusals of the template password setting, byte for byte, whether the
// message bundle is installed or not: the plain line on standard error, and
// the missing bundle told once on standard output (by the offer before).
TEST(DbinstTemplateRefusal, LinesAreTheSameWithAndWithoutTheBundle)
{
    // The expected message is put together as before, the path of the setting, then after, because
    // the path differs with each temporary home.
    struct refusal {
        const char* why;
        std::string content;
        mode_t mode;
        const char* before;  // the setting's path
        const char* after;
    };
    // The first setting has a good password but a group-readable mode; the second has a private
    // mode but 33 characters, one over the limit. Each is refused for one reason only.
    const refusal refusals[] = {
        {"readable by its group", "template pw\n", 0640, "", " must belong to you and be readable by no one else"},
        {"first line too long", std::string(33, 'p') + "\n", 0600, "the template password of ",
         " is longer than 32 characters"},
    };
    const std::string notice = "INFO: unable to load resource bundle\n";
    for (const bool bundle : {true, false}) {
        for (const refusal& c : refusals) {
            SCOPED_TRACE(std::string(c.why) + (bundle ? ", with the bundle" : ", without the bundle"));
            // A new home for each combination keeps files made by one run from changing what the
            // next is offered.
            vt::temp_home home(bundle);
            const std::string setting = home.file("etc/A_dbinst.tpw");
            vt::write_file(setting, c.content);
            ASSERT_EQ(::chmod(setting.c_str(), c.mode), 0);
            std::map<std::string, std::string> env = home.env();
            env["VELOR_BIN"] = vt::build_home() + "/bin";
            const vt::run_result r = vt::run(vt::build_bin("A_config"), {"ident"}, env, setup_test::create_all);
            EXPECT_NE(r.status, 1);
            const std::string line = "%SETUP-E-TPWFILE, " + std::string(c.before) + setting + c.after + "\n";
            // A newline is put in front of both texts so that the message matches only as a whole
            // line, even when it is the first one on standard error.
            EXPECT_NE(("\n" + r.err).find("\n" + line), std::string::npos) << r.err;
            std::size_t told = 0;
            // Counts every occurrence of the notice, since finding it once would not show that it
            // was told only once.
            for (std::size_t at = r.out.find(notice); at != std::string::npos; at = r.out.find(notice, at + 1)) ++told;
            EXPECT_EQ(told, bundle ? 0u : 1u) << r.out;
            EXPECT_FALSE(vt::file_exists(home.data() + "/A_dbinst.sys"));
        }
    }
}

}  // namespace
