#pragma once

#include <string_view>

namespace NVelmora {

// The program's version as the build gives it: the health answer, the service's request
// headers and --version all say this.
inline constexpr std::string_view AppVersion = VLM_VERSION;

} // namespace NVelmora
