/*
 * Formats a time as local-time text with strftime, for the store's timestamps.
 */
#include "store/local_time.h"

#include <ctime>

namespace NVelmora {

std::string LocalTimestamp() {
  return LocalTimeText(std::time(nullptr), "%Y-%m-%d %H:%M");
}

std::string LocalTimeText(std::time_t Now, const char* Format) {
  std::tm Local{};
  localtime_r(&Now, &Local);
  char Text[32];
  // strftime gives 0 when the text would not fit, leaving the string empty.
  return std::string(Text, std::strftime(Text, sizeof Text, Format, &Local));
}

} // namespace NVelmora
