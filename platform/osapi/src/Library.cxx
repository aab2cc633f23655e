/*
 * Wraps dlopen, dlsym and dlclose in an object that owns the library handle and remembers its path
 * for log messages. Open creates the object, symbol lookups borrow it, and close releases both
 * handle and object. A separate helper turns a plain library name into its shared-object file
 * name.
 */
#include "osapi/Library.h"

#include "OsapiLog.hpp"

#include "log/Log.h"
#include "osapi/Messages.h"

#include <cstring>
#include <new>
#include <string>

#include <dlfcn.h>

struct QELOsapiLibrary {
    void *handle;
    std::string path;
};

extern "C" {

int QELOsapiLibrary_getFullSharedLibraryName(char *out, int capacity, const char *name) try {
    if (out == nullptr || capacity <= 0 || name == nullptr || name[0] == '\0') {
        return 0;
    }
    // The prefix goes before the file name, not before a directory part.
    const char *slash = std::strrchr(name, '/');
    // Keeps the slash with the directory: "plugins/foo" splits into "plugins/" and "foo" and
    // becomes "plugins/libfoo.so". Without a slash the directory is empty and "foo" becomes
    // "libfoo.so".
    const std::string directory(name, slash == nullptr ? 0 : static_cast<size_t>(slash - name + 1));
    const std::string full = directory + "lib" + (name + directory.size()) + ".so";
    if (full.size() >= static_cast<size_t>(capacity)) {
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, full.c_str(), full.size() + 1);
    return 1;
}
QEL_OSAPI_C_BOUNDARY(0)

QELOsapiLibrary *QELOsapiLibrary_open(const char *path, int mode) try {
    if (path == nullptr) {
        QELLog_exception(QEL_LOG_MODULE_OSAPI, OSAPI_SUBMODULE,
                         QEL_OSAPI_LIBRARY_LOG_FAILURE_OPEN_LIBRARY_s, "(null)");
        return nullptr;
    }
    // Any mode other than QEL_OSAPI_LIBRARY_RTLD_NOW resolves functions lazily. RTLD_GLOBAL offers
    // the library's symbols to libraries loaded after it.
    const int flags = (mode == QEL_OSAPI_LIBRARY_RTLD_NOW ? RTLD_NOW : RTLD_LAZY) | RTLD_GLOBAL;
    void *handle = dlopen(path, flags);
    if (handle == nullptr) {
        const char *reason = dlerror();
        QELLog_exception(QEL_LOG_MODULE_OSAPI, OSAPI_SUBMODULE,
                         QEL_OSAPI_LIBRARY_LOG_FAILURE_OPEN_LIBRARY_s,
                         reason != nullptr ? reason : path);
        return nullptr;
    }
    QELOsapiLibrary *self = new (std::nothrow) QELOsapiLibrary{handle, path};
    if (self == nullptr) {
        // Without an object nobody could close the handle later, so its reference is given back
        // here.
        dlclose(handle);
    }
    return self;
}
QEL_OSAPI_C_BOUNDARY(nullptr)

void *QELOsapiLibrary_getSymbolAddress(QELOsapiLibrary *self, const char *symbol) try {
    if (self == nullptr || symbol == nullptr) {
        return nullptr;
    }
    dlerror(); // clear an older error so that the one read below is this lookup's
    void *address = dlsym(self->handle, symbol);
    if (address == nullptr) {
        // Callers decide how grave a missing symbol is (some are optional): debug level here.
        QELLog_debug(QEL_LOG_MODULE_OSAPI, OSAPI_SUBMODULE,
                     QEL_OSAPI_LIBRARY_LOG_SYMBOL_NOT_FOUND_ss, symbol, self->path.c_str());
    }
    return address;
}
QEL_OSAPI_C_BOUNDARY(nullptr)

int QELOsapiLibrary_close(QELOsapiLibrary *self) try {
    if (self == nullptr) {
        return 0;
    }
    // The object is deleted even when dlclose fails, so self must not be used after either result.
    // Symbol addresses obtained from it may become invalid as well, since the library can be
    // unmapped.
    const int ok = dlclose(self->handle) == 0 ? 1 : 0;
    delete self;
    return ok;
}
QEL_OSAPI_C_BOUNDARY(0)

} // extern "C"
