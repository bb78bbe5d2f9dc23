// An outside shared library opened when it is first needed, not when the program starts: a
// program that never draws or never goes on the network does not pay for loading Cairo or
// libcurl and everything they pull in.
//
// A user lists the functions it calls once, as an X-macro of the names without their prefix, and
// makes a table of them with LV_LATE_SLOT and fills it with LV_LATE_BIND (see platform/http).
//
// The library stays loaded for the rest of the process (it keeps global state, and tables of
// its functions are handed out).
#ifndef PLATFORM_LATEBIND_LATELIBRARY_H
#define PLATFORM_LATEBIND_LATELIBRARY_H

#include <dlfcn.h>

namespace lvlate {

class Library {
public:
    // Opens the library by its soname (the name the runtime package installs).
    explicit Library(const char* soname) : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}
    bool Loaded() const { return handle_ != nullptr; }

    // Sets fn to the library's function `name`; false (fn null) when the library or the name is
    // missing.
    template <class Fn>
    bool Bind(Fn*& fn, const char* name) const {
        fn = handle_ != nullptr ? reinterpret_cast<Fn*>(::dlsym(handle_, name)) : nullptr;
        return fn != nullptr;
    }

private:
    void* handle_;
};

} // namespace lvlate

// A table member for the library function prefix##member, with that function's own type.
#define LV_LATE_SLOT(prefix, member) decltype(&::prefix##member) member = nullptr;
// Binds a table member to prefix##member; `ok` turns false when it is missing.
#define LV_LATE_BIND(lib, table, ok, prefix, member) ok = (lib).Bind((table).member, #prefix #member) && ok;

#endif
