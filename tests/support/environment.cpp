/*
 * Builds environment lists for child processes and changes this process's own variables for a
 * scope. EnvironmentWith copies environ without any variable that Changes names, then appends the
 * ones given a value, in the order given. TScopedEnv records the old value, applies the new one
 * and restores it on destruction, unsetting a variable that was absent before.
 */
#include "tests/support/environment.h"

#include <cstdlib>

extern char** environ;

namespace NVelmora::NTest {
namespace {

void Apply(const std::string& Name, const std::optional<std::string>& Value) {
  if (Value) {
    ::setenv(Name.c_str(), Value->c_str(), 1);
  } else {
    ::unsetenv(Name.c_str());
  }
}

} // namespace

std::vector<std::string> EnvironmentWith(const TEnvChanges& Changes) {
  std::vector<std::string> Env;
  for (char** Entry = environ; *Entry != nullptr; ++Entry) {
    const std::string Item(*Entry);
    // An entry without '=' is taken whole as its name.
    const std::string Name = Item.substr(0, Item.find('='));
    bool Changed = false;
    for (const auto& [Key, Value] : Changes) {
      Changed = Changed || Key == Name;
    }
    if (!Changed) {
      Env.push_back(Item);
    }
  }
  for (const auto& [Key, Value] : Changes) {
    if (Value) {
      Env.push_back(Key + "=" + *Value);
    }
  }
  return Env;
}

TScopedEnv::TScopedEnv(std::string Name, std::optional<std::string> Value) : Name_(std::move(Name)) {
  if (const char* Old = std::getenv(Name_.c_str())) {
    Old_ = Old;
  }
  Apply(Name_, Value);
}

TScopedEnv::TScopedEnv(std::string Name, const char* Value)
    : TScopedEnv(std::move(Name), Value != nullptr ? std::optional<std::string>(Value) : std::nullopt) {}

TScopedEnv::~TScopedEnv() {
  Apply(Name_, Old_);
}

} // namespace NVelmora::NTest
