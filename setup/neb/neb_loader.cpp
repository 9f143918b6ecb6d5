// Loader of the crypto library: trust check, load, resolution of the entry
// table, start and stop of the library, and the forwarders.
#include "neb_loader.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <type_traits>

#include "neb_digests.h"
#include "velor/env.h"
#include "velor/vocabulary.h"

namespace {

// Positions of the entries in the table.
enum class neb_entry_index : int {
// The enumerators, names and result classes below all expand the same list in the same order, so
// one index fits all three and the context's table.
#define NEB_ENTRY(name, ret, fail, params, args) name,
#include "neb_entries.def"
#undef NEB_ENTRY
    count
};
static_assert(static_cast<int>(neb_entry_index::count) == NEB_ENTRY_COUNT);

// The exported symbol is the prefix plus the entry name: lib_init is looked up as
// "FOLAM_lib_init".
constexpr std::array<const char*, NEB_ENTRY_COUNT> entry_names = {
#define NEB_ENTRY(name, ret, fail, params, args) "FOLAM_" #name,
#include "neb_entries.def"
#undef NEB_ENTRY
};

// The result classes the callers rely on: 36 pointers, 23 nothings, 80 integers.
enum class result_class { pointer, nothing, integer };
// void* counts as a pointer, since only plain void is nothing. Whatever is neither falls into
// integer.
template <typename T>
constexpr result_class class_of()
{
    if constexpr (std::is_void_v<T>)
        return result_class::nothing;
    else if constexpr (std::is_pointer_v<T>)
        return result_class::pointer;
    else
        return result_class::integer;
}
constexpr std::array<result_class, NEB_ENTRY_COUNT> entry_classes = {
#define NEB_ENTRY(name, ret, fail, params, args) class_of<ret>(),
#include "neb_entries.def"
#undef NEB_ENTRY
};
constexpr int count_class(result_class c)
{
    int n = 0;
    for (result_class e : entry_classes) n += e == c;
    return n;
}
// The three counts add up to 139, the whole table. Adding an entry or changing the class of a
// return type stops the build until the counts are adjusted.
static_assert(count_class(result_class::pointer) == 36);
static_assert(count_class(result_class::nothing) == 23);
static_assert(count_class(result_class::integer) == 80);

// Leaves status->mode untouched; callers that need it set it themselves.
void set_status(neb_status* status, int major, int minor, std::string_view text)
{
    status->majRC = major;
    status->minRC = minor;
    velor_copy_text(status->description, text);
}

// A null context gives a null address, which lets the forwarders return their failure value before
// they touch context->lib.
void* entry_address(const neb_context* context, neb_entry_index index)
{
    if (!context) return nullptr;
    return context->table[static_cast<int>(index)].address;
}

// Only clears the fields and unloads nothing, so the handle must be freed beforehand or it is
// lost.
void forget_library(neb_context* context)
{
    context->handle = nullptr;
    for (neb_entry_slot& slot : context->table) slot = {nullptr, nullptr};
    context->lib = nullptr;
}

// Loads and resolves the library below one directory. False with the
// failure in *status, nothing left loaded.
bool load_from(neb_context* context, neb_status* status, const char* directory)
{
    forget_library(context);
    const std::size_t file_len = sizeof NEB_LIBRARY_FILE - 1;
    if (std::strlen(directory) > 255 - file_len) return false;

    std::string resolved, why;
    // The load below takes the resolved path, so it opens the path whose components were checked,
    // not a link that led there.
    if (int e =
            neb_check_trusted(std::string(directory) + NEB_LIBRARY_FILE, neb_installation_owner(), &resolved, &why)) {
        set_status(status, NEB_OS_ERROR, e, why);
        return false;
    }
    void* handle = NEBC_LoadLibrary(resolved.c_str());
    if (!handle) {
        // errno is saved first because fetching the error text may change it.
        const int e = errno;
        char text[NEB_DESCRIPTION_MAX];
        NEBC_GetLibraryError(text, sizeof text);
        set_status(status, NEB_OS_ERROR, e, text);
        return false;
    }
    context->handle = handle;
    // All or nothing: one missing entry unloads the library and clears the slots already filled,
    // so a loaded context never has a partly filled table.
    for (int i = 0; i < NEB_ENTRY_COUNT; ++i) {
        void* address = NEBC_GetProcAddress(handle, entry_names[i]);
        if (!address) {
            NEBC_FreeLibrary(handle);
            forget_library(context);
            set_status(status, NEB_ERROR, 5, "Failure in loading functions");
            return false;
        }
        context->table[i] = {entry_names[i], address};
    }
    set_status(status, NEB_NO_ERROR, 0, "OK");
    return true;
}

bool safe_owner(uid_t uid, uid_t owner) { return uid == 0 || uid == owner; }

// One component of the checked path: 0 or an errno value with the reason.
int check_component(const std::string& path, bool is_file, uid_t owner, std::string* why)
{
    // lstat does not follow links, so a component that has become a link since the path was
    // resolved fails the type test below.
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        const int e = errno;
        *why = path + ": " + std::strerror(e);
        return e;
    }
    if (is_file ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) {
        *why = path + (is_file ? ": not a regular file" : ": not a directory");
        return EACCES;
    }
    if (!safe_owner(st.st_uid, owner)) {
        *why = path + ": owned by neither root nor the installation's owner";
        return EACCES;
    }
    const bool shared_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // Others may add files to a sticky directory of root's (/tmp) but not
    // replace ours.
    const bool sticky_root = !is_file && (st.st_mode & S_ISVTX) && st.st_uid == 0;
    // Group write is refused whatever the group is. A root-owned directory with mode 01777 passes,
    // while one with mode 0775 does not.
    if (shared_write && !sticky_root) {
        *why = path + ": writable by group or others";
        return EACCES;
    }
    return 0;
}

}  // namespace

// Falls back to 0 when the home is unset or cannot be examined, which leaves root as the only
// accepted owner.
uid_t neb_installation_owner()
{
    struct stat st {};
    const char* home = velor_env[VELOR_ENV_HOME].data();
    if (home[0] == '\0' || stat(home, &st) != 0) return 0;
    return st.st_uid;
}

// Checks the file first, then each directory up to the root: "/opt/x/f" leads to "/opt/x", "/opt"
// and "/". Returns 0 or an errno value with the reason in *why, and sets *resolved only on
// success.
int neb_check_trusted(const std::string& path, uid_t owner, std::string* resolved, std::string* why)
{
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real)) {
        const int e = errno;
        *why = path + ": " + std::strerror(e);
        return e;
    }
    std::string p = real;
    if (int e = check_component(p, true, owner, why)) return e;
    while (p.size() > 1) {
        const std::size_t slash = p.rfind('/');
        // Cutting at a leading slash keeps that one character, so "/" itself is checked before the
        // loop ends.
        p.resize(slash == 0 ? 1 : slash);
        if (int e = check_component(p, false, owner, why)) return e;
    }
    *resolved = real;
    return 0;
}

// Returns a context only when the library is loaded and started; the caller gives it back through
// NEBC_Cleanup. Each failure path releases what was acquired before it.
neb_context* NEBC_Init(neb_status* status, const char* directory)
{
    if (!status) return nullptr;
    set_status(status, NEB_NO_ERROR, 0, "OK");
    if ((directory && std::strlen(directory) >= 256) || std::strlen(neb_lib_digest) > 512 ||
        std::strlen(neb_crypto_digest) > 512) {
        set_status(status, NEB_ERROR, 9, "Parameter is too large");
        status->mode = -1;
        return nullptr;
    }
    // Plain zero-filled storage: the context is handed out and back as a pointer.
    auto* context = static_cast<neb_context*>(std::calloc(1, sizeof(neb_context)));
    if (!context) {
        set_status(status, NEB_OS_ERROR, 15, "Malloc failed");
        return nullptr;
    }
    // A failed load leaves nothing loaded, so only the context has to be freed.
    if (!directory || directory[0] == '\0' || !load_from(context, status, directory)) {
        std::free(context);
        return nullptr;
    }

    using init_fn = neb_lib* (*)(neb_lib*, neb_status*, const char*, const char*, const char*);
    // The address cannot be null here, because load_from fails unless every entry was resolved.
    auto init = reinterpret_cast<init_fn>(entry_address(context, neb_entry_index::lib_init));
    // The pointer returned here is what each forwarder later passes as its first argument.
    context->lib = init(nullptr, status, directory, neb_lib_digest, neb_crypto_digest);
    if (!context->lib) {
        NEBC_FreeLibrary(context->handle);
        std::free(context);
        return nullptr;
    }
    return context;
}

// Returns 1 on success, 2 for a null context, and -2 for a null status or when an error is left in
// *status. A non-null context is freed even when the result is -2, so it must not be used again.
int NEBC_Cleanup(neb_context* context, neb_status* status)
{
    if (!status) return -2;
    set_status(status, NEB_NO_ERROR, 0, "OK");
    if (!context) {
        set_status(status, NEB_ERROR, 10, "NEB has not been initialized");
        status->mode = -1;
        return 2;
    }
    if (context->handle) {
        using cleanup_fn = int (*)(neb_lib*, neb_status*);
        // The library's own cleanup has to run before the unload, while its code is still mapped.
        // Its return value is ignored; a failure counts through status->majRC, and a failed unload
        // overwrites it.
        if (auto cleanup = reinterpret_cast<cleanup_fn>(entry_address(context, neb_entry_index::lib_cleanup)))
            cleanup(context->lib, status);
        if (NEBC_FreeLibrary(context->handle) != 0) {
            const int e = errno;
            char text[NEB_DESCRIPTION_MAX];
            NEBC_GetLibraryError(text, sizeof text);
            set_status(status, NEB_OS_ERROR, e, text);
        }
    }
    forget_library(context);
    std::free(context);
    return status->majRC != 0 ? -2 : 1;
}

// Puts the library pointer in front of a parenthesised argument list: (a, b) becomes
// (context->lib, a, b), and an empty list becomes (context->lib) without a stray comma.
#define NEB_LIB_ARGS(...) (context->lib __VA_OPT__(, ) __VA_ARGS__)
// Defines one forwarder per entry. The cast cannot be verified by the compiler, so ret and params
// in the list must match the library's real signature.
#define NEB_ENTRY(name, ret, fail, params, args)                       \
    ret NEBC_##name NEB_CTX_PARAMS params                              \
    {                                                                  \
        using entry_fn = ret(*) NEB_WITH_LIB params;                   \
        void* address = entry_address(context, neb_entry_index::name); \
        if (!address) return fail;                                     \
        return reinterpret_cast<entry_fn>(address) NEB_LIB_ARGS args;  \
    }
#include "neb_entries.def"
#undef NEB_ENTRY
