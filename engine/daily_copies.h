#pragma once

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace NVelmora {

class TVelmoraApiServer;

// How many daily copies are kept, and how many pages one step of a copy takes: a step holds
// the store for well under a millisecond.
inline constexpr int KeptCopies = 7;
inline constexpr int PagesPerStep = 16;

// Writes the copy of the library for Now's local day into the data folder's backups/
// (0700, the copy 0600), when there is none for that day yet and the library changed since
// the newest copy, then keeps the newest KeptCopies. The copy is made in steps, each in a
// store group of its own; BetweenSteps runs between two steps, with the store free. Gives
// true when it wrote one. Throws when the copy fails; what was begun of it is removed.
bool TakeDailyCopy(TVelmoraApiServer& Engine, std::time_t Now, const std::function<void()>& BetweenSteps = {});

// Takes the daily copy a moment after the program serves, and checks again every hour while
// it runs. A failure (a full disk, say) is reported once on standard error and changes
// nothing; the next check tries again.
class TDailyCopies {
public:
  explicit TDailyCopies(TVelmoraApiServer& Engine, std::chrono::milliseconds FirstCheck = std::chrono::seconds(2));
  // Stops the checks, waiting for a copy under way to finish its step.
  ~TDailyCopies();
  TDailyCopies(const TDailyCopies&) = delete;
  TDailyCopies& operator=(const TDailyCopies&) = delete;

private:
  void Run(std::chrono::milliseconds FirstCheck);

  TVelmoraApiServer& Engine_;
  std::mutex Lock_;
  std::condition_variable Wake_;
  bool Stopping_ = false;
  std::thread Thread_;
};

} // namespace NVelmora
