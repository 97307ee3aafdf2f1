#pragma once
// The title of the viewer's window: it names the camera without giving its credentials away.

#include <string>
#include <string_view>

// The camera address without its user information ("user:password@" before the host), or
// "vormel_host" without an address. The user information ends at the last "@" before the first
// "/", "?" or "#" after the scheme's "//" (after the start without a scheme), so that an "@" in a
// password never leaves the rest of the password in the title.
std::string WindowTitle(std::string_view url);
