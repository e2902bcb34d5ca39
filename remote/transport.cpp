#include "remote/curl_output.h"

#include "engine/uapi.h"
#include "engine/version.h"

#include "platform/process.h"
#include "platform/text.h"

#include <charconv>
#include <string_view>
#include <vector>

namespace NVelmora {
namespace {

// The descriptor on which curl reads the header lines that must not show on its command line.
constexpr int HeaderFd = 3;

// A line break would let a value smuggle further headers into the request, and a NUL byte
// would cut the argument short, so that curl sent another value than the one checked.
bool IsUnsafeHeaderValue(std::string_view Value) {
  return Value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

int ParseStatus(std::string_view Text) {
  Text = Trim(Text);
  int Status = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Status);
  return Error == std::errc() && End == Text.data() + Text.size() ? Status : 0;
}

} // namespace

bool TVelmoraApiServer::RemoteRequest(const std::string& Method, const std::string& Url, const std::string& Body,
                                      const std::string& Token, std::string& ResponseBody, int& Status) {
  ResponseBody.clear();
  Status = 0;

  const std::string LowerUrl = ToLowerAscii(Trim(Url));
  if (!StartsWith(LowerUrl, "https://") && !StartsWith(LowerUrl, "http://")) {
    return false;
  }
  const std::string Curl = FindProgramOr("curl", "/usr/bin/curl");
  if (Curl.empty()) {
    return false;
  }

  const std::string UpperMethod = ToUpperAscii(Method);
  const std::string_view TrimmedToken = Trim(Token);

  std::vector<std::string> Headers = {"Accept: application/json", "User-Agent: VelmoraDesktop/1.0"};
  if (!DeviceId.empty()) {
    Headers.push_back("X-Vlm-Device-Id: " + DeviceId);
  }
  Headers.push_back("X-Vlm-Platform: " + DevicePlatform);
  Headers.push_back("X-Vlm-App-Version: " + std::string(AppVersion));
  if (!DeviceModel.empty()) {
    Headers.push_back("X-Vlm-Device-Model: " + DeviceModel);
  }
  std::string Authorization;
  if (!TrimmedToken.empty()) {
    Authorization = "Authorization: Bearer " + std::string(TrimmedToken);
    if (IsUnsafeHeaderValue(Authorization)) {
      return false;
    }
    Authorization += '\n';
  }
  for (const std::string& Header : Headers) {
    if (IsUnsafeHeaderValue(Header)) {
      return false;
    }
  }

  // --globoff: brackets and braces in paths and queries reach the service unchanged.
  std::vector<std::string> Args = {"-sS", "-L", "--globoff", "--max-time", "12"};
  if (UpperMethod == "HEAD") {
    // Told "-X HEAD", curl waits for a body that never comes; its own HEAD reads none. The
    // headers it then prints are dropped: the answer is the status alone.
    Args.insert(Args.end(), {"--head", "-o", "/dev/null"});
  } else {
    Args.insert(Args.end(), {"-X", UpperMethod});
  }
  for (std::string& Header : Headers) {
    Args.push_back("-H");
    Args.push_back(std::move(Header));
  }
  // The token and the body are secrets: any local user can read a command line, so they
  // reach curl through pipes, the token as a header file on descriptor 3 and the body on
  // its standard input. Nothing of either is ever written to disk.
  std::vector<TChildInput> Inputs;
  if (!Authorization.empty()) {
    Args.insert(Args.end(), {"-H", "@/dev/fd/" + std::to_string(HeaderFd)});
    Inputs.push_back({HeaderFd, Authorization});
  }
  if (UpperMethod != "GET" && UpperMethod != "HEAD" && !Body.empty()) {
    Args.insert(Args.end(), {"-H", "Content-Type: application/json", "--data-binary", "@-"});
    Inputs.push_back({0, Body});
  }
  Args.push_back("-w");
  Args.push_back("\n" + std::string(CurlStatusMarker) + "%{http_code}");
  Args.push_back(Url);

  TCapturedRun Run;
  try {
    Run = RunCaptured(Curl, Args, Inputs);
  } catch (const std::exception&) {
    return false;
  }

  TCurlOutcome Outcome = ParseCurlOutput(Run.Output, Run.ExitStatus);
  Status = Outcome.Status;
  ResponseBody = std::move(Outcome.Body);
  return Outcome.Reached;
}

TCurlOutcome ParseCurlOutput(std::string_view Output, int ExitStatus) {
  TCurlOutcome Outcome;
  const std::size_t At = Output.rfind(CurlStatusMarker);
  if (At == std::string_view::npos) {
    Outcome.Body = std::string(Trim(Output));
  } else {
    Outcome.Status = ParseStatus(Output.substr(At + CurlStatusMarker.size(), 16));
    Outcome.Body = std::string(Trim(Output.substr(0, At)));
  }
  Outcome.Reached = ExitStatus == 0 && Outcome.Status > 0;
  return Outcome;
}

} // namespace NVelmora
