#include "tests/support/wait.h"

#include <thread>

namespace NVelmora::NTest {

bool WaitUntil(const std::function<bool()>& Condition, std::chrono::milliseconds Limit,
               std::chrono::milliseconds Every) {
  const auto Deadline = std::chrono::steady_clock::now() + Limit;
  while (!Condition()) {
    if (std::chrono::steady_clock::now() >= Deadline) {
      // One last look: the condition may have come true while the clock was read.
      return Condition();
    }
    std::this_thread::sleep_for(Every);
  }
  return true;
}

} // namespace NVelmora::NTest
