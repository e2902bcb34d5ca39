#include "desktop/toolkit.h"

#include "platform/library.h"


namespace NVelmora {
namespace {

std::size_t Index(EToolkitLibrary Library) {
  return static_cast<std::size_t>(Library);
}

} // namespace

TToolkit::TToolkit(const TWebViewLibraries& Files) {
  const auto Load = [this](EToolkitLibrary Library, const std::string& FileName) {
    Handles_[Index(Library)] = LoadLibrary(FileName);
    if (Handles_[Index(Library)] != nullptr) {
      FileNames_[Index(Library)] = FileName;
    }
  };
  Load(EToolkitLibrary::Gtk, Files.Gtk);
  Load(EToolkitLibrary::GObject, Files.GObject);
  Load(EToolkitLibrary::GLib, Files.GLib);
  Load(EToolkitLibrary::Gdk, Files.Gdk);
  Load(EToolkitLibrary::WebKit, Files.WebKit);
  if (Handles_[Index(EToolkitLibrary::WebKit)] == nullptr) {
    Load(EToolkitLibrary::WebKit, Files.OlderWebKit);
  }
  Load(EToolkitLibrary::Gio, Files.Gio);
  for (const TSlot& Slot : Slots_) {
    void* Symbol = FindSymbol(Handles_[Index(Slot.Library)], Slot.Name);
    Slot.Assign(Slot.Pointer, Symbol);
    if (Symbol == nullptr && Slot.IsNeeded) {
      HasEverythingNeeded_ = false;
    }
  }
}

TToolkit::~TToolkit() {
  for (void* Handle : Handles_) {
    CloseLibrary(Handle);
  }
}

bool TToolkit::HasEverythingNeeded() const {
  return HasEverythingNeeded_;
}

void TToolkit::KeepLoaded() {
  for (const std::string& FileName : FileNames_) {
    if (!FileName.empty()) {
      KeepLibraryLoaded(FileName);
    }
  }
}

} // namespace NVelmora
