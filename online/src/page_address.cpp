#include "online/site_link.h"

namespace online {

// Only the browser build runs in a page (web/page_address_web.cpp).
std::string pageAddress() { return {}; }

}  // namespace online
