// The crypto library's own entries: start and stop, status, values, attach,
// self test and seed generation.
#include "neblib_state.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/random.h>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "neb_digests.h"
#include "velor/vocabulary.h"

namespace {

// The version text the loader's users check: it begins with "1.4".
constexpr const char library_version[] = "1.4.0";
// These codes go into minRC. Under major 2 they are the library's own, but the self test puts 13
// under major 3, where minRC otherwise holds an OpenSSL reason code. pkey_crypt passes the same 9
// as a literal.
constexpr int minor_no_library = 1;
constexpr int minor_bad_parameter = 9;
constexpr int minor_digest = 11;
constexpr int minor_value_id = 12;
constexpr int minor_self_test = 13;

// Null equals nothing, not even another null, so an omitted digest fails the check in lib_init.
bool same_text(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

}  // namespace

namespace neblib {

void set_status(neb_status* status, int major, int minor, std::string_view text)
{
    // A null status is allowed and ignored. The mode field is left as it was, because it is not
    // part of the outcome.
    if (!status) return;
    status->majRC = major;
    status->minRC = minor;
    velor_copy_text(status->description, text);
}

void note_error(neb_lib* lib, int minor, std::string_view text)
{
    if (lib) set_status(&lib->last, NEB_ERROR, minor, text);
}

void note_crypto_error(neb_lib* lib, const char* operation)
{
    if (!lib) return;
    // The newest entry describes this failure. The whole queue of the thread is then emptied, so
    // that leftovers cannot be reported for a later call that fails without queueing anything.
    const unsigned long e = ERR_peek_last_error();
    char reason[200] = "no reason given";
    if (e != 0) ERR_error_string_n(e, reason, sizeof reason);
    ERR_clear_error();
    set_status(&lib->last, NEB_OPENSSL_ERROR, static_cast<int>(ERR_GET_REASON(e)),
               std::string(operation) + ": " + reason);
}

int checked(neb_lib* lib, int r, const char* operation)
{
    // Zero counts as failure here. Entries for which 0 is a proper answer, such as a signature
    // that does not match or an empty plaintext, test for r < 0 themselves instead.
    if (r <= 0) note_crypto_error(lib, operation);
    return r;
}

}  // namespace neblib

using neblib::set_status;

extern "C" int FOLAM_GetStatus(neb_lib* lib, neb_status* status)
{
    if (!status) return -1;
    if (!lib) {
        set_status(status, NEB_ERROR, minor_no_library, "library not initialised");
        return status->majRC;
    }
    // The caller's mode survives the copy of the stored status.
    const std::int32_t mode = status->mode;
    *status = lib->last;
    status->mode = mode;
    // Reading consumes the stored status: a second call without a new failure in between returns
    // 0.
    lib->last = {};
    return status->majRC;
}

extern "C" neb_lib* FOLAM_lib_init(neb_lib*, neb_status* status, const char* directory, const char* lib_digest,
                                   const char* crypto_digest)
{
    if (!status) return nullptr;
    set_status(status, NEB_NO_ERROR, 0, "OK");
    // At most 255 characters pass, the same limit SetValue applies. A null directory gets the same
    // message as one that is too long.
    if (!directory || std::strlen(directory) >= NEB_DESCRIPTION_MAX) {
        set_status(status, NEB_ERROR, minor_bad_parameter, "Parameter is too large");
        return nullptr;
    }
    // The digests name the build of this library and of the crypto module it
    // was built on; a program built for another one must not use it.
    if (!same_text(lib_digest, neb_lib_digest)) {
        set_status(status, NEB_ERROR, minor_digest, "library digest does not match this library");
        return nullptr;
    }
    // The top four bits of the version number are the major version: 0x30000020 >> 28 is 3. Any
    // release of the same major version is therefore accepted at run time.
    if (!same_text(crypto_digest, neb_crypto_digest) || (OpenSSL_version_num() >> 28) != OPENSSL_VERSION_MAJOR) {
        set_status(status, NEB_ERROR, minor_digest, "crypto module digest does not match this library");
        return nullptr;
    }
    // The unique_ptr frees the context if copying the path throws. After release the caller owns
    // it and gives it back through lib_cleanup.
    auto lib = std::make_unique<neb_lib>();
    lib->install_path = directory;
    return lib.release();
}

extern "C" int FOLAM_lib_cleanup(neb_lib* lib, neb_status* status)
{
    set_status(status, NEB_NO_ERROR, 0, "OK");
    // The context is deleted when this goes out of scope, so the pointer is dead once the call
    // returns. Null is harmless.
    std::unique_ptr<neb_lib> owned(lib);
    return 0;
}

extern "C" int FOLAM_SetValue(neb_lib* lib, neb_status* status, int id, const char* value)
{
    set_status(status, NEB_NO_ERROR, 0, "OK");
    if (!lib || id != NEB_VALUE_INSTALL_PATH || !value || std::strlen(value) >= NEB_DESCRIPTION_MAX) {
        set_status(status, NEB_ERROR, minor_value_id, "value cannot be set");
        // The failure is also kept in the context, so a later GetStatus reports it. A success
        // leaves an earlier stored failure in place.
        if (lib) lib->last = *status;
        return -1;
    }
    lib->install_path = value;
    return 0;
}

extern "C" int FOLAM_GetValue(neb_lib* lib, neb_status* status, int id, char* buffer, int size)
{
    set_status(status, NEB_NO_ERROR, 0, "OK");
    std::string_view value;
    if (lib && id == NEB_VALUE_INSTALL_PATH)
        value = lib->install_path;
    else if (id == NEB_VALUE_VERSION)
        value = library_version;
    // The version needs a context too, although it is a constant. An empty install path counts as
    // no value.
    if (!lib || value.empty() || !buffer || size <= 0) {
        set_status(status, NEB_ERROR, minor_value_id, "no such value");
        if (lib) lib->last = *status;
        return -1;
    }
    velor_copy_text(buffer, static_cast<std::size_t>(size), value);
    return 0;
}

extern "C" int FOLAM_SelfTest(neb_lib* lib, neb_status* status)
{
    // SHA-256 of "abc" (FIPS 180-2, appendix B.1) and a seeded generator.
    static const unsigned char expected[] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                             0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                             0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    set_status(status, NEB_NO_ERROR, 0, "OK");
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // The length is compared first, so memcmp runs only over the 32 bytes both sides have.
    const bool digest_ok = EVP_Digest("abc", 3, md, &len, EVP_sha256(), nullptr) == 1 && len == sizeof expected &&
                           std::memcmp(md, expected, len) == 0;
    if (!digest_ok || RAND_status() != 1) {
        set_status(status, NEB_OPENSSL_ERROR, minor_self_test, "self test of the crypto module failed");
        if (lib) lib->last = *status;
        return -1;
    }
    return 0;
}

extern "C" int FOLAM_Attach(neb_lib* lib, neb_status* status)
{
    // The self test fills status itself, with OK or with its own failure. It accepts a null
    // context, which is why that is checked only afterwards.
    if (FOLAM_SelfTest(lib, status) != 0) return -1;
    if (!lib) {
        set_status(status, NEB_ERROR, minor_no_library, "library not initialised");
        return -1;
    }
    lib->attached = true;
    return 0;
}

// This build keeps no allocation statistics: nothing to start or stop.
extern "C" int FOLAM_MemCheck_start(neb_lib*) { return 0; }
extern "C" int FOLAM_MemCheck_stop(neb_lib*) { return 0; }

extern "C" void FOLAM_GenerateRandomSeed(neb_lib* lib, neb_status* status, int count, unsigned char* buffer)
{
    set_status(status, NEB_NO_ERROR, 0, "OK");
    // A negative count must be stopped before the cast to size_t would turn it into a huge length.
    // A null buffer is fine when count is 0.
    if (count < 0 || (count > 0 && !buffer)) {
        set_status(status, NEB_ERROR, minor_bad_parameter, "bad seed buffer");
        if (lib) lib->last = *status;
        return;
    }
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(count)) {
        // getrandom may deliver fewer bytes than asked, so the loop requests the rest behind those
        // already written. An interrupted call is repeated with done unchanged.
        const ssize_t n = getrandom(buffer + done, static_cast<std::size_t>(count) - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved first, since the calls that follow may change it.
            const int e = errno;
            set_status(status, NEB_OS_ERROR, e, std::strerror(e));
            if (lib) lib->last = *status;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}
