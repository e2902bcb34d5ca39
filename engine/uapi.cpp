/*
 * Manages TVelmoraApiServer's lifetime. The constructor normalises the directories, reads the API
 * base, opens the store, loads the device identity, and builds an HTTP server whose handler calls
 * HandleRequest. Start runs Run on its own thread; Run tries activation on successive ports and
 * publishes readiness under a mutex and condition variable, which WaitForReadiness waits on.
 * StopServer and the destructor deactivate, join, and then destroy the server.
 */
#include "engine/uapi.h"

#include "engine/http_server.h"
#include "platform/text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace NVelmora {
namespace {

std::string ReadApiBase() {
  const char* Value = std::getenv("VLM_API_BASE");
  // An unset or blank value falls back to DefaultApiBase.
  if (Value == nullptr || Trim(Value).empty()) {
    return DefaultApiBase;
  }
  return Value;  // kept exactly as read, blanks and all
}

} // namespace

// Each directory gets a trailing slash: "/opt/app" becomes "/opt/app/", and an empty AppDirectory
// becomes "/". An empty DataDirectory means AppDir plus "data/".
TVelmoraApiServer::TVelmoraApiServer(const std::string& AppDirectory, std::uint16_t FirstPort,
                                     const std::string& DataDirectory)
    : AppDir(AppDirectory.empty() || AppDirectory.back() != '/' ? AppDirectory + "/" : AppDirectory),
      DataDir(DataDirectory.empty()                ? AppDir + "data/"
              : DataDirectory.back() != '/' ? DataDirectory + "/"
                                            : DataDirectory),
      Port(FirstPort),
      ApiBase(ReadApiBase()),
      Store_(DataDir) {
  LoadDeviceIdentity();
  HttpServer = std::make_unique<THttpServer>(
      [this](const THttpRequest& Request, THttpResponse& Response) { HandleRequest(*this, Request, Response); });
}

TVelmoraApiServer::~TVelmoraApiServer() {
  // Deactivation must come before the join, or the join would wait for ever on a Run still
  // serving.
  StopServer();
  if (Thread_.joinable()) {
    Thread_.join();
  }
  // The server goes first: it waits for running requests, so none can reach a closed database.
  HttpServer.reset();
}

void TVelmoraApiServer::Start() {
  Thread_ = std::thread([this] { Run(); });
}

void TVelmoraApiServer::WaitFor() {
  if (Thread_.joinable()) {
    Thread_.join();
  }
}

void TVelmoraApiServer::Run() {
  bool Served = false;
  // Each std::system_error, from binding, listening or a lasting accept failure, moves to the next
  // port, up to Activations tries. Readiness stays Serving once any try has taken connections.
  for (int Attempt = 0; Attempt < Activations; ++Attempt) {
    try {
      HttpServer->Activate(Port.load(), [&] {
        Served = true;
        SetReadiness(EReadiness::Serving);
      });
      // Activate returns normally only after deactivation, so Run is done.
      return;
    } catch (const std::system_error&) {
      Port.fetch_add(1);
    }
  }
  if (!Served) {
    SetReadiness(EReadiness::NoPort);
  }
}

void TVelmoraApiServer::SetReadiness(EReadiness Reached) {
  std::lock_guard Guard(ReadinessLock_);
  Readiness_ = Reached;
  ReadinessChanged_.notify_all();
}

TVelmoraApiServer::EReadiness TVelmoraApiServer::WaitForReadiness(std::chrono::milliseconds Limit) {
  std::unique_lock Lock(ReadinessLock_);
  // Returns early once readiness leaves Starting, and still reports Starting if Limit runs out
  // first.
  ReadinessChanged_.wait_for(Lock, Limit, [&] { return Readiness_ != EReadiness::Starting; });
  return Readiness_;
}

void TVelmoraApiServer::StopServer() {
  if (!HttpServer) {
    return;
  }
  // Deactivate also blocks every later activation, so a stop made before Run reaches Activate is
  // not lost.
  HttpServer->Deactivate();
}

} // namespace NVelmora
