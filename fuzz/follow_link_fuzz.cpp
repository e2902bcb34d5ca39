// The window's link policy on any address. PATH is an empty folder, so xdg-open is never
// found and nothing is started; what is exercised is the choice alone.
#include "desktop/desktop.h"
#include "fuzz/fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static NVelmora::NFuzz::TScratchDir EmptyPath("velmora-follow-link");
  ::setenv("PATH", EmptyPath.Path().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  NVelmora::FollowExternalLink(std::string(reinterpret_cast<const char*>(Data), Size));
  return 0;
}
