#include "platform/library.h"

#include <dlfcn.h>

namespace NVelmora {

void* LoadLibrary(const std::string& FileName) {
  return ::dlopen(FileName.c_str(), RTLD_LAZY);
}

void CloseLibrary(void* Library) {
  if (Library != nullptr) {
    ::dlclose(Library);
  }
}

void KeepLibraryLoaded(const std::string& FileName) {
  // Opening again with RTLD_NODELETE marks the loaded library; the extra handle is given back.
  CloseLibrary(::dlopen(FileName.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE));
}

void* FindSymbol(void* Library, const char* Name) {
  return Library == nullptr ? nullptr : ::dlsym(Library, Name);
}

} // namespace NVelmora
