#pragma once

#include <string>
#include <string_view>

namespace NVelmora {

struct TWindowSession;

// "http://127.0.0.1:19029" for "http://127.0.0.1:19029/#/jobs": the scheme and the host with
// its port, lower-cased; empty when Url has no "scheme://host".
std::string OriginOf(std::string_view Url);

// Uri is an address of Origin itself (that origin, then the end, '/', '?' or '#'), so that
// "http://127.0.0.1:19029@example.org/" or the same host on another port is not.
bool IsOwnAddress(std::string_view Uri, std::string_view Origin);

// The window's own right-click menu, for the window's life: WebKit's entries are kept only
// when their action is harmless here (copy, cut, paste, select all, spelling), and a link
// gets "Open Link" (an address of the page's own origin, opened in the window) or "Open Link
// in Browser" (any other, through FollowExternalLink), and "Copy Link Address". Nothing that
// downloads, opens another window, stops, reloads or inspects remains. Without the toolkit's
// menu functions there is no context menu at all, since WebKit's own offers all of that.
class TContextMenu {
public:
  explicit TContextMenu(TWindowSession& Session);
  ~TContextMenu();
  TContextMenu(const TContextMenu&) = delete;
  TContextMenu& operator=(const TContextMenu&) = delete;

private:
  TWindowSession& Session_;
};

} // namespace NVelmora
