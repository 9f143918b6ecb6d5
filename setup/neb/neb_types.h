// Types shared by the crypto library and the program that loads it.
//
// The library's objects (keys, digests, cipher and coding contexts, big
// numbers) are opaque to the program: it holds pointers to these incomplete
// types and hands them back to the library, which alone knows what they are.
// The status block is plain data filled by both sides.
#pragma once

#include <cstddef>
#include <cstdint>

struct neb_lib;  // the library's own context, made by lib_init
struct neb_md;   // a message digest
struct neb_md_ctx;
struct neb_cipher;  // a symmetric cipher
struct neb_cipher_ctx;
struct neb_encode_ctx;  // a base64 coding context
struct neb_pkey;        // a public or private key of any kind
struct neb_rsa;
struct neb_dh;
struct neb_dsa;
struct neb_bignum;
struct neb_bn_ctx;
struct neb_hmac_ctx;

// Progress callback of the key and parameter generators.
using neb_gen_callback = void (*)(int, int, void*);

inline constexpr int NEB_DESCRIPTION_MAX = 256;

// majRC: 0 no error, 1 warning, 2 error, 3 library-internal cipher error,
// 4 operating-system error (minRC then an errno value).
struct neb_status {
    std::int32_t majRC;
    std::int32_t minRC;
    char description[NEB_DESCRIPTION_MAX];  // NUL-terminated, at most 255 characters
    std::int32_t mode;                      // -1 after a parameter error of the loader
};

inline constexpr int NEB_NO_ERROR = 0;
inline constexpr int NEB_WARNING = 1;
inline constexpr int NEB_ERROR = 2;
inline constexpr int NEB_OPENSSL_ERROR = 3;
inline constexpr int NEB_OS_ERROR = 4;

// Value ids of SetValue and GetValue.
inline constexpr int NEB_VALUE_INSTALL_PATH = 1;
inline constexpr int NEB_VALUE_VERSION = 2;

// Key type of d2i_PrivateKey and d2i_PublicKey.
inline constexpr int NEB_KEY_RSA = 6;

// Where the library lies below a search directory.
inline constexpr const char NEB_LIBRARY_FILE[] = "/neb/neblib/libneblib.so";

// Expands to nothing: the failure value of an entry that returns nothing.
#define NEB_NOTHING

// Parameter and argument lists with a context put in front.
#define NEB_WITH_LIB(...) (neb_lib * lib __VA_OPT__(, ) __VA_ARGS__)
