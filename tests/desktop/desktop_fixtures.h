#pragma once

#include <string>
#include <vector>

namespace NVelmora::NTest {

// A stand-in program that appends one record to RecordPath per run: its arguments (one
// "arg:" line each), working directory and WEBKIT_DISABLE_DMABUF_RENDERER, then "end".
// Only shell built-ins are used, since PATH may hold nothing else.
void WriteRecordingProgram(const std::string& Path, const std::string& RecordPath, const std::string& Tail = "");

// A stand-in xdg-open that appends "<argument count>|<first argument>" to RecordPath per run.
void WriteRecordingOpener(const std::string& Path, const std::string& RecordPath);

// The lines of a file; none when it does not exist.
std::vector<std::string> ReadLines(const std::string& Path);

} // namespace NVelmora::NTest
