// Password store of the database instances.
//
// Each instance's password lives encrypted in the data directory, in a file
// named after the instance with ".pk" appended: the raw RSA-OAEP (SHA-256)
// cipher text under the installation's key, exactly as long as the key's
// modulus. The private key (RSA 3072 bits, exponent 65537) is the PEM file
// "A_dbinst.kf" of the data directory. The protection is the data
// directory's and these files' permissions: every file of the store is
// created 0600 under a temporary name and moved into place whole, and a key
// file that group or others may read, or that another user owns, is refused.
//
// Only storing a password may create the key, and only while no ".pk" file
// exists (a new key would silently orphan them); reading never creates or
// replaces a key. Two processes that both create a key link theirs into
// place, so the first one wins and the second uses it.
//
// All cryptography is done by the crypto library, loaded once per process
// from the installation's bin directory (velor_env BIN). Every failure is
// printed where it happens and returned: the caller must then leave its
// record as it was. Passwords are kept whole, blanks included; no password
// is ever printed, and every copy the store makes is wiped after use.
#pragma once

#include <cstddef>
#include <string_view>

#include "neb_loader.h"
#include "velor/status.h"
#include "velor/vocabulary.h"

inline constexpr int MORVG_MODE_ENCRYPT = 2;
inline constexpr int MORVG_MODE_DECRYPT = 1;

inline constexpr int NEB_KEY_BITS = 3072;
inline constexpr unsigned long NEB_KEY_EXPONENT = 65537;
inline constexpr const char NEB_KEY_FILE[] = "A_dbinst.kf";
inline constexpr const char NEB_PASSWORD_SUFFIX[] = ".pk";
// The journal of the store's commits (velor/commit_journal.h): a store
// killed in the middle of putting a password file in place is undone by the
// next store, read or removal, which also remove the work files that a
// store killed before its commit left ("k1.pk.XXXXXX").
inline constexpr const char NEB_JOURNAL_NAME[] = "A_config.journal";

// Stores password (at most 32 characters) as the instance's ".pk" file.
// VELOR_ER_NORMAL, or the printed failure: MORVG_ER_NEBINIT (no library),
// MORVG_ER_NEBERR (a refused name, key or file; a failing library call),
// VELOR_ER_OPENERR, VELOR_ER_WRITEERR, VELOR_ER_RENAMERR. On failure the
// instance's old ".pk" file is untouched.
status_code neb_store_password(std::string_view instance, std::string_view password);

// Reads the instance's password into out (out_size at least 33),
// NUL-terminated; its length is the decrypted length. Same failures as
// neb_store_password; out is then empty.
// Removes the password file of instance (gone already is no failure);
// DELETERR printed when it cannot be removed.
status_code neb_remove_password(std::string_view instance);

// While one lives the process makes no core dump (a dump would hold the
// clear password); the setting before is restored when it goes.
class neb_no_core_dumps {
public:
    neb_no_core_dumps();
    ~neb_no_core_dumps();
    neb_no_core_dumps(const neb_no_core_dumps&) = delete;
    neb_no_core_dumps& operator=(const neb_no_core_dumps&) = delete;

private:
    int was_;
};

status_code neb_read_password(std::string_view instance, char* out, std::size_t out_size);

// An instance name the store accepts as a file name: 1 to 15 characters,
// no "/", not beginning with ".".
bool neb_instance_name_valid(std::string_view instance);

// The crypto library's context, loaded and attached at the first call and
// held for the rest of the process; null after printing MORVG_ER_NEBINIT
// (the next call tries again).
neb_context* neb_crypto_context();

// Stops and forgets the held library context; the next call of the store
// loads the library again.
void neb_release_crypto();

// Clears n bytes in a way the compiler keeps.
void neb_wipe(void* p, std::size_t n);

// The store's single entry: mode 2 stores text (NUL-terminated, at most 32
// characters) under name; any other mode reads name's password into output
// (32 bytes: the password, zero-filled, unterminated when 32 long). length
// is not examined. 0 when done, 1 after a failure that has been printed
// (output then zero-filled).
int morvg_encrypt_string(const char* text, int length, char* output, const char* name, int mode);

// Loads and attaches the library of directory; null after printing
// MORVG_ER_NEBINIT.
neb_context* initCrypto(const char* directory);

// Prints the library's pending status as MORVG_ER_NEBERR; true when it
// reported an error.
bool neb_check_status(neb_context* context);
