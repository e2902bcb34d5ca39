#pragma once

#include "desktop/desktop.h"

#include <functional>
#include <string>

namespace NVelmora {

// Makes the running interface presentable for as long as the scope lives: PresentInterface
// runs Present with the startup id (on the calling thread, under a lock) and reports Kind.
class TPresentableScope {
public:
  TPresentableScope(EInterface Kind, std::function<void(const std::string& StartupId)> Present);
  ~TPresentableScope();
  TPresentableScope(const TPresentableScope&) = delete;
  TPresentableScope& operator=(const TPresentableScope&) = delete;
};

} // namespace NVelmora
