#pragma once

#include "engine/http.h"
#include "platform/peer_owner.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace NVelmora {

class TWorkerPool;

// A small synchronous HTTP/1.1 server on 127.0.0.1: the pool's threads wait in accept
// themselves, and each serves what it accepts: reads one request, calls the handler, sends
// the answer and closes. The activating thread binds, then waits while the pool serves.
class THttpServer {
public:
  using THandler = std::function<void(const THttpRequest&, THttpResponse&)>;
  // The user that owns the client's end of a connection, as PeerOwner tells it.
  using TOwnerLookup = std::function<TPeerOwner(int Fd)>;

  static constexpr std::uint64_t MaxBodyBytes = 16ull << 20;
  static constexpr std::chrono::seconds RequestDeadline{15};
  static constexpr std::chrono::seconds ShutdownGrace{3};

  // Only connections from the server's own user are served; others get 403 before any
  // handler runs. Whether the lookup works at all is tried at activation on a connection of
  // the server's own: where the kernel cannot tell (no such facility), every connection is
  // served as before; where it answers, a failed lookup refuses. A lookup, or that trial,
  // that fails for want of descriptors or memory is answered 503 and tried again at the next
  // connection: the check never lets a connection through unchecked.
  explicit THttpServer(THandler Handler, TOwnerLookup OwnerLookup = PeerOwner);
  // Waits for running connections; after the grace period shuts their sockets, so that
  // their reads and writes end, and waits for their handlers. Then the idle threads end,
  // and it waits for them too.
  ~THttpServer();
  THttpServer(const THttpServer&) = delete;
  THttpServer& operator=(const THttpServer&) = delete;

  // Binds 127.0.0.1:Port (SO_REUSEADDR, the system's longest listen queue), calls
  // OnListening once connections are taken, and serves until Deactivate. Throws
  // std::system_error when binding or listening fails, or accept fails for good.
  // Returns at once once the server has been deactivated: a stop is never forgotten.
  void Activate(std::uint16_t Port, const std::function<void()>& OnListening = {});
  // Ends the activation at once, and every later one; callable from any thread. Connections
  // being served are answered.
  void Deactivate();
  bool IsActive() const;
  // Connection threads alive, busy or idle.
  std::size_t ThreadCount() const;

  // Serves one connected socket on the calling thread, as a connection thread does: reads
  // one request, runs the handler and answers. The caller keeps Fd and closes it. The
  // peer-user check is on only while an activation has found the lookup working, so a
  // socket served here without an activation (the fuzzer's socketpair) is not checked.
  void ServeConnection(int Fd);

private:
  enum class EOwnerCheck { Off, On, Undecided };
  // On when the lookup answers for a connection of the server's own user, Off when the kernel
  // cannot tell at all, Undecided when the trial could not be made now.
  EOwnerCheck TryOwnerLookup() const;
  // The refusal the peer check gives a connection, if any; decides the check when undecided.
  std::optional<ERefusal> CheckOwner(int Fd);

  THandler Handler_;
  TOwnerLookup OwnerLookup_;
  uid_t User_;
  std::atomic<EOwnerCheck> CheckOwners_{EOwnerCheck::Off};
  std::shared_ptr<TWorkerPool> Pool_;
  std::atomic<bool> Active_{false};
};

} // namespace NVelmora
