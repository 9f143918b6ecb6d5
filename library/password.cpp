// Project password hashing: PBKDF2-HMAC-SHA256 with a random salt, stored
// as a marker followed by the base64 of salt and derived key, exactly the
// 32 columns of the record's password field and free of blanks.
#include "velor/password.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include <sys/auxv.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

// Turns a clear password into a fixed-width field and later checks one against such a field.
// Setting draws a salt, derives a key and writes both as text after the marker; checking reads the
// salt back, derives again and compares the keys, or compares the text itself when the field is
// not of that form. The field does not carry the iteration count, so changing it under the same
// marker stops existing fields from matching.
constexpr std::string_view MARKER = "$V1$";  // version 1: the parameters below
constexpr int ITERATIONS = 100000;
constexpr std::size_t SALT_BYTES = 6;  // 8 base64 characters
constexpr std::size_t KEY_BYTES = 15;  // 20 base64 characters
constexpr std::size_t SALT_CHARS = SALT_BYTES / 3 * 4;
constexpr std::size_t KEY_CHARS = KEY_BYTES / 3 * 4;
// 4 + 8 + 20 = 32 characters. Salt and key sizes are multiples of 3, so the base64 needs no '='
// padding.
constexpr std::size_t HASH_CHARS = MARKER.size() + SALT_CHARS + KEY_CHARS;
constexpr std::size_t FIELD_CHARS = VELOR_PASSWORD_FIELD - 1;
static_assert(HASH_CHARS == FIELD_CHARS);

bool derive(std::string_view clear, const unsigned char* salt, unsigned char* key)
{
    return PKCS5_PBKDF2_HMAC(clear.data(), static_cast<int>(clear.size()), salt, static_cast<int>(SALT_BYTES),
                             ITERATIONS, EVP_sha256(), static_cast<int>(KEY_BYTES), key) == 1;
}

void current_ids(unsigned* ids)
{
    uid_t r = 0, e = 0, s = 0;
    gid_t gr = 0, ge = 0, gs = 0;
    (void)getresuid(&r, &e, &s);
    (void)getresgid(&gr, &ge, &gs);
    const unsigned now[6] = {r, e, s, gr, ge, gs};
    std::memcpy(ids, now, sizeof now);
}

bool decode(const char* text, std::size_t chars, unsigned char* out, std::size_t bytes)
{
    std::array<unsigned char, KEY_BYTES + 3> buf{};
    const int n = EVP_DecodeBlock(buf.data(), reinterpret_cast<const unsigned char*>(text), static_cast<int>(chars));
    // Three bytes come from every 4 characters (8 give 6, 20 give 15), and malformed text gives
    // -1, which fails here too.
    if (n != static_cast<int>(bytes)) return false;
    std::memcpy(out, buf.data(), bytes);
    return true;
}

}  // namespace

bool velor_password_is_hashed(const char* field)
{
    const std::string_view f = velor_field_view(field, FIELD_CHARS);
    return f.size() == HASH_CHARS && f.substr(0, MARKER.size()) == MARKER;
}

// A field that is too small is refused untouched. Otherwise it is zeroed first, and stays so for
// an empty password or when no salt or key can be made.
status_code velor_password_set(char* field, std::size_t field_size, std::string_view clear)
{
    if (field_size < VELOR_PASSWORD_FIELD) return VELOR_ER_IOERROR;
    std::memset(field, 0, field_size);
    if (clear.empty()) return VELOR_ER_NORMAL;

    unsigned char salt[SALT_BYTES];
    unsigned char key[KEY_BYTES];
    if (RAND_bytes(salt, sizeof salt) != 1 || !derive(clear, salt, key)) {
        OPENSSL_cleanse(key, sizeof key);
        return VELOR_ER_IOERROR;
    }
    std::array<unsigned char, KEY_CHARS + 1> text{};
    std::memcpy(field, MARKER.data(), MARKER.size());
    EVP_EncodeBlock(text.data(), salt, sizeof salt);
    std::memcpy(field + MARKER.size(), text.data(), SALT_CHARS);
    EVP_EncodeBlock(text.data(), key, sizeof key);
    std::memcpy(field + MARKER.size() + SALT_CHARS, text.data(), KEY_CHARS);
    OPENSSL_cleanse(key, sizeof key);
    return VELOR_ER_NORMAL;
}

bool velor_password_check(const char* field, std::string_view clear)
{
    if (velor_password_is_hashed(field)) {
        unsigned char salt[SALT_BYTES];
        unsigned char stored[KEY_BYTES];
        unsigned char key[KEY_BYTES];
        if (!decode(field + MARKER.size(), SALT_CHARS, salt, SALT_BYTES) ||
            !decode(field + MARKER.size() + SALT_CHARS, KEY_CHARS, stored, KEY_BYTES) || !derive(clear, salt, key))
            return false;
        const bool same = CRYPTO_memcmp(key, stored, KEY_BYTES) == 0;
        OPENSSL_cleanse(key, sizeof key);
        return same;
    }
    // A field written by an older file holds the password in clear.
    const std::size_t stored_len = strnlen(field, FIELD_CHARS);
    // Both sides are zero-padded and compared over all 32 bytes, so the time does not show where
    // they differ. A 40-character password whose first 32 match gets through this comparison and
    // is turned down by the length test.
    std::array<unsigned char, FIELD_CHARS> a{}, b{};
    std::memcpy(a.data(), field, stored_len);
    std::memcpy(b.data(), clear.data(), std::min(clear.size(), FIELD_CHARS));
    const bool same = CRYPTO_memcmp(a.data(), b.data(), FIELD_CHARS) == 0;
    OPENSSL_cleanse(b.data(), b.size());
    return same && clear.size() == stored_len;
}

void velor_wipe_text(std::string& text)
{
    // The whole capacity is wiped, as a longer earlier value may have left bytes past the current
    // size.
    if (text.capacity() > 0) OPENSSL_cleanse(text.data(), text.capacity());
    text.clear();
}

velor_no_core_dumps::velor_no_core_dumps() : was_(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0))
{
    current_ids(ids_);
    (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

// Dumping is turned on again only if it was on before, the program did not start with raised
// privileges and none of the six ids has changed since. A nested object finds the setting at 0 and
// leaves it to the outer one.
velor_no_core_dumps::~velor_no_core_dumps()
{
    if (was_ != 1 || getauxval(AT_SECURE) != 0) return;
    unsigned now[6];
    current_ids(now);
    if (std::memcmp(now, ids_, sizeof now) != 0) return;
    (void)::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
}
