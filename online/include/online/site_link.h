// The game's own web pages (the about page, served with the browser build by
// zigzag-server) are named in the scene by addresses relative to the site the
// game talks to, so one scene fits every server it is deployed on:
//
//   "about.html"          -> http://HOST:PORT/DIR/about.html
//   "/about.html#privacy" -> http://HOST:PORT/about.html#privacy
//
// The site is the online service's address (--services URL), the page the
// browser build runs in, or the application's "webAddress" setting; a link
// that is already an http or https address goes out as it is.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/result.h"

namespace online {

// `link` against the site at `base` (an http or https address; its query and
// fragment are dropped, and a path not ending in '/' names a page whose
// folder is the one meant). Refused: a relative link with no site, a base
// that is no web address, a link that leaves the site ("//host", "..").
engine::Result<std::string> resolveSiteLink(std::string_view base, std::string_view link);

// The address of the page the browser build runs in; empty in other builds.
std::string pageAddress();

}  // namespace online
