#pragma once

#include "desktop/desktop.h"

#include <functional>
#include <string>

namespace NVelmora {

// Makes the running interface presentable for as long as the scope lives: PresentInterface
// runs Present with the startup id and the address to show (on the calling thread, under a
// lock) and reports Kind.
class TPresentableScope {
public:
  using TPresent = std::function<void(const std::string& StartupId, const std::string& Address)>;
  TPresentableScope(EInterface Kind, TPresent Present);
  ~TPresentableScope();
  TPresentableScope(const TPresentableScope&) = delete;
  TPresentableScope& operator=(const TPresentableScope&) = delete;
};

} // namespace NVelmora
