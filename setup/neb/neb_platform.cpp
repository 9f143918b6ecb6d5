// Platform layer of the crypto library loader: the system's dynamic loader
// and POSIX thread mutexes, behind the names the loader uses.
#include "neb_loader.h"

#include <cstring>
#include <dlfcn.h>
#include <unistd.h>
#include "velor/vocabulary.h"

void* NEBC_LoadLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

int NEBC_FreeLibrary(void* handle) { return dlclose(handle); }

void* NEBC_GetProcAddress(void* handle, const char* name) { return dlsym(handle, name); }

void NEBC_GetLibraryError(char* buffer, std::size_t length)
{
    if (!buffer || length == 0) return;
    const char* text = dlerror();
    velor_copy_text(buffer, length, text ? text : "");
}

pid_t NEBC_GetProcessId() { return getpid(); }

pthread_t NEBC_GetThreadId() { return pthread_self(); }

int NEBC_CreateMutex(pthread_mutex_t* mutex) { return pthread_mutex_init(mutex, nullptr); }
int NEBC_LockMutex(pthread_mutex_t* mutex) { return pthread_mutex_lock(mutex); }
int NEBC_UnlockMutex(pthread_mutex_t* mutex) { return pthread_mutex_unlock(mutex); }
int NEBC_DestroyMutex(pthread_mutex_t* mutex) { return pthread_mutex_destroy(mutex); }
