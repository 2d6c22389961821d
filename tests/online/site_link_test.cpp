// The game's own pages named in the scene relative to the site it talks to,
// and what is refused: links that leave the site, and relative links where
// no site is known.
#include <gtest/gtest.h>

#include <string>

#include "online/site_link.h"

namespace {

TEST(SiteLink, ResolvesAgainstTheSitesFolderOrItsRoot) {
    struct Case {
        const char *base, *link, *want;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8080", "about.html", "http://127.0.0.1:8080/about.html"},
        {"http://127.0.0.1:8080/", "about.html#store", "http://127.0.0.1:8080/about.html#store"},
        // The browser's page: its query and fragment are not part of the folder.
        {"https://play.example/zigzag/?seed=3#x", "about.html", "https://play.example/zigzag/about.html"},
        {"https://play.example/zigzag/index.html", "about.html", "https://play.example/zigzag/about.html"},
        {"https://play.example/zigzag/index.html", "/about.html", "https://play.example/about.html"},
        {"HTTPS://Play.example:443/a/b", "c/d.html?x=1", "HTTPS://Play.example:443/a/c/d.html?x=1"},
        {"http://127.0.0.1:8080/", "v1..2/notes.html", "http://127.0.0.1:8080/v1..2/notes.html"},  // no climb
        // A full web address goes out as it is, with or without a site.
        {"", "https://elsewhere.example/page", "https://elsewhere.example/page"},
        {"http://127.0.0.1:8080/", "HTTP://other.example/", "HTTP://other.example/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.link);
        const engine::Result<std::string> got = online::resolveSiteLink(c.base, c.link);
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(*got, c.want);
    }
}

TEST(SiteLink, RefusesLinksThatLeaveTheSiteAndRelativeLinksWithoutOne) {
    struct Case {
        const char *base, *link, *says;
    };
    const Case cases[] = {
        {"", "about.html", "no site"},
        {"http://127.0.0.1:8080/", "//evil.example/x", "neither a web address"},
        {"http://127.0.0.1:8080/", "javascript:alert(1)", "neither a web address"},
        {"http://127.0.0.1:8080/", "file:///etc/passwd", "neither a web address"},
        {"http://127.0.0.1:8080/", "../secret", "neither a web address"},
        {"http://127.0.0.1:8080/", "pages/../../x", "neither a web address"},
        {"http://127.0.0.1:8080/", "", "neither a web address"},
        {"ftp://files.example/", "about.html", "no web address"},
        {"http:///about", "about.html", "names no host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.link);
        const engine::Result<std::string> got = online::resolveSiteLink(c.base, c.link);
        ASSERT_FALSE(got.ok()) << *got;
        EXPECT_NE(got.error().find(c.says), std::string::npos) << got.error();
    }
}

}  // namespace
