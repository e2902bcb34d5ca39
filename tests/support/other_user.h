#pragma once

#include "tests/support/velmora_process.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace NVelmora::NTest {

// The unprivileged user the tests run clients and programs as; only root can switch to it.
inline constexpr uid_t OtherUser = 65534;

// The permission bits of Path; 0 when it does not exist.
mode_t ModeOf(const std::string& Path);

// curl run as OtherUser against 127.0.0.1:Port: the body, a space, the status. A Body is
// sent as a JSON POST.
std::string CurlAsOtherUser(std::uint16_t Port, const std::string& Target, const std::string& Body = "");

// Options that start Program --headless as OtherUser with HOME set to Home.
TVelmoraOptions HeadlessAsOtherUser(const std::string& Program, const std::string& Home);

} // namespace NVelmora::NTest
