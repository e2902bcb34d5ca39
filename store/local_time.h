#pragma once

#include <ctime>
#include <string>

namespace NVelmora {

// The machine's local date and time as "yyyy-mm-dd hh:nn".
std::string LocalTimestamp();

// Now in local time, written with strftime's Format (at most 31 characters).
std::string LocalTimeText(std::time_t Now, const char* Format);

} // namespace NVelmora
