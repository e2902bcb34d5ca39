#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace NVelmora {

// The connection threads and the sockets they serve. Each idle thread waits in accept on
// the listener itself and serves what it accepts, so that no connection is handed from
// one thread to another; the kernel wakes one waiting thread per connection. A thread
// serves one connection at a time for that connection's whole life. Threads are kept idle
// for a while between connections and reused. The threads share the pool, so it outlives
// its owner's last reference until the last of them has left.
class TWorkerPool : public std::enable_shared_from_this<TWorkerPool> {
public:
  // Serves one accepted connection on a pool thread; the pool closes Fd afterwards.
  using TServe = std::function<void(int Fd)>;

  // Idle threads beyond this many end at once; the others end after IdleLimit, all but one,
  // which stays for the next connection.
  static constexpr std::size_t MaxIdleThreads = 64;
  static constexpr auto IdleLimit = std::chrono::seconds(5);

  explicit TWorkerPool(TServe Serve);
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  // Serves the connections accepted on Listener until Stop, or until accept fails for good,
  // calling OnReady once a thread waits in accept. Listener must wait at most IdleLimit in
  // accept (SO_RCVTIMEO). Shuts Listener for reading before it returns and leaves it open.
  // Gives the errno accept failed with for good, 0 after a stop.
  int Run(int Listener, const std::function<void()>& OnReady);
  // Ends the current Run and every later one at once; callable from any thread.
  void Stop();
  bool IsStopping() const;
  // Waits for running connections; after Grace shuts their sockets, so that reads and
  // writes end, and waits for their handlers to return. Then waits for every thread.
  void Drain(std::chrono::seconds Grace);
  // Threads alive, busy or idle.
  std::size_t ThreadCount() const;

private:
  // Starts a thread that waits in accept on the current listener; false when none can be
  // created now. Called with Lock_ held.
  bool StartThread();
  void Work(int Listener);
  void LeavePool();

  TServe Serve_;
  std::atomic<bool> Stopping_{false};
  mutable std::mutex Lock_;
  std::condition_variable Changed_;  // for Run: no thread waits, accept failed, or a stop came
  std::condition_variable Drained_;  // for Drain: the last connection or thread ended
  std::unordered_set<int> Fds_;      // every connection accepted and not yet closed
  std::size_t Waiting_ = 0;          // threads waiting in accept, counted from their start
  std::size_t Threads_ = 0;
  int Listener_ = -1;                // of the current Run; -1 between them
  int ListenerError_ = 0;            // accept failed for good on it
};

} // namespace NVelmora
