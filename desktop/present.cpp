#include "desktop/present.h"

#include <mutex>

namespace NVelmora {
namespace {

struct TPresenter {
  std::mutex Lock;
  EInterface Kind = EInterface::None;
  TPresentableScope::TPresent Present;
};

TPresenter& Presenter() {
  static TPresenter Instance;
  return Instance;
}

} // namespace

TPresentableScope::TPresentableScope(EInterface Kind, TPresent Present) {
  TPresenter& Current = Presenter();
  std::lock_guard Guard(Current.Lock);
  Current.Kind = Kind;
  Current.Present = std::move(Present);
}

TPresentableScope::~TPresentableScope() {
  TPresenter& Current = Presenter();
  std::lock_guard Guard(Current.Lock);
  Current.Kind = EInterface::None;
  Current.Present = nullptr;
}

EInterface PresentInterface(const std::string& StartupId, const std::string& Address) {
  TPresenter& Current = Presenter();
  // Held while presenting, so that the interface cannot end half-way through it.
  std::lock_guard Guard(Current.Lock);
  if (Current.Present) {
    Current.Present(StartupId, Address);
  }
  return Current.Kind;
}

} // namespace NVelmora
