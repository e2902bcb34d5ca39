#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace NVelmora::NTest {

// Variables to set (a value) or remove (nullopt) in a program's environment, in order.
using TEnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// This process's environment with Changes applied, as "NAME=value" entries.
std::vector<std::string> EnvironmentWith(const TEnvChanges& Changes);

// Sets one variable of this process (or removes it, given no value) for the guard's life,
// then puts the old value back, also when the test ends early on a failed assertion.
class TScopedEnv {
public:
  TScopedEnv(std::string Name, std::optional<std::string> Value);
  TScopedEnv(std::string Name, const char* Value);  // nullptr removes
  ~TScopedEnv();
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
  std::string Name_;
  std::optional<std::string> Old_;
};

} // namespace NVelmora::NTest
