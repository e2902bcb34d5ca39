// What the engine's peer-user check costs per connection: the time of one lookup of the
// owner of a loopback connection's other end, averaged over many.
//
//   peer_owner_bench [LOOKUPS]
#include "platform/peer_owner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int Argc, char** Argv) {
  const int Lookups = Argc > 1 ? std::atoi(Argv[1]) : 100000;
  const int Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Size = sizeof Address;
  if (::bind(Listener, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0 || ::listen(Listener, 1) != 0 ||
      ::getsockname(Listener, reinterpret_cast<sockaddr*>(&Address), &Size) != 0) {
    return 1;
  }
  const int Client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(Client, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0) {
    return 1;
  }
  const int Accepted = ::accept(Listener, nullptr, nullptr);
  if (!NVelmora::PeerOwner(Accepted).User) {
    std::printf("peer check: the kernel gives no owner here\n");
    return 0;
  }
  const auto Start = std::chrono::steady_clock::now();
  for (int I = 0; I < Lookups; ++I) {
    if (NVelmora::PeerOwner(Accepted).User != ::geteuid()) {
      return 1;
    }
  }
  const double Micros = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - Start).count();
  std::printf("peer check: %.2f us per connection (%d lookups)\n", Micros / Lookups, Lookups);
  return 0;
}
