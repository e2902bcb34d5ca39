/*
 * Runs curl and the program as user and group 65534 through setpriv. The setpriv arguments set the
 * real and effective ids, clear supplementary groups and then run what follows "--".
 */
#include "tests/support/other_user.h"

#include "platform/process.h"

#include <sys/stat.h>

#include <vector>

namespace NVelmora::NTest {
namespace {

const std::vector<std::string> AsOtherUser = {"--reuid=65534", "--regid=65534", "--clear-groups", "--"};

} // namespace

mode_t ModeOf(const std::string& Path) {
  struct stat Info {};
  // The 07777 mask keeps the setuid, setgid and sticky bits with the permissions; a failed stat
  // gives 0.
  return ::stat(Path.c_str(), &Info) == 0 ? (Info.st_mode & 07777) : 0;
}

std::string CurlAsOtherUser(std::uint16_t Port, const std::string& Target, const std::string& Body) {
  std::vector<std::string> Args = AsOtherUser;
  // The -w format appends a space and the status code after the body.
  Args.insert(Args.end(), {"/usr/bin/curl", "-s", "-w", " %{http_code}"});
  if (!Body.empty()) {
    Args.insert(Args.end(), {"-H", "Content-Type: application/json", "--data", Body});
  }
  Args.push_back("http://127.0.0.1:" + std::to_string(Port) + Target);
  return RunCaptured("/usr/bin/setpriv", Args).Output;
}

TVelmoraOptions HeadlessAsOtherUser(const std::string& Program, const std::string& Home) {
  TVelmoraOptions Options;
  Options.Launch = "/usr/bin/setpriv";
  Options.Args = AsOtherUser;
  Options.Args.insert(Options.Args.end(), {Program, "--headless"});
  Options.Env = {{"HOME", Home}, {"XDG_DATA_HOME", std::nullopt}};
  return Options;
}

} // namespace NVelmora::NTest
