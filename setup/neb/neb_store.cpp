// Password store: the key file, the per-instance cipher files, and the
// crypto library calls that turn passwords into them and back.
#include "neb_store.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "velor/commit_journal.h"
#include "velor/datafile.h"
#include "velor/env.h"
#include "velor/file_life.h"
#include "velor/io.h"

namespace {

constexpr std::string_view pem_begin = "-----BEGIN RSA PRIVATE KEY-----\n";
constexpr std::string_view pem_end = "-----END RSA PRIVATE KEY-----\n";
// A 3072-bit key takes about 2.5 KiB of PEM; anything far beyond is not a key.
constexpr std::size_t key_file_limit = 16 * 1024;

// Seed material handed to the library's generator; it adds to the
// generator's own entropy and is no secret.
constexpr char seed_sentence[] = "Seed text of the password store, mixed into the random pool ...";
static_assert(sizeof seed_sentence == 64);
unsigned char rnd_seed[64];
const unsigned char seed_copy[80] = "Seed text of the password store, mixed into the random pool ...";

neb_context* held_context = nullptr;

// Bytes wiped when they go out of scope.
class secret_bytes {
public:
    explicit secret_bytes(std::size_t n) : bytes_(n, 0) {}
    ~secret_bytes() { neb_wipe(bytes_.data(), bytes_.size()); }
    secret_bytes(const secret_bytes&) = delete;
    secret_bytes& operator=(const secret_bytes&) = delete;
    unsigned char* data() { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    void resize(std::size_t n)  // wipes what the old storage held
    {
        std::vector<unsigned char> next(n, 0);
        std::copy_n(bytes_.begin(), std::min(n, bytes_.size()), next.begin());
        neb_wipe(bytes_.data(), bytes_.size());
        bytes_.swap(next);
    }

private:
    std::vector<unsigned char> bytes_;
};

using velor_io::unique_fd;

class owned_key {
public:
    owned_key(neb_context* c, neb_pkey* k) : context_(c), key_(k) {}
    ~owned_key() { NEBC_EVP_PKEY_free(context_, key_); }
    owned_key(const owned_key&) = delete;
    owned_key& operator=(const owned_key&) = delete;
    neb_pkey* get() const { return key_; }
    neb_pkey* release()
    {
        neb_pkey* k = key_;
        key_ = nullptr;
        return k;
    }

private:
    neb_context* context_;
    neb_pkey* key_;
};

const char* status_kind(int major)
{
    switch (major) {
    case NEB_WARNING: return "NEB_WARNING";
    case NEB_ERROR: return "NEB_ERROR";
    case NEB_OPENSSL_ERROR: return "NEB_OPENSSL_ERROR";
    case NEB_OS_ERROR: return "NEB_OS_ERROR";
    default: return "UNKNOWN ERROR TYPE";
    }
}

// Prints a status block that holds an error as MORVG_ER_NEBERR; true then.
bool report_status(const neb_status& status)
{
    if (status.majRC == 0) return false;
    char text[512];
    std::snprintf(text, sizeof text, "Status Check (%s): majRC: %d nminRC: %d Error string: %s\n",
                  status_kind(status.majRC), status.majRC, status.minRC, status.description);
    velor_type_error_message(MORVG_ER_NEBERR, text);
    return true;
}

// Reads the whole of fd (at most limit bytes) into out; false with errno
// set, EFBIG for a longer file.
bool read_all(int fd, std::size_t limit, secret_bytes* out)
{
    out->resize(limit + 1);
    const ssize_t got = velor_io::read_exact(fd, out->data(), out->size());
    if (got < 0) return false;
    if (static_cast<std::size_t>(got) > limit) {
        errno = EFBIG;
        return false;
    }
    out->resize(static_cast<std::size_t>(got));
    return true;
}

bool any_password_file()
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(velor_env[VELOR_ENV_DATA].data(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 3 && name.ends_with(NEB_PASSWORD_SUFFIX) && name[0] != '.') return true;
    }
    return false;
}

// Base64 through the library's coder: the sum of what Update and Final
// produced, or -1 after a reported failure. out holds what the coding needs.
int do_b64encode_string(neb_context* context, const unsigned char* in, int inl, unsigned char* out)
{
    neb_encode_ctx* coder = NEBC_EVP_ENCODE_CTX_new(context);
    if (neb_check_status(context) || !coder) return -1;
    int produced = 0, last = 0;
    NEBC_EVP_EncodeInit(context, coder);
    NEBC_EVP_EncodeUpdate(context, coder, out, &produced, in, inl);
    bool failed = neb_check_status(context);
    NEBC_EVP_EncodeFinal(context, coder, out + produced, &last);
    failed = neb_check_status(context) || failed;
    NEBC_EVP_ENCODE_CTX_free(context, coder);
    return failed ? -1 : produced + last;
}

int do_b64decode_string(neb_context* context, const unsigned char* in, int inl, unsigned char* out)
{
    neb_encode_ctx* coder = NEBC_EVP_ENCODE_CTX_new(context);
    if (!coder) return -1;
    int produced = 0, last = 0;
    NEBC_EVP_DecodeInit(context, coder);
    const int r = NEBC_EVP_DecodeUpdate(context, coder, out, &produced, in, inl);
    bool failed = neb_check_status(context) || r < 0;
    if (!failed) failed = NEBC_EVP_DecodeFinal(context, coder, out + produced, &last) < 0;
    failed = neb_check_status(context) || failed;
    NEBC_EVP_ENCODE_CTX_free(context, coder);
    return failed ? -1 : produced + last;
}

// The PEM text of the key: begin line, base64 of the PKCS #1 DER in lines of
// 64 characters, end line. False after a reported failure.
bool write_key(neb_context* context, neb_pkey* key, secret_bytes* text)
{
    neb_rsa* rsa = NEBC_EVP_PKEY_get1_RSA(context, key);
    if (neb_check_status(context) || !rsa) return false;
    const int der_len = NEBC_i2d_RSAPrivateKey(context, rsa, nullptr);
    if (neb_check_status(context) || der_len <= 0) {
        NEBC_RSA_free(context, rsa);
        return false;
    }
    secret_bytes der(static_cast<std::size_t>(der_len));
    unsigned char* cursor = der.data();
    const int written = NEBC_i2d_RSAPrivateKey(context, rsa, &cursor);
    NEBC_RSA_free(context, rsa);
    if (neb_check_status(context) || written != der_len) return false;

    secret_bytes b64(static_cast<std::size_t>(der_len) * 2 + 80);
    const int b64_len = do_b64encode_string(context, der.data(), der_len, b64.data());
    if (b64_len <= 0) return false;
    text->resize(pem_begin.size() + static_cast<std::size_t>(b64_len) + pem_end.size());
    unsigned char* p = text->data();
    p = std::copy(pem_begin.begin(), pem_begin.end(), p);
    p = std::copy_n(b64.data(), b64_len, p);
    std::copy(pem_end.begin(), pem_end.end(), p);
    return true;
}

void seed_generator(neb_context* context, int n)
{
    neb_status status{};
    NEBC_GenerateRandomSeed(context, &status, n, rnd_seed);
    report_status(status);
    NEBC_RAND_seed(context, rnd_seed, n);
}

// Makes a new key and links it into place as path; another process's key
// that got there first is kept. VELOR_ER_NORMAL or the printed failure.
status_code create_key(neb_context* context, const std::string& path)
{
    seed_generator(context, sizeof rnd_seed);
    neb_rsa* rsa = NEBC_RSA_generate_key(context, NEB_KEY_BITS, NEB_KEY_EXPONENT, nullptr, nullptr);
    if (neb_check_status(context) || !rsa) return MORVG_ER_NEBERR;
    owned_key key(context, NEBC_EVP_PKEY_new(context));
    const int set = key.get() ? NEBC_EVP_PKEY_set1_RSA(context, key.get(), rsa) : 0;
    NEBC_RSA_free(context, rsa);
    if (neb_check_status(context) || set != 1) return MORVG_ER_NEBERR;

    secret_bytes text(0);
    if (!write_key(context, key.get(), &text)) return MORVG_ER_NEBERR;
    // The key is written into a file without a name and only linked into
    // place once whole: a process killed at any moment leaves no second copy
    // of the private key behind.
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    unique_fd fd(::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.get() < 0) return velor_report_syserr(VELOR_ER_OPENERR, dir);
    if (!velor_io::write_all(fd.get(), text.data(), text.size()) || ::fsync(fd.get()) != 0)
        return velor_report_syserr(VELOR_ER_WRITEERR, path);
    if (!velor_link_unnamed(fd.get(), path) && errno != EEXIST) return velor_report_syserr(VELOR_ER_RENAMERR, path);
    (void)velor_sync_data_directory();
    return VELOR_ER_NORMAL;
}

// Opens the key file read-only and checks that only this user can reach
// it. Creates the key first when allowed and missing. A descriptor, or -1
// after printing the failure in *st.
int open_key_file(neb_context* context, const std::string& path, bool may_create, status_code* st)
{
    unique_fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd && errno == ENOENT && may_create) {
        // Another store may link its new key into place at any moment: only
        // a key still missing after the look for password files is made.
        if (!any_password_file() && (*st = create_key(context, path)) != VELOR_ER_NORMAL) return -1;
        fd.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd && errno == ENOENT && any_password_file()) {
            *st = velor_report(
                MORVG_ER_NEBERR,
                "key file " + path + " is missing while password files exist; no new key is made for them");
            return -1;
        }
    }
    if (!fd) {
        *st = velor_report_syserr(VELOR_ER_OPENERR, path);
        return -1;
    }
    struct stat sb {};
    if (::fstat(fd.get(), &sb) != 0) {
        *st = velor_report_syserr(VELOR_ER_STATERR, path);
        return -1;
    }
    if (!S_ISREG(sb.st_mode) || sb.st_uid != ::geteuid() || (sb.st_mode & 077) != 0) {
        *st = velor_report(
            MORVG_ER_NEBERR,
            "key file " + path + " is not a plain file of this user closed to group and others (mode 0600); not used");
        return -1;
    }
    return fd.release();
}

// Reads the key of the key file. The key, or null after printing the
// failure in *st.
neb_pkey* initKey(neb_context* context, int fd, const std::string& path, status_code* st)
{
    secret_bytes text(0);
    if (!read_all(fd, key_file_limit, &text)) {
        *st = velor_report_syserr(VELOR_ER_READERR, path);
        return nullptr;
    }
    const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    const std::size_t begin = view.find(pem_begin);
    const std::size_t end = begin == std::string_view::npos ? begin : view.find(pem_end, begin + pem_begin.size());
    if (begin == std::string_view::npos || end == std::string_view::npos) {
        *st = velor_report(MORVG_ER_NEBERR, "key file " + path + " holds no RSA private key");
        return nullptr;
    }
    const std::size_t b64_start = begin + pem_begin.size();
    secret_bytes der(end - b64_start + 3);
    const int der_len =
        do_b64decode_string(context, text.data() + b64_start, static_cast<int>(end - b64_start), der.data());
    if (der_len <= 0) {
        *st = velor_report(MORVG_ER_NEBERR, "key file " + path + " holds no RSA private key");
        return nullptr;
    }
    const unsigned char* cursor = der.data();
    owned_key key(context, NEBC_d2i_PrivateKey(context, NEB_KEY_RSA, nullptr, &cursor, der_len));
    if (neb_check_status(context) || !key.get()) {
        *st = MORVG_ER_NEBERR;
        return nullptr;
    }
    if (NEBC_EVP_PKEY_bits(context, key.get()) < NEB_KEY_BITS) {
        *st = velor_report(MORVG_ER_NEBERR, "key file " + path + " holds a key shorter than 3072 bits; not used");
        return nullptr;
    }
    return key.release();
}

// The instance's key and cipher file paths, the key opened and read.
struct store_files {
    std::string key_path;
    std::string pk_path;
};

store_files paths_of(std::string_view instance)
{
    return {velor_data_path(NEB_KEY_FILE), velor_data_path(std::string(instance) + NEB_PASSWORD_SUFFIX)};
}

neb_pkey* load_key(neb_context* context, const std::string& path, bool may_create, status_code* st)
{
    unique_fd fd(open_key_file(context, path, may_create, st));
    if (fd.get() < 0) return nullptr;
    return initKey(context, fd.get(), path, st);
}

// The work files of the instance's password file that a store of an
// earlier build left when it was killed before its rename: the name, a dot
// and six characters of mkstemp. They hold an encrypted password; nothing
// else may remove them. Called under the store's journal lock.
void remove_dead_work_files(std::string_view instance)
{
    const std::string prefix = std::string(instance) + NEB_PASSWORD_SUFFIX + ".";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(velor_env[VELOR_ENV_DATA].data(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
        const std::string_view tail = std::string_view(name).substr(prefix.size());
        if (!std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
            continue;
        std::error_code kind;
        if (entry.is_regular_file(kind) && !entry.is_symlink(kind)) (void)::unlink(entry.path().c_str());
    }
}

// Common entry checks: a name the store can use as a file name and a
// library to work with.
status_code begin_store(std::string_view instance, neb_context** context)
{
    if (!neb_instance_name_valid(instance))
        return velor_report(MORVG_ER_NEBERR,
                            "instance name \"" + std::string(instance) + "\" cannot name a password file");
    *context = neb_crypto_context();
    if (!*context) {
        return velor_report(MORVG_ER_NEBINIT);
    }
    return VELOR_ER_NORMAL;
}

}  // namespace

void neb_wipe(void* p, std::size_t n)
{
    if (p && n > 0) explicit_bzero(p, n);
}

bool neb_instance_name_valid(std::string_view instance)
{
    return !instance.empty() && instance.size() <= 15 && instance.find('/') == std::string_view::npos &&
           instance.find('\0') == std::string_view::npos && instance[0] != '.';
}

bool neb_check_status(neb_context* context)
{
    neb_status status{};
    NEBC_GetStatus(context, &status);
    return report_status(status);
}

neb_context* initCrypto(const char* directory)
{
    neb_status status{};
    neb_context* context = NEBC_Init(&status, directory);
    if (!context) {
        velor_type_error_message(MORVG_ER_NEBINIT);
        return nullptr;
    }
    if (status.majRC != 0) {
        NEBC_Cleanup(context, &status);
        return nullptr;
    }
    NEBC_SetValue(context, &status, NEB_VALUE_INSTALL_PATH, directory);
    neb_check_status(context);
    NEBC_Attach(context, &status);
    if (status.majRC != 0) {
        std::fprintf(stderr, "NEB_attach() failed: %s\n", status.description);
        NEBC_Cleanup(context, &status);
        velor_type_error_message(MORVG_ER_NEBINIT);
        return nullptr;
    }
    char value[80] = {};
    NEBC_GetValue(context, &status, NEB_VALUE_VERSION, value, sizeof value);
    if (std::strncmp(value, "1.4", 3) != 0) velor_type_error_message(MORVG_ER_NEBINIT);
    neb_check_status(context);
    NEBC_RAND_seed(context, seed_copy, sizeof seed_copy);
    std::memset(value, 0, sizeof value);
    NEBC_GetValue(context, &status, NEB_VALUE_INSTALL_PATH, value, sizeof value);
    if (std::strcmp(value, directory) != 0) velor_type_error_message(MORVG_ER_NEBINIT);
    neb_check_status(context);
    return context;
}

neb_context* neb_crypto_context()
{
    if (!held_context) {
        std::memcpy(rnd_seed, seed_sentence, sizeof rnd_seed);
        held_context = initCrypto(velor_env[VELOR_ENV_BIN].data());
    }
    return held_context;
}

void neb_release_crypto()
{
    if (!held_context) return;
    neb_status status{};
    NEBC_Cleanup(held_context, &status);
    held_context = nullptr;
}

status_code neb_store_password(std::string_view instance, std::string_view password)
{
    const neb_no_core_dumps no_dumps;
    if (password.size() > VELOR_DB_PASSWORD_LEN)
        return velor_report(MORVG_ER_NEBERR, "password longer than 32 characters");
    neb_context* context = nullptr;
    if (status_code st = begin_store(instance, &context); st != VELOR_ER_NORMAL) return st;
    const store_files files = paths_of(instance);

    status_code st = VELOR_ER_NORMAL;
    owned_key key(context, load_key(context, files.key_path, true, &st));
    if (!key.get()) return st;
    const int size = NEBC_EVP_PKEY_size(context, key.get());
    if (size <= 0) return velor_report(MORVG_ER_NEBERR, "key file " + files.key_path + " holds no usable key");

    const int n = static_cast<int>(strnlen(reinterpret_cast<const char*>(rnd_seed), sizeof rnd_seed));
    seed_generator(context, n);
    neb_check_status(context);
    secret_bytes cipher(static_cast<std::size_t>(size));
    const int len =
        NEBC_EVP_PKEY_encrypt(context, cipher.data(), reinterpret_cast<const unsigned char*>(password.data()),
                              static_cast<int>(password.size()), key.get());
    if (neb_check_status(context) || len != size) {
        if (len == size) return MORVG_ER_NEBERR;
        return velor_report(MORVG_ER_NEBERR, "encryption of the password of " + std::string(instance) + " failed");
    }

    // The cipher text replaces the instance's password file whole, or not at
    // all, in one commit of the store's journal.
    velor_commit commit(NEB_JOURNAL_NAME);
    if ((st = commit.begin()) != VELOR_ER_NORMAL) return st;
    remove_dead_work_files(instance);
    unique_fd work(velor_hidden_work_file(files.pk_path));
    if (!work) return velor_report_syserr(VELOR_ER_OPENERR, files.pk_path);
    if (!velor_io::write_all(work.get(), cipher.data(), cipher.size()) || ::fsync(work.get()) != 0)
        return velor_report_syserr(VELOR_ER_WRITEERR, files.pk_path);
    commit.put_unnamed(work.get(), files.pk_path, files.pk_path, VELOR_ER_WRITEERR);
    return commit.run();
}

status_code neb_remove_password(std::string_view instance)
{
    const store_files files = paths_of(instance);
    // Under the store's journal: no store of this instance is in the middle
    // of its commit, and one that was stopped there is undone first.
    velor_commit commit(NEB_JOURNAL_NAME);
    if (const status_code st = commit.begin(); st != VELOR_ER_NORMAL) return st;
    remove_dead_work_files(instance);
    if (::unlink(files.pk_path.c_str()) != 0 && errno != ENOENT)
        return velor_report_syserr(VELOR_ER_WRITEERR, files.pk_path);
    (void)velor_sync_data_directory();
    return VELOR_ER_NORMAL;
}

neb_no_core_dumps::neb_no_core_dumps() : was_(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0))
{
    (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

neb_no_core_dumps::~neb_no_core_dumps()
{
    if (was_ > 0) (void)::prctl(PR_SET_DUMPABLE, was_, 0, 0, 0);
}

status_code neb_read_password(std::string_view instance, char* out, std::size_t out_size)
{
    const neb_no_core_dumps no_dumps;
    if (!out || out_size <= VELOR_DB_PASSWORD_LEN) return velor_report(MORVG_ER_NEBERR, "no room for the password");
    std::memset(out, 0, out_size);
    neb_context* context = nullptr;
    if (status_code st = begin_store(instance, &context); st != VELOR_ER_NORMAL) return st;
    const store_files files = paths_of(instance);
    // A store stopped in the middle of its commit is undone: the password
    // read is the one the last finished store wrote.
    if (const status_code st = velor_commit_recover(NEB_JOURNAL_NAME); st != VELOR_ER_NORMAL) return st;

    status_code st = VELOR_ER_NORMAL;
    owned_key key(context, load_key(context, files.key_path, false, &st));
    if (!key.get()) return st;
    const int size = NEBC_EVP_PKEY_size(context, key.get());
    if (size <= 0) return velor_report(MORVG_ER_NEBERR, "key file " + files.key_path + " holds no usable key");

    unique_fd fd(::open(files.pk_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return velor_report_syserr(VELOR_ER_OPENERR, files.pk_path);
    secret_bytes cipher(0);
    if (!read_all(fd.get(), static_cast<std::size_t>(size), &cipher) || cipher.size() != static_cast<std::size_t>(size))
        return velor_report(MORVG_ER_NEBERR, "password file " + files.pk_path + " does not hold " +
                                                 std::to_string(size) + " bytes of cipher text");

    secret_bytes plain(static_cast<std::size_t>(size));
    const int len = NEBC_EVP_PKEY_decrypt(context, plain.data(), cipher.data(), size, key.get());
    if (neb_check_status(context) || len < 0 || len > static_cast<int>(VELOR_DB_PASSWORD_LEN)) {
        if (len >= 0 && len <= static_cast<int>(VELOR_DB_PASSWORD_LEN)) return MORVG_ER_NEBERR;
        return velor_report(MORVG_ER_NEBERR, "password file " + files.pk_path + " cannot be decrypted with the key");
    }
    velor_copy_text(out, out_size,
                    std::string_view(reinterpret_cast<const char*>(plain.data()), static_cast<std::size_t>(len)));
    return VELOR_ER_NORMAL;
}

int morvg_encrypt_string(const char* text, int /*length*/, char* output, const char* name, int mode)
{
    const std::string_view instance = name ? std::string_view(name, strnlen(name, 256)) : std::string_view();
    if (mode == MORVG_MODE_ENCRYPT) {
        const std::string_view password =
            text ? std::string_view(text, strnlen(text, VELOR_DB_PASSWORD_LEN + 1)) : std::string_view();
        return neb_store_password(instance, password) == VELOR_ER_NORMAL ? 0 : 1;
    }
    char buffer[VELOR_DB_PASSWORD_LEN + 1];
    const status_code st = neb_read_password(instance, buffer, sizeof buffer);
    if (output) std::memcpy(output, buffer, VELOR_DB_PASSWORD_LEN);
    neb_wipe(buffer, sizeof buffer);
    return st == VELOR_ER_NORMAL ? 0 : 1;
}
