// Loader of the crypto library: finds libneblib.so below the installation's
// bin directory, checks that nobody but root or the installation's owner
// could have put it there, resolves its entry points by name and starts it.
// One forwarder per entry point, "NEBC_" and the operation's name, takes the
// loader context and then exactly the library function's own arguments.
//
// The loader prints nothing: every outcome is in the status block.
#pragma once

#include <pthread.h>
#include <string>
#include <sys/types.h>
#include "neb_types.h"

inline constexpr int NEB_ENTRY_COUNT = 139;

// The loader's context: the dynamic loader's handle, the entry-point table
// (name and address in table order) and the library's own context, passed
// first to every library call. Allocated zero-filled by NEBC_Init, freed by
// NEBC_Cleanup.
struct neb_entry_slot {
    const char* name;
    void* address;
};
struct neb_context {
    void* handle;
    neb_entry_slot table[NEB_ENTRY_COUNT];
    neb_lib* lib;
};

// Loads directory + NEB_LIBRARY_FILE and starts the library. The directory
// alone is searched: the library search path is not, since any entry of it
// (an empty or relative one included) would load a library from anywhere.
// Before loading, the file and every directory above it must belong to root
// or to the owner of the installation home (velor_env HOME) and be writable
// by nobody else; a directory that others may write is accepted only when it
// is sticky and root's (as /tmp). Returns the context, or null with the
// failure in *status:
//   2/9  "Parameter is too large" (mode -1): directory of 256 characters or more
//   4/15 "Malloc failed"
//   4/errno and the reason: the file cannot be trusted or loaded
//   2/5  "Failure in loading functions": an entry point is missing
//   whatever the library's initialisation reported
neb_context* NEBC_Init(neb_status* status, const char* directory);

// Stops the library and frees the context. -2 without a status block; 2 and
// "NEB has not been initialized" without a context; 1 when all went well,
// -2 when the status block then shows an error.
int NEBC_Cleanup(neb_context* context, neb_status* status);

// The trust check of NEBC_Init on one path. Resolves every symbolic link,
// then checks the file and each directory up to "/". Returns 0 with the
// resolved path (the one to load), or an errno value with the reason.
int neb_check_trusted(const std::string& path, uid_t owner, std::string* resolved, std::string* why);

// The owner of the installation home (velor_env HOME), or root when the home
// cannot be examined.
uid_t neb_installation_owner();

// The forwarders. Without a context, or without the entry's address, each
// returns its failure value (null, -2 or nothing) and calls nothing.
#define NEB_CTX_PARAMS(...) (neb_context * context __VA_OPT__(, ) __VA_ARGS__)
#define NEB_ENTRY(name, ret, fail, params, args) ret NEBC_##name NEB_CTX_PARAMS params;
#include "neb_entries.def"
#undef NEB_ENTRY

// Platform layer over the dynamic loader and the thread primitives.
void* NEBC_LoadLibrary(const char* path);  // dlopen, immediate binding
int NEBC_FreeLibrary(void* handle);        // 0 on success
void* NEBC_GetProcAddress(void* handle, const char* name);
void NEBC_GetLibraryError(char* buffer, std::size_t length);  // zero-filled, then the last error text
pid_t NEBC_GetProcessId();
pthread_t NEBC_GetThreadId();
int NEBC_CreateMutex(pthread_mutex_t* mutex);  // 0 or an error number
int NEBC_LockMutex(pthread_mutex_t* mutex);
int NEBC_UnlockMutex(pthread_mutex_t* mutex);
int NEBC_DestroyMutex(pthread_mutex_t* mutex);
