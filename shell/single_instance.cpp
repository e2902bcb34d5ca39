#include "shell/single_instance.h"

#include "desktop/desktop.h"
#include "shell/run_modes.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace NVelmora {
namespace {

constexpr std::size_t MaxLineLength = 1024;
// The words of the hand-off: a request "show[ page=<page>][ <startup id>]" or "address", and
// a reply "<kind> <url>".
constexpr std::string_view ShowRequest = "show";
constexpr std::string_view AddressRequest = "address";
constexpr std::string_view PageField = "page=";
constexpr std::string_view ShownReply = "shown ";
constexpr std::string_view BannerReply = "banner ";

struct TShowRequest {
  std::string StartupId;
  std::optional<std::string> Page;
};

// The parts of a "show" request; nothing for any other request. A word that is not the page
// is the startup id, as a launch of an older version sends it.
std::optional<TShowRequest> ParseShowRequest(std::string_view Request) {
  if (!Request.starts_with(ShowRequest)) {
    return std::nullopt;
  }
  Request.remove_prefix(ShowRequest.size());
  if (!Request.empty() && !Request.starts_with(' ')) {
    return std::nullopt;
  }
  TShowRequest Show;
  while (!Request.empty()) {
    Request.remove_prefix(1);
    const std::string_view Word = Request.substr(0, Request.find(' '));
    Request.remove_prefix(Word.size());
    if (Word.starts_with(PageField)) {
      Show.Page = ValidPage(Word.substr(PageField.size()));
    } else if (!Word.empty()) {
      Show.StartupId = Word;
    }
  }
  return Show;
}

// A launch writes its line as soon as it is connected. A local client that connects and
// never writes holds the launches behind it up for this long only, far within their own
// 2 s bound for an answer.
constexpr auto RequestTime = std::chrono::milliseconds(250);

} // namespace

TInstancePaths InstancePaths(const std::string& AppDir, const std::string& DataDir) {
  TInstancePaths Paths;
  Paths.Lock = DataDir + "velmora.lock";
  Paths.Socket = DataDir + "velmora.sock";
  if (Paths.Socket.size() > MaxLocalSocketPath && Paths.Socket.rfind(AppDir, 0) == 0) {
    Paths.Socket.erase(0, AppDir.size());
  }
  return Paths;
}

TInstanceServer::TInstanceServer(std::string SocketPath, TAnswer Answer)
    : Path_(std::move(SocketPath)), Answer_(std::move(Answer)), Listener_(ListenLocal(Path_)) {
  int Ends[2];
  if (::pipe2(Ends, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot create a pipe");
  }
  StopRead_.Reset(Ends[0]);
  StopWrite_.Reset(Ends[1]);
  Thread_ = std::thread([this] { Serve(); });
}

TInstanceServer::~TInstanceServer() {
  const char Stop = 's';
  while (::write(StopWrite_.Get(), &Stop, 1) < 0 && errno == EINTR) {
  }
  Thread_.join();
  ::unlink(Path_.c_str());
}

void TInstanceServer::Serve() {
  while (true) {
    pollfd Polls[2] = {{Listener_.Get(), POLLIN, 0}, {StopRead_.Get(), POLLIN, 0}};
    if (::poll(Polls, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    if (Polls[1].revents != 0) {
      return;
    }
    TUniqueFd Connection;
    try {
      Connection = AcceptLocal(Listener_.Get());
    } catch (const std::system_error&) {
      return;  // the listener itself failed: later launches report that nobody answers
    }
    if (!Connection) {
      continue;
    }
    const TDeadline Deadline = std::chrono::steady_clock::now() + RequestTime;
    if (const std::optional<std::string> Request = ReadLine(Connection.Get(), MaxLineLength, Deadline)) {
      WriteAll(Connection.Get(), Answer_(*Request) + "\n", Deadline);
    }
  }
}

std::optional<std::string> AskRunningProgram(const std::string& SocketPath, const std::string& Request,
                                             TDeadline Deadline) {
  const TUniqueFd Connection = ConnectLocal(SocketPath);
  if (!Connection || !WriteAll(Connection.Get(), Request + "\n", Deadline)) {
    return std::nullopt;
  }
  return ReadLine(Connection.Get(), MaxLineLength, Deadline);
}

std::string LaunchRequest(bool Headless, const char* StartupId, const std::optional<std::string>& Page) {
  if (Headless) {
    return std::string(AddressRequest);
  }
  std::string Request(ShowRequest);
  if (Page) {
    Request += ' ';
    Request += PageField;
    Request += ValidPage(*Page);
  }
  // Only a plain token travels: the line must stay one line, and the id is at most a name
  // and a time stamp.
  const std::string_view Id = StartupId != nullptr ? StartupId : "";
  bool Plain = !Id.empty() && Id.size() <= 256 && !Id.starts_with(PageField);
  for (const char Byte : Id) {
    Plain = Plain && Byte > ' ' && Byte < 127;
  }
  if (Plain) {
    Request += ' ';
    Request += Id;
  }
  return Request;
}

std::string AnswerLaunch(const std::string& Request, const std::string& Url, bool Headless) {
  const std::optional<TShowRequest> Show = ParseShowRequest(Request);
  if (!Show || Headless || IsBannerShown()) {
    return std::string(BannerReply) + Url;
  }
  try {
    PresentInterface(Show->StartupId, Show->Page ? PageAddress(Url, Show->Page) : std::string());
  } catch (...) {
    // The interface stays as it is; the later launch still learns that the program runs.
  }
  return std::string(ShownReply) + Url;
}

void FinishHandOff(const std::string& Reply) {
  if (Reply.starts_with(BannerReply)) {
    WriteBannerLine(Reply.substr(BannerReply.size()));
  }
}

} // namespace NVelmora
