/*
 * Writes shell scripts that append a record of each run to a file, and reads such files back line
 * by line for tests to compare.
 */
#include "tests/desktop/desktop_fixtures.h"

#include "tests/support/temp_dir.h"

#include <fstream>

namespace NVelmora::NTest {

void WriteRecordingProgram(const std::string& Path, const std::string& RecordPath, const std::string& Tail) {
  // The braced group sends all of a run's lines through one append redirection, and Tail runs
  // after it, outside the redirection.
  WriteScript(Path, "{\n"
                    "  for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done\n"
                    "  printf 'cwd:%s\\n' \"$(pwd)\"\n"
                    "  printf 'dmabuf:%s\\n' \"${WEBKIT_DISABLE_DMABUF_RENDERER-unset}\"\n"
                    "  printf 'end\\n'\n"
                    "} >> '" + RecordPath + "'\n" + Tail);
}

void WriteRecordingOpener(const std::string& Path, const std::string& RecordPath) {
  WriteScript(Path, "printf '%s|%s\\n' \"$#\" \"$1\" >> '" + RecordPath + "'\n");
}

std::vector<std::string> ReadLines(const std::string& Path) {
  std::vector<std::string> Lines;
  // If the file cannot be opened, getline fails at once, so a missing file gives an empty vector.
  std::ifstream File(Path);
  for (std::string Line; std::getline(File, Line);) {
    Lines.push_back(Line);
  }
  return Lines;
}

} // namespace NVelmora::NTest
