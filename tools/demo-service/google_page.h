#pragma once

#include <string>
#include <string_view>

namespace NVelmora::NDemo {

inline constexpr const char* HtmlType = "text/html; charset=utf-8";

// The page in place of Google's: a link that sends the browser to Callback with Token added.
std::string ContinueAsDemoUserPage(std::string_view Email, const std::string& Callback, std::string_view Token);
// The page for a callback that is not the app's own.
std::string IncompleteSignInPage();

} // namespace NVelmora::NDemo
