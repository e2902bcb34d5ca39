#include "engine/worker_pool.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

namespace NVelmora {
namespace {

// How long a pool without any waiting thread waits before it tries again to start one.
constexpr auto ThreadRetry = std::chrono::milliseconds(10);

bool IsTransientAcceptError(int Error) {
  switch (Error) {
    case EINTR: case ECONNABORTED: case EPROTO: case EAGAIN: case EPERM:
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM:
      return true;
    default:
      return false;
  }
}

} // namespace

TWorkerPool::TWorkerPool(TServe Serve) : Serve_(std::move(Serve)) {}

void TWorkerPool::Stop() {
  Stopping_.store(true);
  // Under the lock, so that a Run about to wait cannot miss it.
  std::lock_guard Guard(Lock_);
  Changed_.notify_all();
}

bool TWorkerPool::IsStopping() const {
  return Stopping_.load();
}

std::size_t TWorkerPool::ThreadCount() const {
  std::lock_guard Guard(Lock_);
  return Threads_;
}

void TWorkerPool::Drain(std::chrono::seconds Grace) {
  std::unique_lock Lock(Lock_);
  if (!Drained_.wait_for(Lock, Grace, [&] { return Fds_.empty(); })) {
    for (const int Fd : Fds_) {
      ::shutdown(Fd, SHUT_RDWR);
    }
    // The handlers end on their own: the store's waits and the remote requests have limits.
    Drained_.wait(Lock, [&] { return Fds_.empty(); });
  }
  // Threads that served a connection leave once it ends, since no listener is left.
  Drained_.wait(Lock, [&] { return Threads_ == 0; });
}

int TWorkerPool::Run(int Listener, const std::function<void()>& OnReady) {
  std::unique_lock Lock(Lock_);
  Listener_ = Listener;
  ListenerError_ = 0;
  // The first connection finds its thread waiting, and the pool is ready only once it does.
  while (Waiting_ == 0 && !StartThread() && !Stopping_.load()) {
    Changed_.wait_for(Lock, ThreadRetry);
  }
  if (OnReady) {
    Lock.unlock();
    OnReady();
    Lock.lock();
  }
  // The threads accept and serve; this one keeps a thread waiting while none can be
  // started by them, and ends the run on a stop or when accept fails for good.
  while (!Stopping_.load() && ListenerError_ == 0) {
    if (Waiting_ == 0 && !StartThread()) {
      Changed_.wait_for(Lock, ThreadRetry);
      continue;
    }
    Changed_.wait(Lock, [&] { return Stopping_.load() || ListenerError_ != 0 || Waiting_ == 0; });
  }
  // Wakes every thread waiting in accept; the caller closes the descriptor only once none
  // is left in accept, so that its number cannot be reused under them.
  ::shutdown(Listener, SHUT_RD);
  Changed_.wait(Lock, [&] { return Waiting_ == 0; });
  Listener_ = -1;
  return Stopping_.load() ? 0 : ListenerError_;
}

bool TWorkerPool::StartThread() {
  ++Waiting_;
  ++Threads_;
  try {
    std::thread([Pool = shared_from_this(), Listener = Listener_] { Pool->Work(Listener); }).detach();
    return true;
  } catch (const std::system_error&) {
    --Waiting_;
    --Threads_;
    return false;
  }
}

// Runs counted in Waiting_.
void TWorkerPool::Work(int Listener) {
  std::unique_lock Lock(Lock_);
  while (Listener_ == Listener && !Stopping_.load()) {
    Lock.unlock();
    const int Fd = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    const int Error = errno;
    Lock.lock();
    if (Fd < 0) {
      if (Error == EAGAIN || Error == EWOULDBLOCK) {
        if (Waiting_ > 1) {
          break;  // idle too long, and another thread is waiting
        }
        continue;
      }
      if (Listener_ != Listener || Stopping_.load()) {
        break;  // shut for a stop
      }
      if (!IsTransientAcceptError(Error)) {
        ListenerError_ = Error;
        break;
      }
      if (Error == EMFILE || Error == ENFILE || Error == ENOBUFS || Error == ENOMEM) {
        // Out of resources: give running connections a moment to end.
        Changed_.wait_for(Lock, ThreadRetry);
      }
      continue;
    }
    if (Stopping_.load()) {
      ::close(Fd);  // came with the stop
      break;
    }
    --Waiting_;
    Fds_.insert(Fd);
    // Someone must be waiting in accept while this connection runs; if no thread can be
    // started now, the running Run keeps trying.
    if (Waiting_ == 0 && !StartThread()) {
      Changed_.notify_all();
    }
    Lock.unlock();
    try {
      Serve_(Fd);
    } catch (...) {
      // Out of memory at worst: the connection closes without an answer.
    }
    Lock.lock();
    // Closed under the lock: Drain may be shutting the sockets in Fds_, and the number must
    // not be reused before it has left the set.
    Fds_.erase(Fd);
    ::close(Fd);
    if (Fds_.empty()) {
      Drained_.notify_all();
    }
    if (Listener_ != Listener || Stopping_.load() || Waiting_ >= MaxIdleThreads) {
      LeavePool();
      return;
    }
    ++Waiting_;
  }
  if (--Waiting_ == 0) {
    Changed_.notify_all();
  }
  LeavePool();
}

void TWorkerPool::LeavePool() {
  if (--Threads_ == 0) {
    Drained_.notify_all();
  }
}

} // namespace NVelmora
