// The browser build's page: the address its own pages are relative to.
#include <emscripten.h>

#include <array>

#include "online/site_link.h"

namespace online {

namespace {
// Writes the page's address into `out` (room for `room` bytes with the
// closing NUL); 0 when it does not fit.
EM_JS(int, zigzag_page_address, (char* out, int room), {
    var address = String(window.location.href);
    if (lengthBytesUTF8(address) + 1 > room) return 0;
    stringToUTF8(address, out, room);
    return 1;
});
}  // namespace

// An address longer than a request target may be is none the game opens pages on.
std::string pageAddress() {
    std::array<char, 4096> text{};
    if (!zigzag_page_address(text.data(), static_cast<int>(text.size()))) return {};
    return text.data();
}

}  // namespace online
