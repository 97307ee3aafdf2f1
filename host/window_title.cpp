#include "host/window_title.h"

#include <algorithm>

std::string WindowTitle(std::string_view url)
{
    if (url.empty())
        return "vormel_host";
    // A scheme is whatever stands before a "//" that is the address's first "/".
    const size_t nSlash = url.find('/');
    const size_t nAuthority = nSlash != std::string_view::npos && url.substr(nSlash, 2) == "//" ? nSlash + 2 : 0;
    const size_t nEnd = std::min(url.find_first_of("/?#", nAuthority), url.size());
    const size_t nAt = url.substr(nAuthority, nEnd - nAuthority).rfind('@');
    if (nAt == std::string_view::npos)
        return std::string(url);
    return std::string(url.substr(0, nAuthority)) + std::string(url.substr(nAuthority + nAt + 1));
}
