// The device identity from any machine-id and hostname files and USER and HOSTNAME values,
// in a file tree of the target's own.
//
// Input, through FuzzedDataProvider: the last byte says which of the five things are
// present (bit 0 /etc/machine-id, 1 /var/lib/dbus/machine-id, 2 /etc/hostname, 3 USER,
// 4 HOSTNAME); from the front, their contents in that order, each ended by a backslash
// and one more byte ("\\" stands for one backslash).
#include "fuzz/fuzz_support.h"
#include "remote/device_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

using namespace NVelmora;

const std::string& Root() {
  static NFuzz::TScratchDir Dir("velmora-device-identity");
  return Dir.Path();
}

void Place(const std::string& Name, bool Present, const std::string& Content) {
  const std::string Path = Root() + Name;
  if (!Present) {
    ::unlink(Path.c_str());
    return;
  }
  const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (Fd < 0) {
    NFuzz::Fail("cannot create a system file");
  }
  std::string_view Rest = Content;
  while (!Rest.empty()) {
    const ssize_t Written = ::write(Fd, Rest.data(), Rest.size());
    if (Written < 0 && errno == EINTR) {
      continue;
    }
    if (Written < 0) {
      NFuzz::Fail("cannot write a system file");
    }
    Rest.remove_prefix(static_cast<std::size_t>(Written));
  }
  ::close(Fd);
}

void SetVariable(const char* Name, bool Present, const std::string& Value) {
  Present ? ::setenv(Name, Value.c_str(), 1) : ::unsetenv(Name);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::filesystem::create_directories(Root() + "etc");
  std::filesystem::create_directories(Root() + "var/lib/dbus");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzedDataProvider Input(Data, Size);
  const auto Present = Input.ConsumeIntegral<std::uint8_t>();
  Place("etc/machine-id", Present & 1, Input.ConsumeRandomLengthString());
  Place("var/lib/dbus/machine-id", Present & 2, Input.ConsumeRandomLengthString());
  Place("etc/hostname", Present & 4, Input.ConsumeRandomLengthString());
  SetVariable("USER", Present & 8, Input.ConsumeRandomLengthString());
  SetVariable("HOSTNAME", Present & 16, Input.ConsumeRandomLengthString());

  const TDeviceIdentity Identity = LoadDeviceIdentity(Root().substr(0, Root().size() - 1));
  if (Identity.Platform != "linux" || Identity.Id.rfind("lin_", 0) != 0 ||
      Identity.Model.rfind("Linux Desktop (", 0) != 0) {
    NFuzz::Fail("an identity outside its fixed shape");
  }
  return 0;
}
