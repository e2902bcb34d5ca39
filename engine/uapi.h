#pragma once

#include "engine/http.h"
#include "store/store.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace NVelmora {

using TJson = nlohmann::ordered_json;

class THttpServer;

// The local back end: owns the HTTP listener, the library (TStore: the one database
// connection and the lock that serialises it) and the configuration read once at start.
// Its remote operations live in remote/.
class TVelmoraApiServer {
public:
  // Builds the engine without running its thread: reads VLM_API_BASE, works out the
  // device identity and opens the database. Throws when the database cannot be opened.
  // DataDirectory holds the database and its daily copies; empty: "data/" in AppDirectory.
  TVelmoraApiServer(const std::string& AppDirectory, std::uint16_t FirstPort, const std::string& DataDirectory = "");
  ~TVelmoraApiServer();
  TVelmoraApiServer(const TVelmoraApiServer&) = delete;
  TVelmoraApiServer& operator=(const TVelmoraApiServer&) = delete;

  // How many ports the engine tries, from the first one up.
  static constexpr int Activations = 16;

  // Runs the engine thread: up to Activations activations, one port further after each failure.
  void Start();
  // Waits until the engine thread has ended: after StopServer, or after the last failed
  // activation. Freeing the engine does both.
  void WaitFor();
  // Ends serving; callable from any thread, any number of times, and sticky: a stop asked
  // before or between activations is honoured by the next one.
  void StopServer();

  // How far the engine thread has come: Starting until a listener takes connections
  // (Serving, on Port) or every activation has failed (NoPort).
  enum class EReadiness { Starting, Serving, NoPort };
  // Waits up to Limit for the engine thread to leave Starting; gives where it is then.
  EReadiness WaitForReadiness(std::chrono::milliseconds Limit);

  // The library. Every store call is a member of a TStoreGroup on it, which holds its lock.
  TStore& Store() { return Store_; }

  // Remote (remote/).
  void LoadDeviceIdentity();
  // One request to the public service through curl. Gives reached; Status and
  // ResponseBody are reset first and keep their reset values on every early return.
  bool RemoteRequest(const std::string& Method, const std::string& Url, const std::string& Body,
                     const std::string& Token, std::string& ResponseBody, int& Status);
  std::string BuildSessionJson(bool Refresh);

  std::string AppDir;
  std::string DataDir;  // ends in "/"
  std::atomic<std::uint16_t> Port;
  std::string ApiBase;
  std::string DeviceId;
  std::string DevicePlatform;
  std::string DeviceModel;

private:
  void Run();
  void SetReadiness(EReadiness Reached);

  // The last session answer that depended on the store alone, and the store version it was
  // read at (remote/session.cpp).
  struct TSessionAnswer {
    std::uint32_t StoreVersion;
    std::string Text;
  };

  // Declared after DataDir, which it opens, and before the server, which must end first.
  TStore Store_;
  std::unique_ptr<THttpServer> HttpServer;
  std::atomic<std::shared_ptr<const TSessionAnswer>> LastSessionAnswer;
  std::thread Thread_;
  std::mutex ReadinessLock_;
  std::condition_variable ReadinessChanged_;
  EReadiness Readiness_ = EReadiness::Starting;
};

// The public service's API root, used when VLM_API_BASE is blank.
inline constexpr const char* DefaultApiBase = "https://velmora.app/api/v1";

// Dispatcher and answers (engine/dispatch.cpp).
void HandleRequest(TVelmoraApiServer& Engine, const THttpRequest& Request, THttpResponse& Response);
// Takes the text by value, so that an answer built for the request moves into it uncopied.
void SendJson(TVelmoraApiServer& Engine, std::string Text, int Status, THttpResponse& Response);
// Throws std::system_error when the file exists but cannot be opened.
void SendFile(TVelmoraApiServer& Engine, const std::string& Path, std::string_view ContentType,
              THttpResponse& Response);
// A JSON object, or none for blank text, broken JSON or any other kind of value. Never throws.
std::optional<TJson> ParseJsonObject(std::string_view Text);

} // namespace NVelmora
