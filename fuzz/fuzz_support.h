#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace NVelmora::NFuzz {

// A private temporary folder for the life of the process. A target keeps one in a static,
// whose destructor runs when libFuzzer ends the run with exit(); a crashed run leaves it.
class TScratchDir {
public:
  explicit TScratchDir(const char* Tag) {
    const char* Tmp = std::getenv("TMPDIR");
    Path_ = std::string(Tmp != nullptr && *Tmp != '\0' ? Tmp : "/tmp") + "/" + Tag + "-XXXXXX";
    if (::mkdtemp(Path_.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    Path_ += '/';
  }
  ~TScratchDir() {
    std::error_code Ignored;
    std::filesystem::remove_all(Path_, Ignored);
  }
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;

  // Ends with "/".
  const std::string& Path() const { return Path_; }

private:
  std::string Path_;
};

// A finding of the target's own checks, reported as a crash so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* What) {
  std::fprintf(stderr, "fuzz check failed: %s\n", What);
  std::abort();
}

} // namespace NVelmora::NFuzz
