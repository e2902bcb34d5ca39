#pragma once

#include <string>

namespace NVelmora {

// Loads a shared library by file name with lazy binding, through the loader's usual
// search. Gives null when it cannot be loaded. Each load is given back with CloseLibrary.
void* LoadLibrary(const std::string& FileName);

// Gives back a handle from LoadLibrary; the library leaves memory with its last handle,
// unless KeepLibraryLoaded was asked for it. Null is ignored.
void CloseLibrary(void* Library);

// Keeps a library that is loaded now in memory until the process ends, whatever handles
// are closed: its code may be running on threads of its own, or be pointed at from others.
void KeepLibraryLoaded(const std::string& FileName);

void* FindSymbol(void* Library, const char* Name);

// Fills a typed function pointer from a loaded library; false when the name is absent.
template <class Fn>
bool Lookup(void* Library, const char* Name, Fn*& Slot) {
  Slot = reinterpret_cast<Fn*>(FindSymbol(Library, Name));
  return Slot != nullptr;
}

} // namespace NVelmora
