#pragma once

#include "platform/local_socket.h"
#include "platform/unique_fd.h"

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace NVelmora {

// One running program per application folder: it holds an exclusive lock on a file in
// data/ for its whole life, and answers later launches on a socket beside it.
struct TInstancePaths {
  std::string Lock;
  // Absolute when it fits a socket address; else, for a data folder inside the application
  // folder, relative to that folder, which is the working directory of every copy.
  std::string Socket;
};
// DataDir ends in "/"; the program runs in AppDir.
TInstancePaths InstancePaths(const std::string& AppDir, const std::string& DataDir);

// Answers requests on the folder's socket on a thread of its own until it is destroyed,
// one connection at a time: one request line in, one reply line out. Answer must not throw.
class TInstanceServer {
public:
  using TAnswer = std::function<std::string(const std::string& Request)>;

  // Replaces a socket file left by a program that was killed. Throws std::system_error.
  TInstanceServer(std::string SocketPath, TAnswer Answer);
  ~TInstanceServer();
  TInstanceServer(const TInstanceServer&) = delete;
  TInstanceServer& operator=(const TInstanceServer&) = delete;

private:
  void Serve();

  std::string Path_;
  TAnswer Answer_;
  TUniqueFd Listener_;
  TUniqueFd StopRead_;
  TUniqueFd StopWrite_;
  std::thread Thread_;
};

// Sends Request to the program listening at SocketPath and gives its reply line; nothing
// when no program listens there or none answered before Deadline.
std::optional<std::string> AskRunningProgram(const std::string& SocketPath, const std::string& Request,
                                             TDeadline Deadline);

// The line a later launch sends: "address" when it runs headless (it only wants the running
// program's address), else "show", followed by " page=" and Page when the launch asks for a
// page (see RequestedPage), and by the desktop's startup id when there is a plain one.
std::string LaunchRequest(bool Headless, const char* StartupId,
                          const std::optional<std::string>& Page = std::nullopt);

// The running program's reply to a request: "banner <url>" when the later launch is to print
// the banner (it asked for the address, or this program itself runs with the banner), else
// "shown <url>" once the interface has been asked to present itself, at the page asked for
// (checked again with ValidPage: the socket is not trusted with it) when there is one.
std::string AnswerLaunch(const std::string& Request, const std::string& Url, bool Headless);

// What the later launch does with the reply: prints the banner line when told to.
void FinishHandOff(const std::string& Reply);

} // namespace NVelmora
