#pragma once

#include <chrono>
#include <functional>

namespace NVelmora::NTest {

// Asks Condition again, Every so often, until it holds or Limit has passed, and gives its
// last answer. Tests wait for what they need this way, never with a fixed sleep.
bool WaitUntil(const std::function<bool()>& Condition, std::chrono::milliseconds Limit,
               std::chrono::milliseconds Every = std::chrono::milliseconds(5));

} // namespace NVelmora::NTest
