// The browser build's page: the address its own pages are relative to.
#include <emscripten.h>

#include <cstdlib>

#include "online/site_link.h"

namespace online {

namespace {
EM_JS(char*, zigzag_page_address, (), { return stringToNewUTF8(String(window.location.href)); });
}  // namespace

std::string pageAddress() {
    char* text = zigzag_page_address();
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

}  // namespace online
