// libzqlipsync.so found and loaded when it is first needed: the recogniser and its
// libraries (PocketSphinx with BLAS and LAPACK, espeak-ng with its audio and ICU) then
// cost nothing to a zqhost that never uses them.
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "lipsync_request.hpp"
#include "zqhost/output_file.hpp"

namespace zq::lipsync {

// The entry named, or null with `error` saying why. The library lies beside libzqhost,
// in the build as installed, and is named by its full path: a sanitizer's dlopen looks a
// bare name up on its own library path, not the program's. It stays loaded.
inline void *lipsyncEntry(const char *name, std::string &error) {
  Dl_info host{};
  std::filesystem::path path = kLibraryName;
  if (dladdr(reinterpret_cast<void *>(&writeFileAtomically), &host) && host.dli_fname)
    path = std::filesystem::path(host.dli_fname).parent_path() / kLibraryName;
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  void *entry = library ? dlsym(library, name) : nullptr;
  if (!entry) {
    const char *why = dlerror();
    error = why ? why : path.string() + ": no entry " + name;
  }
  return entry;
}

}  // namespace zq::lipsync
