// The crypto library's operations on the crypto module (OpenSSL 3): each
// entry takes the library context first and otherwise the arguments of the
// operation of the same name, and records a failure for GetStatus.
//
// The library keeps the old calling forms its users were written for, so it
// uses the module's deprecated low-level interfaces on purpose.
#include "neblib_state.h"

#include <openssl/bn.h>
#include <openssl/des.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/objects.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

using neblib::checked;
using neblib::checked_ptr;
using neblib::note_crypto_error;

namespace {

// The opaque types of the program are the module's own objects.
#define NEB_OPAQUE(ours, theirs)                                                                     \
    [[maybe_unused]] theirs* raw(ours* p) { return reinterpret_cast<theirs*>(p); }                   \
    [[maybe_unused]] const theirs* raw(const ours* p) { return reinterpret_cast<const theirs*>(p); } \
    [[maybe_unused]] theirs** raw(ours** p) { return reinterpret_cast<theirs**>(p); }                \
    [[maybe_unused]] ours* opaque(theirs* p) { return reinterpret_cast<ours*>(p); }                  \
    [[maybe_unused]] const ours* opaque(const theirs* p) { return reinterpret_cast<const ours*>(p); }
// Each line makes overloads of raw and opaque for one pair of types, so mixing up two kinds of
// handle does not compile. The casts only relabel the address: nothing is copied, no ownership
// moves, and null stays null.
NEB_OPAQUE(neb_md, EVP_MD)
NEB_OPAQUE(neb_md_ctx, EVP_MD_CTX)
NEB_OPAQUE(neb_cipher, EVP_CIPHER)
NEB_OPAQUE(neb_cipher_ctx, EVP_CIPHER_CTX)
NEB_OPAQUE(neb_encode_ctx, EVP_ENCODE_CTX)
NEB_OPAQUE(neb_pkey, EVP_PKEY)
NEB_OPAQUE(neb_rsa, RSA)
NEB_OPAQUE(neb_dh, DH)
NEB_OPAQUE(neb_dsa, DSA)
NEB_OPAQUE(neb_bignum, BIGNUM)
NEB_OPAQUE(neb_bn_ctx, BN_CTX)
NEB_OPAQUE(neb_hmac_ctx, HMAC_CTX)
#undef NEB_OPAQUE

// Public-key encryption of this library: RSA keys use OAEP with SHA-256 for
// both the label hash and the mask generation, other keys their default.
// The output buffer holds EVP_PKEY_size bytes.
int pkey_crypt(neb_lib* lib, bool encrypt, unsigned char* out, const unsigned char* in, int inl, EVP_PKEY* key)
{
    const char* op = encrypt ? "EVP_PKEY_encrypt" : "EVP_PKEY_decrypt";
    // Arguments are checked before any OpenSSL object exists, so this exit has nothing to free. An
    // empty input (inl 0) is passed on.
    if (!out || !in || inl < 0 || !key) {
        neblib::note_error(lib, 9, std::string(op) + ": missing argument");
        return -1;
    }
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    if (!ctx) {
        note_crypto_error(lib, op);
        return -1;
    }
    // On the way in this is the room in out, on the way back the bytes written. The caller must
    // provide it in full for decryption too, though the plaintext is shorter: 256 bytes for a
    // 2048-bit RSA key.
    size_t outlen = static_cast<size_t>(EVP_PKEY_get_size(key));
    bool ok = (encrypt ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx)) == 1;
    // Padding can only be set after the init call, and both directions must use the same settings.
    // OAEP with SHA-256 costs 2 * 32 + 2 = 66 bytes, so a 2048-bit key takes at most 256 - 66 =
    // 190 bytes of input; more makes the encryption fail.
    if (ok && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA)
        ok = EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
             EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) == 1 &&
             EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) == 1;
    if (ok)
        ok = (encrypt ? EVP_PKEY_encrypt(ctx, out, &outlen, in, static_cast<size_t>(inl))
                      : EVP_PKEY_decrypt(ctx, out, &outlen, in, static_cast<size_t>(inl))) == 1;
    // Failures of all the steps above arrive here with ok false, so the context is freed on one
    // path only.
    if (!ok) note_crypto_error(lib, op);
    EVP_PKEY_CTX_free(ctx);
    return ok ? static_cast<int>(outlen) : -1;
}

}  // namespace

extern "C" {

// The name belongs to OpenSSL's object table and must not be freed.
const char* FOLAM_OBJ_nid2sn(neb_lib* lib, int nid) { return checked_ptr(lib, OBJ_nid2sn(nid), "OBJ_nid2sn"); }

const neb_cipher* FOLAM_EVP_get_cipherbyname(neb_lib* lib, const char* name)
{
    // A null name gives null without recording a status; only a failed lookup goes through
    // checked_ptr. The result is a shared table object that the caller does not free.
    return name ? checked_ptr(lib, opaque(EVP_get_cipherbyname(name)), "EVP_get_cipherbyname") : nullptr;
}

const neb_md* FOLAM_EVP_get_digestbyname(neb_lib* lib, const char* name)
{
    return name ? checked_ptr(lib, opaque(EVP_get_digestbyname(name)), "EVP_get_digestbyname") : nullptr;
}

neb_md_ctx* FOLAM_EVP_MD_CTX_new(neb_lib* lib) { return checked_ptr(lib, opaque(EVP_MD_CTX_new()), "EVP_MD_CTX_new"); }
int FOLAM_EVP_MD_CTX_free(neb_lib*, neb_md_ctx* ctx)
{
    // OpenSSL's free returns nothing and accepts null, so the entry's int result is a constant 1.
    EVP_MD_CTX_free(raw(ctx));
    return 1;
}
int FOLAM_EVP_MD_CTX_copy(neb_lib* lib, neb_md_ctx* out, const neb_md_ctx* in)
{
    // This form resets out before copying, so out may hold an old digest but must be an allocated
    // context. Afterwards both contexts continue independently, which allows an intermediate
    // digest.
    return checked(lib, EVP_MD_CTX_copy(raw(out), raw(in)), "EVP_MD_CTX_copy");
}
// Contexts from EVP_MD_CTX_new are already initialised, so init is a reset: on a context in use it
// drops the running digest.
void FOLAM_EVP_MD_CTX_init(neb_lib*, neb_md_ctx* ctx) { EVP_MD_CTX_reset(raw(ctx)); }
int FOLAM_EVP_MD_CTX_cleanup(neb_lib* lib, neb_md_ctx* ctx)
{
    // Reset empties the context but keeps the object, which still has to go to EVP_MD_CTX_free. A
    // failure is recorded under the entry's own name, not that of the function called.
    return checked(lib, EVP_MD_CTX_reset(raw(ctx)), "EVP_MD_CTX_cleanup");
}
int FOLAM_EVP_MD_type(neb_lib*, const neb_md* md) { return EVP_MD_get_type(raw(md)); }
int FOLAM_EVP_MD_size(neb_lib*, const neb_md* md) { return EVP_MD_get_size(raw(md)); }
int FOLAM_EVP_MD_block_size(neb_lib*, const neb_md* md) { return EVP_MD_get_block_size(raw(md)); }
// The digest is borrowed from the context and is null until DigestInit has set one.
const neb_md* FOLAM_EVP_MD_CTX_md(neb_lib*, const neb_md_ctx* ctx) { return opaque(EVP_MD_CTX_get0_md(raw(ctx))); }
int FOLAM_EVP_DigestInit(neb_lib* lib, neb_md_ctx* ctx, const neb_md* md)
{
    // This form resets the context first, so a used one can be started again without cleanup.
    return checked(lib, EVP_DigestInit(raw(ctx), raw(md)), "EVP_DigestInit");
}
int FOLAM_EVP_DigestUpdate(neb_lib* lib, neb_md_ctx* ctx, const void* data, size_t count)
{
    return checked(lib, EVP_DigestUpdate(raw(ctx), data, count), "EVP_DigestUpdate");
}
int FOLAM_EVP_DigestFinal(neb_lib* lib, neb_md_ctx* ctx, unsigned char* md, unsigned int* size)
{
    // The context is reset as well, so DigestInit must come before any further update. md needs
    // room for the digest, at most EVP_MAX_MD_SIZE bytes; size may be null.
    return checked(lib, EVP_DigestFinal(raw(ctx), md, size), "EVP_DigestFinal");
}

neb_cipher_ctx* FOLAM_EVP_CIPHER_CTX_new(neb_lib* lib)
{
    return checked_ptr(lib, opaque(EVP_CIPHER_CTX_new()), "EVP_CIPHER_CTX_new");
}
int FOLAM_EVP_CIPHER_CTX_free(neb_lib*, neb_cipher_ctx* ctx)
{
    // The free also wipes the key material held in the context. The constant 1 serves the entry's
    // int result.
    EVP_CIPHER_CTX_free(raw(ctx));
    return 1;
}
void FOLAM_EVP_CIPHER_CTX_init(neb_lib*, neb_cipher_ctx* ctx) { EVP_CIPHER_CTX_reset(raw(ctx)); }
int FOLAM_EVP_CIPHER_CTX_cleanup(neb_lib* lib, neb_cipher_ctx* ctx)
{
    return checked(lib, EVP_CIPHER_CTX_reset(raw(ctx)), "EVP_CIPHER_CTX_cleanup");
}
int FOLAM_EVP_CIPHER_CTX_set_key_length(neb_lib* lib, neb_cipher_ctx* ctx, int keylen)
{
    // Call this after an init that names the cipher and before the init that supplies the key. A
    // cipher with a fixed key length refuses any other length.
    return checked(lib, EVP_CIPHER_CTX_set_key_length(raw(ctx), keylen), "EVP_CIPHER_CTX_set_key_length");
}
int FOLAM_EVP_CIPHER_CTX_set_padding(neb_lib* lib, neb_cipher_ctx* ctx, int pad)
{
    // With pad 0 the total input must be a multiple of the block size, otherwise the final call
    // fails. Set it after the init that names the cipher, because that init resets the context.
    return checked(lib, EVP_CIPHER_CTX_set_padding(raw(ctx), pad), "EVP_CIPHER_CTX_set_padding");
}
// Stream ciphers report 1. Callers need this value to size output buffers, since an encrypting
// update can write almost a block more than it was given.
int FOLAM_EVP_CIPHER_block_size(neb_lib*, const neb_cipher* c) { return EVP_CIPHER_get_block_size(raw(c)); }
int FOLAM_EVP_CIPHER_key_length(neb_lib*, const neb_cipher* c) { return EVP_CIPHER_get_key_length(raw(c)); }
// 0 means that the cipher takes no IV.
int FOLAM_EVP_CIPHER_iv_length(neb_lib*, const neb_cipher* c) { return EVP_CIPHER_get_iv_length(raw(c)); }
int FOLAM_EVP_CIPHER_type(neb_lib*, const neb_cipher* c) { return EVP_CIPHER_get_type(raw(c)); }
const neb_cipher* FOLAM_EVP_CIPHER_CTX_cipher(neb_lib*, const neb_cipher_ctx* ctx)
{
    return opaque(EVP_CIPHER_CTX_get0_cipher(raw(ctx)));
}

int FOLAM_DES_random_key(neb_lib* lib, unsigned char* key8)
{
    // key8 must point to 8 bytes, the size of a DES_cblock. The key comes back with odd parity set
    // and is never one of the known weak keys.
    return checked(lib, DES_random_key(reinterpret_cast<DES_cblock*>(key8)), "DES_random_key");
}
void FOLAM_DES_set_odd_parity(neb_lib*, unsigned char* key8)
{
    // The lowest bit of each byte is adjusted until the number of set bits is odd: 0x00 becomes
    // 0x01 and 0x03 becomes 0x02. The other seven bits keep their value.
    DES_set_odd_parity(reinterpret_cast<DES_cblock*>(key8));
}

int FOLAM_EVP_EncryptInit(neb_lib* lib, neb_cipher_ctx* ctx, const neb_cipher* cipher, const unsigned char* key,
                          const unsigned char* iv)
{
    // A non-null cipher resets the context first. A null cipher keeps the one already set, so the
    // cipher can be chosen in one call, the key length changed, and key and iv given in a second.
    return checked(lib, EVP_EncryptInit(raw(ctx), raw(cipher), key, iv), "EVP_EncryptInit");
}
int FOLAM_EVP_EncryptUpdate(neb_lib* lib, neb_cipher_ctx* ctx, unsigned char* out, int* outl, const unsigned char* in,
                            int inl)
{
    // Only whole blocks are written; the rest waits in the context. With a 16-byte block, 20 bytes
    // in give 16 out, and EncryptFinal then turns the remaining 4 plus 12 bytes of padding into
    // the last block.
    return checked(lib, EVP_EncryptUpdate(raw(ctx), out, outl, in, inl), "EVP_EncryptUpdate");
}
int FOLAM_EVP_EncryptFinal(neb_lib* lib, neb_cipher_ctx* ctx, unsigned char* out, int* outl)
{
    return checked(lib, EVP_EncryptFinal(raw(ctx), out, outl), "EVP_EncryptFinal");
}
int FOLAM_EVP_DecryptInit(neb_lib* lib, neb_cipher_ctx* ctx, const neb_cipher* cipher, const unsigned char* key,
                          const unsigned char* iv)
{
    return checked(lib, EVP_DecryptInit(raw(ctx), raw(cipher), key, iv), "EVP_DecryptInit");
}
int FOLAM_EVP_DecryptUpdate(neb_lib* lib, neb_cipher_ctx* ctx, unsigned char* out, int* outl, const unsigned char* in,
                            int inl)
{
    // With padding on, the last whole block is held back, because it may contain the padding.
    // Given 32 bytes of a cipher with 16-byte blocks, this writes 16 and leaves the rest to
    // DecryptFinal.
    return checked(lib, EVP_DecryptUpdate(raw(ctx), out, outl, in, inl), "EVP_DecryptUpdate");
}
int FOLAM_EVP_DecryptFinal(neb_lib* lib, neb_cipher_ctx* ctx, unsigned char* out, int* outl)
{
    // A result of 0 means an incomplete last block or wrong padding, as a wrong key usually
    // causes. Output of earlier updates has then already reached the caller and should be
    // discarded.
    return checked(lib, EVP_DecryptFinal(raw(ctx), out, outl), "EVP_DecryptFinal");
}
int FOLAM_EVP_OpenInit(neb_lib* lib, neb_cipher_ctx* ctx, const neb_cipher* cipher, const unsigned char* ek, int ekl,
                       const unsigned char* iv, neb_pkey* priv)
{
    // The private key recovers the session key from the ekl bytes at ek and sets up ctx for
    // decryption. The data then goes through DecryptUpdate and ends with OpenFinal. RSA uses
    // OpenSSL's default padding here, so ek cannot come from FOLAM_EVP_PKEY_encrypt, which uses
    // OAEP.
    return checked(lib, EVP_OpenInit(raw(ctx), raw(cipher), ek, ekl, iv, raw(priv)), "EVP_OpenInit");
}
int FOLAM_EVP_OpenFinal(neb_lib* lib, neb_cipher_ctx* ctx, unsigned char* out, int* outl)
{
    return checked(lib, EVP_OpenFinal(raw(ctx), out, outl), "EVP_OpenFinal");
}
int FOLAM_EVP_SealInit(neb_lib* lib, neb_cipher_ctx* ctx, const neb_cipher* cipher, unsigned char** ek, int* ekl,
                       unsigned char* iv, neb_pkey** pubk, int npubk)
{
    // This makes a random session key, writes a fresh iv, and encrypts the key once per recipient.
    // Each ek[i] needs EVP_PKEY_size bytes of its key, and ekl[i] receives the length used.
    // Success returns npubk, so three recipients give 3, not 1.
    return checked(lib, EVP_SealInit(raw(ctx), raw(cipher), ek, ekl, iv, raw(pubk), npubk), "EVP_SealInit");
}
int FOLAM_EVP_SealFinal(neb_lib* lib, neb_cipher_ctx* ctx, unsigned char* out, int* outl)
{
    return checked(lib, EVP_SealFinal(raw(ctx), out, outl), "EVP_SealFinal");
}
int FOLAM_EVP_SignFinal(neb_lib* lib, neb_md_ctx* ctx, unsigned char* sig, unsigned int* siglen, neb_pkey* key)
{
    // sig must have room for EVP_PKEY_size bytes; siglen receives the length used. OpenSSL
    // finalises a copy of the digest, so ctx can take more data afterwards, unlike with
    // DigestFinal.
    return checked(lib, EVP_SignFinal(raw(ctx), sig, siglen, raw(key)), "EVP_SignFinal");
}
int FOLAM_EVP_VerifyFinal(neb_lib* lib, neb_md_ctx* ctx, const unsigned char* sig, unsigned int siglen, neb_pkey* key)
{
    // 1 is a matching signature, 0 one that does not match, and a negative value an error. A
    // mismatch is an answer, so it is not recorded; callers must compare with 1 and not just test
    // for nonzero.
    const int r = EVP_VerifyFinal(raw(ctx), sig, siglen, raw(key));
    if (r < 0) note_crypto_error(lib, "EVP_VerifyFinal");
    return r;
}

neb_encode_ctx* FOLAM_EVP_ENCODE_CTX_new(neb_lib* lib)
{
    return checked_ptr(lib, opaque(EVP_ENCODE_CTX_new()), "EVP_ENCODE_CTX_new");
}
int FOLAM_EVP_ENCODE_CTX_free(neb_lib*, neb_encode_ctx* ctx)
{
    EVP_ENCODE_CTX_free(raw(ctx));
    return 1;
}
void FOLAM_EVP_EncodeInit(neb_lib*, neb_encode_ctx* ctx) { EVP_EncodeInit(raw(ctx)); }
void FOLAM_EVP_EncodeUpdate(neb_lib* lib, neb_encode_ctx* ctx, unsigned char* out, int* outl, const unsigned char* in,
                            int inl)
{
    // The entry returns nothing, so a failure shows only in the recorded status. Each 48 input
    // bytes become 64 characters and a newline: 50 bytes write 65 characters and leave 2 bytes in
    // the context for EncodeFinal.
    if (EVP_EncodeUpdate(raw(ctx), out, outl, in, inl) != 1) note_crypto_error(lib, "EVP_EncodeUpdate");
}
void FOLAM_EVP_EncodeFinal(neb_lib*, neb_encode_ctx* ctx, unsigned char* out, int* outl)
{
    // Writes the remaining partial line with its padding and a newline. Without this call the end
    // of the data is lost.
    EVP_EncodeFinal(raw(ctx), out, outl);
}
void FOLAM_EVP_DecodeInit(neb_lib*, neb_encode_ctx* ctx) { EVP_DecodeInit(raw(ctx)); }
int FOLAM_EVP_DecodeUpdate(neb_lib* lib, neb_encode_ctx* ctx, unsigned char* out, int* outl, const unsigned char* in,
                           int inl)
{
    // 1 means more input may follow, 0 that the end of the data was reached, and -1 that the input
    // is malformed. Since 0 is a normal end, checked would be wrong here.
    const int r = EVP_DecodeUpdate(raw(ctx), out, outl, in, inl);
    if (r < 0) note_crypto_error(lib, "EVP_DecodeUpdate");
    return r;
}
int FOLAM_EVP_DecodeFinal(neb_lib* lib, neb_encode_ctx* ctx, unsigned char* out, int* outl)
{
    // Fails when the input stopped in the middle of a group of four characters.
    const int r = EVP_DecodeFinal(raw(ctx), out, outl);
    if (r < 0) note_crypto_error(lib, "EVP_DecodeFinal");
    return r;
}

int FOLAM_RAND_bytes(neb_lib* lib, unsigned char* buffer, int count)
{
    // After a failure the buffer's contents must not be used as random data.
    return checked(lib, RAND_bytes(buffer, count), "RAND_bytes");
}
void FOLAM_RAND_seed(neb_lib*, const void* buffer, int count)
{
    // An empty or missing seed is skipped silently. Seeding adds to the generator's state and does
    // not replace it, so equal seeds do not give equal output.
    if (buffer && count > 0) RAND_seed(buffer, count);
}

int FOLAM_EVP_PKEY_decrypt(neb_lib* lib, unsigned char* out, const unsigned char* in, int inl, neb_pkey* key)
{
    // Returns the plaintext length or -1. out needs EVP_PKEY_size bytes even when a short message
    // is expected, because pkey_crypt announces that much room.
    return pkey_crypt(lib, false, out, in, inl, raw(key));
}
int FOLAM_EVP_PKEY_encrypt(neb_lib* lib, unsigned char* out, const unsigned char* in, int inl, neb_pkey* key)
{
    return pkey_crypt(lib, true, out, in, inl, raw(key));
}
int FOLAM_EVP_PKEY_bits(neb_lib*, const neb_pkey* key) { return EVP_PKEY_get_bits(raw(key)); }
// Bytes, where EVP_PKEY_bits counts bits: 256 against 2048 for a common RSA key. This is the size
// to allocate for pkey_crypt output, signatures and sealed keys.
int FOLAM_EVP_PKEY_size(neb_lib*, const neb_pkey* key) { return EVP_PKEY_get_size(raw(key)); }
neb_pkey* FOLAM_EVP_PKEY_new(neb_lib* lib) { return checked_ptr(lib, opaque(EVP_PKEY_new()), "EVP_PKEY_new"); }
void FOLAM_EVP_PKEY_free(neb_lib*, neb_pkey* key) { EVP_PKEY_free(raw(key)); }
int FOLAM_EVP_PKEY_set1_RSA(neb_lib* lib, neb_pkey* key, neb_rsa* rsa)
{
    // The key takes its own reference to rsa. The caller still owns the one it holds and must free
    // it; the same goes for the DH and DSA forms.
    return checked(lib, EVP_PKEY_set1_RSA(raw(key), raw(rsa)), "EVP_PKEY_set1_RSA");
}
neb_rsa* FOLAM_EVP_PKEY_get1_RSA(neb_lib* lib, neb_pkey* key)
{
    // The result carries a new reference, to be given to RSA_free even while the key lives on.
    return checked_ptr(lib, opaque(EVP_PKEY_get1_RSA(raw(key))), "EVP_PKEY_get1_RSA");
}
neb_pkey* FOLAM_d2i_PrivateKey(neb_lib* lib, int type, neb_pkey** key, const unsigned char** der, long length)
{
    // On success *der is moved past the bytes read, so pass a copy of the pointer if the start of
    // the buffer is needed again. With key or *key null a new object is made, which the caller
    // frees.
    return checked_ptr(lib, opaque(d2i_PrivateKey(type, raw(key), der, length)), "d2i_PrivateKey");
}
neb_pkey* FOLAM_d2i_PublicKey(neb_lib* lib, int type, neb_pkey** key, const unsigned char** der, long length)
{
    // type decides how the bytes are read, since the encoding itself does not name the algorithm.
    // For NEB_KEY_RSA that is the bare RSA public key structure.
    return checked_ptr(lib, opaque(d2i_PublicKey(type, raw(key), der, length)), "d2i_PublicKey");
}

neb_rsa* FOLAM_RSA_new(neb_lib* lib) { return checked_ptr(lib, opaque(RSA_new()), "RSA_new"); }
neb_rsa* FOLAM_RSA_generate_key(neb_lib* lib, int bits, unsigned long exponent, neb_gen_callback callback,
                                void* callback_arg)
{
    // The exponent must be odd; 65537 is the usual choice. The callback may be null and otherwise
    // gets callback_arg with each progress report.
    return checked_ptr(lib, opaque(RSA_generate_key(bits, exponent, callback, callback_arg)), "RSA_generate_key");
}
int FOLAM_RSA_check_key(neb_lib* lib, const neb_rsa* rsa)
{
    // 0 means that the key is inconsistent and -1 that the check itself failed. Both are recorded,
    // so here a bad key does leave a status.
    return checked(lib, RSA_check_key(raw(rsa)), "RSA_check_key");
}
void FOLAM_RSA_free(neb_lib*, neb_rsa* rsa) { RSA_free(raw(rsa)); }
int FOLAM_RSA_private_encrypt(neb_lib* lib, int flen, const unsigned char* from, unsigned char* to, neb_rsa* rsa,
                              int padding)
{
    // This is the raw signing step: to receives RSA_size bytes. With PKCS #1 padding flen is at
    // most RSA_size - 11, for example 245 for a 2048-bit key.
    const int r = RSA_private_encrypt(flen, from, to, raw(rsa), padding);
    if (r < 0) note_crypto_error(lib, "RSA_private_encrypt");
    return r;
}
int FOLAM_RSA_private_decrypt(neb_lib* lib, int flen, const unsigned char* from, unsigned char* to, neb_rsa* rsa,
                              int padding)
{
    // The result is the plaintext length, and 0 is valid for an empty message, so only negative
    // values are failures.
    const int r = RSA_private_decrypt(flen, from, to, raw(rsa), padding);
    if (r < 0) note_crypto_error(lib, "RSA_private_decrypt");
    return r;
}
int FOLAM_RSA_public_encrypt(neb_lib* lib, int flen, const unsigned char* from, unsigned char* to, neb_rsa* rsa,
                             int padding)
{
    const int r = RSA_public_encrypt(flen, from, to, raw(rsa), padding);
    if (r < 0) note_crypto_error(lib, "RSA_public_encrypt");
    return r;
}
int FOLAM_RSA_public_decrypt(neb_lib* lib, int flen, const unsigned char* from, unsigned char* to, neb_rsa* rsa,
                             int padding)
{
    const int r = RSA_public_decrypt(flen, from, to, raw(rsa), padding);
    if (r < 0) note_crypto_error(lib, "RSA_public_decrypt");
    return r;
}
int FOLAM_i2d_RSAPrivateKey(neb_lib* lib, const neb_rsa* rsa, unsigned char** out)
{
    // With out null only the length is returned. If *out points to a buffer, the bytes are written
    // there and *out is moved behind them; if *out is null, OpenSSL allocates the buffer and the
    // caller frees it. The other i2d entries work alike.
    return checked(lib, i2d_RSAPrivateKey(raw(rsa), out), "i2d_RSAPrivateKey");
}
int FOLAM_i2d_RSAPublicKey(neb_lib* lib, const neb_rsa* rsa, unsigned char** out)
{
    return checked(lib, i2d_RSAPublicKey(raw(rsa), out), "i2d_RSAPublicKey");
}

// This removes the oldest entry of the calling thread's queue, while the peek entries leave it.
// note_crypto_error has already emptied the queue after a recorded failure, so the details are
// then found through GetStatus.
unsigned long FOLAM_ERR_get_error(neb_lib*) { return ERR_get_error(); }
unsigned long FOLAM_ERR_peek_error(neb_lib*) { return ERR_peek_error(); }
unsigned long FOLAM_ERR_peek_last_error(neb_lib*) { return ERR_peek_last_error(); }
// buffer needs at least 256 bytes. With null the text goes into a static buffer that the next such
// call overwrites; error_string_n takes a length and avoids both.
char* FOLAM_ERR_error_string(neb_lib*, unsigned long error, char* buffer) { return ERR_error_string(error, buffer); }
void FOLAM_ERR_error_string_n(neb_lib*, unsigned long error, char* buffer, size_t length)
{
    if (buffer && length > 0) ERR_error_string_n(error, buffer, length);
}
const char* FOLAM_ERR_lib_error_string(neb_lib*, unsigned long error) { return ERR_lib_error_string(error); }
// OpenSSL 3 no longer keeps function names in its error codes, so this gives null.
const char* FOLAM_ERR_func_error_string(neb_lib*, unsigned long error) { return ERR_func_error_string(error); }
const char* FOLAM_ERR_reason_error_string(neb_lib*, unsigned long error) { return ERR_reason_error_string(error); }
void FOLAM_ERR_clear_error(neb_lib*) { ERR_clear_error(); }
// The module frees each thread's error state itself.
void FOLAM_ERR_remove_state(neb_lib*, unsigned long) {}

int FOLAM_EVP_PKEY_set1_DH(neb_lib* lib, neb_pkey* key, neb_dh* dh)
{
    return checked(lib, EVP_PKEY_set1_DH(raw(key), raw(dh)), "EVP_PKEY_set1_DH");
}
neb_dh* FOLAM_EVP_PKEY_get1_DH(neb_lib* lib, neb_pkey* key)
{
    return checked_ptr(lib, opaque(EVP_PKEY_get1_DH(raw(key))), "EVP_PKEY_get1_DH");
}
neb_dh* FOLAM_DH_new(neb_lib* lib) { return checked_ptr(lib, opaque(DH_new()), "DH_new"); }
int FOLAM_DH_generate_key(neb_lib* lib, neb_dh* dh)
{
    // The parameters must already be in dh, from DH_generate_parameters or d2i_DHparams. An
    // existing private key is kept and only the public one computed.
    return checked(lib, DH_generate_key(raw(dh)), "DH_generate_key");
}
int FOLAM_DH_check(neb_lib* lib, const neb_dh* dh, int* codes)
{
    // The return value only says whether the check ran. The verdict is in *codes, where 0 means
    // that no problem was found.
    return checked(lib, DH_check(raw(dh), codes), "DH_check");
}
void FOLAM_DH_free(neb_lib*, neb_dh* dh) { DH_free(raw(dh)); }
int FOLAM_DH_size(neb_lib*, const neb_dh* dh) { return DH_size(raw(dh)); }
int FOLAM_DH_compute_key(neb_lib* lib, unsigned char* key, const neb_bignum* peer, neb_dh* dh)
{
    // Returns the length of the secret, with key needing DH_size bytes. Leading zero bytes are
    // dropped, so a 2048-bit group now and then gives 255 bytes instead of 256; use the returned
    // length.
    const int r = DH_compute_key(key, raw(peer), raw(dh));
    if (r < 0) note_crypto_error(lib, "DH_compute_key");
    return r;
}
neb_dh* FOLAM_DH_generate_parameters(neb_lib* lib, int prime_len, int generator, neb_gen_callback callback,
                                     void* callback_arg)
{
    return checked_ptr(lib, opaque(DH_generate_parameters(prime_len, generator, callback, callback_arg)),
                       "DH_generate_parameters");
}
// The number still belongs to dh and must not be freed. It is null until a key has been generated
// or set.
const neb_bignum* FOLAM_DH_get_PublicKey(neb_lib*, const neb_dh* dh) { return opaque(DH_get0_pub_key(raw(dh))); }
neb_dh* FOLAM_d2i_DHparams(neb_lib* lib, neb_dh** dh, const unsigned char** der, long length)
{
    // Only the shared parameters travel in this form, not a key, so DH_generate_key has to follow.
    return checked_ptr(lib, opaque(d2i_DHparams(raw(dh), der, length)), "d2i_DHparams");
}
int FOLAM_i2d_DHparams(neb_lib* lib, const neb_dh* dh, unsigned char** out)
{
    return checked(lib, i2d_DHparams(raw(dh), out), "i2d_DHparams");
}

int FOLAM_EVP_PKEY_set1_DSA(neb_lib* lib, neb_pkey* key, neb_dsa* dsa)
{
    return checked(lib, EVP_PKEY_set1_DSA(raw(key), raw(dsa)), "EVP_PKEY_set1_DSA");
}
neb_dsa* FOLAM_EVP_PKEY_get1_DSA(neb_lib* lib, neb_pkey* key)
{
    return checked_ptr(lib, opaque(EVP_PKEY_get1_DSA(raw(key))), "EVP_PKEY_get1_DSA");
}
neb_dh* FOLAM_DSA_dup_DH(neb_lib* lib, const neb_dsa* dsa)
{
    // The new object gets copies of the parameters and of any keys, and is freed by the caller
    // separately from dsa.
    return checked_ptr(lib, opaque(DSA_dup_DH(raw(dsa))), "DSA_dup_DH");
}
int FOLAM_DSA_sign(neb_lib* lib, int type, const unsigned char* digest, int digest_len, unsigned char* sig,
                   unsigned int* siglen, neb_dsa* dsa)
{
    // OpenSSL ignores type. sig needs DSA_size bytes, the largest encoding possible; the real
    // length in siglen is often a little smaller.
    return checked(lib, DSA_sign(type, digest, digest_len, sig, siglen, raw(dsa)), "DSA_sign");
}
int FOLAM_DSA_verify(neb_lib* lib, int type, const unsigned char* digest, int digest_len, const unsigned char* sig,
                     int siglen, neb_dsa* dsa)
{
    // As with EVP_VerifyFinal, 0 is a signature that does not match and goes unrecorded, and only
    // -1 is an error.
    const int r = DSA_verify(type, digest, digest_len, sig, siglen, raw(dsa));
    if (r < 0) note_crypto_error(lib, "DSA_verify");
    return r;
}
int FOLAM_DSA_size(neb_lib*, const neb_dsa* dsa) { return DSA_size(raw(dsa)); }
neb_dsa* FOLAM_DSA_new(neb_lib* lib) { return checked_ptr(lib, opaque(DSA_new()), "DSA_new"); }
void FOLAM_DSA_free(neb_lib*, neb_dsa* dsa) { DSA_free(raw(dsa)); }
int FOLAM_DSA_generate_key(neb_lib* lib, neb_dsa* dsa)
{
    // Needs the parameters in dsa first, from DSA_generate_parameters or d2i_DSAparams.
    return checked(lib, DSA_generate_key(raw(dsa)), "DSA_generate_key");
}
neb_dsa* FOLAM_DSA_generate_parameters(neb_lib* lib, int bits, unsigned char* seed, int seed_len, int* counter_ret,
                                       unsigned long* h_ret, neb_gen_callback callback, void* callback_arg)
{
    // seed may be null for a random start; a given seed makes the search repeatable. counter_ret
    // and h_ret may be null if the caller does not want these values.
    return checked_ptr(
        lib, opaque(DSA_generate_parameters(bits, seed, seed_len, counter_ret, h_ret, callback, callback_arg)),
        "DSA_generate_parameters");
}
neb_dsa* FOLAM_d2i_DSAparams(neb_lib* lib, neb_dsa** dsa, const unsigned char** der, long length)
{
    return checked_ptr(lib, opaque(d2i_DSAparams(raw(dsa), der, length)), "d2i_DSAparams");
}
int FOLAM_i2d_DSAparams(neb_lib* lib, const neb_dsa* dsa, unsigned char** out)
{
    return checked(lib, i2d_DSAparams(raw(dsa), out), "i2d_DSAparams");
}
neb_dsa* FOLAM_d2i_DSAPublicKey(neb_lib* lib, neb_dsa** dsa, const unsigned char** der, long length)
{
    return checked_ptr(lib, opaque(d2i_DSAPublicKey(raw(dsa), der, length)), "d2i_DSAPublicKey");
}
int FOLAM_i2d_DSAPublicKey(neb_lib* lib, const neb_dsa* dsa, unsigned char** out)
{
    return checked(lib, i2d_DSAPublicKey(raw(dsa), out), "i2d_DSAPublicKey");
}
neb_dsa* FOLAM_d2i_DSAPrivateKey(neb_lib* lib, neb_dsa** dsa, const unsigned char** der, long length)
{
    return checked_ptr(lib, opaque(d2i_DSAPrivateKey(raw(dsa), der, length)), "d2i_DSAPrivateKey");
}
int FOLAM_i2d_DSAPrivateKey(neb_lib* lib, const neb_dsa* dsa, unsigned char** out)
{
    return checked(lib, i2d_DSAPrivateKey(raw(dsa), out), "i2d_DSAPrivateKey");
}

// Writes the number big-endian without leading zeros, so out needs (BN_num_bits + 7) / 8 bytes:
// 256 has 9 bits and gives the two bytes 01 00. Zero writes nothing and returns 0, which is no
// failure.
int FOLAM_BN_bn2bin(neb_lib*, const neb_bignum* number, unsigned char* out) { return BN_bn2bin(raw(number), out); }
neb_bignum* FOLAM_BN_bin2bn(neb_lib* lib, const unsigned char* in, int length, neb_bignum* ret)
{
    // With ret null a new number is made for the caller to free; otherwise ret is overwritten and
    // returned.
    return checked_ptr(lib, opaque(BN_bin2bn(in, length, raw(ret))), "BN_bin2bn");
}
int FOLAM_BN_num_bits(neb_lib*, const neb_bignum* number) { return BN_num_bits(raw(number)); }
neb_bignum* FOLAM_BN_new(neb_lib* lib) { return checked_ptr(lib, opaque(BN_new()), "BN_new"); }
// The value is wiped before the memory is released, as secret numbers need.
void FOLAM_BN_clear_free(neb_lib*, neb_bignum* number) { BN_clear_free(raw(number)); }
void FOLAM_RSA_blinding_off(neb_lib*, neb_rsa* rsa) { RSA_blinding_off(raw(rsa)); }
int FOLAM_EVP_CIPHER_CTX_ctrl(neb_lib* lib, neb_cipher_ctx* ctx, int type, int arg, void* ptr)
{
    // The meaning of arg and ptr depends on type and on the cipher. A request the cipher does not
    // support gives 0 or -1, and both are recorded.
    return checked(lib, EVP_CIPHER_CTX_ctrl(raw(ctx), type, arg, ptr), "EVP_CIPHER_CTX_ctrl");
}
int FOLAM_RSA_size(neb_lib*, const neb_rsa* rsa) { return RSA_size(raw(rsa)); }
neb_bn_ctx* FOLAM_BN_CTX_new(neb_lib* lib) { return checked_ptr(lib, opaque(BN_CTX_new()), "BN_CTX_new"); }
void FOLAM_BN_CTX_free(neb_lib*, neb_bn_ctx* ctx) { BN_CTX_free(raw(ctx)); }
int FOLAM_BN_mod_exp(neb_lib* lib, neb_bignum* r, const neb_bignum* a, const neb_bignum* p, const neb_bignum* m,
                     neb_bn_ctx* ctx)
{
    // Computes r = a^p mod m: with a 3, p 4 and m 5, 81 mod 5 gives 1. ctx supplies scratch
    // numbers and must not be used by two threads at once.
    return checked(lib, BN_mod_exp(raw(r), raw(a), raw(p), raw(m), raw(ctx)), "BN_mod_exp");
}
neb_hmac_ctx* FOLAM_HMAC_CTX_new(neb_lib* lib) { return checked_ptr(lib, opaque(HMAC_CTX_new()), "HMAC_CTX_new"); }
void FOLAM_HMAC_CTX_free(neb_lib*, neb_hmac_ctx* ctx) { HMAC_CTX_free(raw(ctx)); }
void FOLAM_HMAC_Init(neb_lib* lib, neb_hmac_ctx* ctx, const void* key, int keylen, const neb_md* md)
{
    // The entry returns nothing, so the result of checked is dropped and a failure is visible only
    // through GetStatus; Update and Final do the same. A null key together with a null md starts
    // again with the previous key.
    checked(lib, HMAC_Init_ex(raw(ctx), key, keylen, raw(md), nullptr), "HMAC_Init");
}
void FOLAM_HMAC_Update(neb_lib* lib, neb_hmac_ctx* ctx, const unsigned char* data, size_t length)
{
    checked(lib, HMAC_Update(raw(ctx), data, length), "HMAC_Update");
}
void FOLAM_HMAC_Final(neb_lib* lib, neb_hmac_ctx* ctx, unsigned char* md, unsigned int* length)
{
    // md needs room for the digest of the md given to HMAC_Init. Another message needs a new
    // HMAC_Init first.
    checked(lib, HMAC_Final(raw(ctx), md, length), "HMAC_Final");
}
int FOLAM_BN_div(neb_lib* lib, neb_bignum* dv, neb_bignum* rem, const neb_bignum* m, const neb_bignum* d,
                 neb_bn_ctx* ctx)
{
    // Dividing m 17 by d 5 puts 3 in dv and 2 in rem. Either result may be null if it is not
    // wanted; a zero divisor fails.
    return checked(lib, BN_div(raw(dv), raw(rem), raw(m), raw(d), raw(ctx)), "BN_div");
}
neb_dsa* FOLAM_d2i_DSA_PUBKEY(neb_lib* lib, neb_dsa** dsa, const unsigned char** der, long length)
{
    // This reads the SubjectPublicKeyInfo form, which names the algorithm and carries the
    // parameters. It is not interchangeable with the encoding that d2i_DSAPublicKey reads.
    return checked_ptr(lib, opaque(d2i_DSA_PUBKEY(raw(dsa), der, length)), "d2i_DSA_PUBKEY");
}
int FOLAM_i2d_DSA_PUBKEY(neb_lib* lib, const neb_dsa* dsa, unsigned char** out)
{
    return checked(lib, i2d_DSA_PUBKEY(raw(dsa), out), "i2d_DSA_PUBKEY");
}
int FOLAM_EVP_EncodeBlock(neb_lib*, unsigned char* out, const unsigned char* in, int length)
{
    // Every 3 bytes started become 4 characters, followed by a NUL that the result does not count:
    // 4 bytes give 8 characters and need 9 bytes of room. No newlines are added.
    return EVP_EncodeBlock(out, in, length);
}
int FOLAM_EVP_DecodeBlock(neb_lib* lib, unsigned char* out, const unsigned char* in, int length)
{
    // The result is a multiple of 3 and counts the bytes that padding stands for: "QQ==" returns 3
    // although only the first byte is data. The caller subtracts one for each trailing '='.
    const int r = EVP_DecodeBlock(out, in, length);
    if (r < 0) note_crypto_error(lib, "EVP_DecodeBlock");
    return r;
}

}  // extern "C"

// Every entry of the list must be defined here or above: the link of the
// library fails on the first that is not.
[[gnu::used]] static const void* const every_entry[] = {
#define NEB_ENTRY(name, ret, fail, params, args) reinterpret_cast<const void*>(&FOLAM_##name),
#include "neb_entries.def"
#undef NEB_ENTRY
};
