/*
 * Gives each test a scratch folder made with mkdtemp and removed recursively on destruction, plus
 * helpers that write and read whole files and write executable shell scripts.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace NVelmora::NTest {

TTempDir::TTempDir() {
  const char* Base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; mkdtemp replaces the six X characters in place, so the
  // template must be a writable string.
  std::string Template = std::string(Base != nullptr && *Base != '\0' ? Base : "/tmp") + "/velmora-test-XXXXXX";
  if (::mkdtemp(Template.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  Path_ = Template + "/";
}

TTempDir::~TTempDir() {
  std::error_code Ignored;
  // Owner rights on the top folder are restored before removal, and errors are swallowed so the
  // destructor never throws.
  std::filesystem::permissions(Path_, std::filesystem::perms::owner_all, Ignored);
  std::filesystem::remove_all(Path_, Ignored);
}

void WriteFile(const std::string& Path, const std::string& Content) {
  std::ofstream File(Path, std::ios::binary | std::ios::trunc);
  File << Content;
  if (!File) {
    throw std::runtime_error("cannot write " + Path);
  }
}

void WriteScript(const std::string& Path, const std::string& Body) {
  // The newline is added only when Body lacks a trailing one.
  WriteFile(Path, "#!/bin/sh\n" + Body + (Body.empty() || Body.back() != '\n' ? "\n" : ""));
  std::filesystem::permissions(Path, static_cast<std::filesystem::perms>(0755));
}

std::string ReadFile(const std::string& Path) {
  std::ifstream File(Path, std::ios::binary);
  std::ostringstream Content;
  // A missing file gives an empty string.
  Content << File.rdbuf();
  return Content.str();
}

} // namespace NVelmora::NTest
