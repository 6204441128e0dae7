// The thin portability layer over the platform's dynamic libraries: load by file name or
// path, look an export up by name. Libraries are never unloaded.
#pragma once

#include <string>

#if defined(TB_STATIC_PLUGINS)
#include <cstddef>
#include <span>
#elif defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace tonebridge {

#if defined(TB_STATIC_PLUGINS)
/// A build without dynamic libraries (WebAssembly): every plug-in and engine library is linked
/// into the program, and "loading" one finds it by file name in the program's table.
struct StaticSymbol {
    const char* name;
    void (*function)();
};
struct StaticModule {
    const char* name; ///< its file name without the suffix: "lsp_coder"
    const StaticSymbol* symbols;
    std::size_t count;
};
/// The modules linked into the program, in file-name order; defined by the program's build.
std::span<const StaticModule> staticModules();
#endif

/// Native handle of a loaded library.
#if defined(TB_STATIC_PLUGINS)
using LibraryHandle = const StaticModule*;
#elif defined(_WIN32)
using LibraryHandle = HMODULE;
#else
using LibraryHandle = void*;
#endif

/// File-name suffix of a shared library on this platform.
#if defined(_WIN32)
inline constexpr const char* kLibrarySuffix = ".dll";
#else
inline constexpr const char* kLibrarySuffix = ".so";
#endif

/// Loads a library by path (or by bare file name, through the platform's ordinary search).
/// Returns null when it does not load.
inline LibraryHandle loadLibrary(const std::string& path) {
#if defined(TB_STATIC_PLUGINS)
    const std::string::size_type slash = path.find_last_of('/');
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const StaticModule& module : staticModules()) {
        if (file == std::string(module.name) + kLibrarySuffix) {
            return &module;
        }
    }
    return nullptr;
#elif defined(_WIN32)
    return LoadLibraryA(path.c_str());
#else
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

/// Releases a library that was loaded but is not kept (a rejected plug-in).
inline void unloadLibrary(LibraryHandle handle) {
    if (handle == nullptr) {
        return;
    }
#if defined(TB_STATIC_PLUGINS)
    // Linked in: nothing to release.
#elif defined(_WIN32)
    FreeLibrary(handle);
#else
    dlclose(handle);
#endif
}

/// Looks up an export by name and casts it to the wanted function type; null if missing.
template <typename Fn> Fn findExport(LibraryHandle handle, const char* name) {
    if (handle == nullptr) {
        return nullptr;
    }
#if defined(TB_STATIC_PLUGINS)
    for (std::size_t i = 0; i < handle->count; ++i) {
        if (std::string(handle->symbols[i].name) == name) {
            return reinterpret_cast<Fn>(handle->symbols[i].function);
        }
    }
    return nullptr;
#elif defined(_WIN32)
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
#else
    return reinterpret_cast<Fn>(dlsym(handle, name));
#endif
}

} // namespace tonebridge
