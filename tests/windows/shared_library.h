// The codec library loaded by name at run time, as a host loads it:
// LoadLibrary / GetProcAddress on Windows, dlopen / dlsym elsewhere.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <string>

namespace quorix::crosscheck {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  explicit SharedLibrary(const std::string &path) { open(path); }
  SharedLibrary(const SharedLibrary &) = delete;
  SharedLibrary &operator=(const SharedLibrary &) = delete;
  ~SharedLibrary() { close(); }

  bool open(const std::string &path) {
    close();
#ifdef _WIN32
    handle_ = LoadLibraryA(path.c_str());
#else
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    return handle_ != nullptr;
  }

  // Gives the library back to the system (which may keep it mapped).
  void close() {
    if (!handle_) return;
#ifdef _WIN32
    FreeLibrary(handle_);
#else
    dlclose(handle_);
#endif
    handle_ = nullptr;
  }

  bool loaded() const {
    return handle_ != nullptr;
  }

  void *address(const char *name) const {
    if (!handle_) return nullptr;
#ifdef _WIN32
    return reinterpret_cast<void *>(GetProcAddress(handle_, name));
#else
    return dlsym(handle_, name);
#endif
  }

  // The export `name` as a pointer to the function type of its declaration.
  template <typename Function>
  Function *function(const char *name) const {
    return reinterpret_cast<Function *>(address(name));
  }

 private:
#ifdef _WIN32
  HMODULE handle_ = nullptr;
#else
  void *handle_ = nullptr;
#endif
};

}  // namespace quorix::crosscheck
