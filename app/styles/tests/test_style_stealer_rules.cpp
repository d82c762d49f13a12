// The style stealer's pure rules: addresses, file and display names, the stolen stylesheet and
// the request filter.
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "app/styles/VTStyleStealerRules.h"

using namespace VTStyleStealerRules;

namespace {

// QVariantMap keeps its keys sorted, so the order written in a JSON literal does not reach the
// generator. Text that fails to parse gives an empty map and no error, so a typo in a literal
// shows up as missing rules in the expectations.
QVariantMap json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object().toVariantMap();
}

// The stylesheet after the fixed header and base rule.
QString body(const QString& css) {
    // These are the last lines of the base rule, and the cut falls right after their first
    // occurrence. They must match the generator's text exactly: if they are not found, indexOf
    // gives -1 and mid cuts at a meaningless place.
    const QString base = QStringLiteral("    padding: 2em;\n}\n\n");
    return css.mid(css.indexOf(base) + base.size());
}

}  // namespace

// This check is looser than the clipboard one below: a bare host passes here but is refused there.
// A scheme with no host after it fails in both.
TEST(StyleStealerRules, AddressValidity) {
    EXPECT_TRUE(isValidURL("example.com"));
    EXPECT_TRUE(isValidURL("https://example.com/a"));
    EXPECT_FALSE(isValidURL("http://"));
    EXPECT_FALSE(isValidURL(""));
}

TEST(StyleStealerRules, ClipboardTakesOnlyOneWholeWebAddress) {
    // Space around the address is trimmed, but text or a second address beside it refuses the
    // whole string. The scheme must be http or https and be followed by two slashes, so
    // "https:example.com" is refused as well.
    struct Case {
        const char* text;
        const char* expected;  // null: refused
    } cases[] = {
        {"  https://example.com/page\n", "https://example.com/page"},
        {"http://a.example.org", "http://a.example.org"},
        {"see https://example.com for more", nullptr},
        {"ftp://example.com/file", nullptr},
        {"https://a.com https://b.com", nullptr},
        {"example.com", nullptr},
        {"https:example.com", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto got = singleFullyQualifiedURLFromString(QString::fromUtf8(c.text));
        // A refusal where an address was expected compares as "(none)", so it fails with a
        // readable message instead of reading an empty optional.
        if (c.expected)
            EXPECT_EQ(got.value_or("(none)"), QString::fromUtf8(c.expected)) << c.text;
        else
            EXPECT_FALSE(got.has_value()) << c.text;
    }
    // A clipboard value that is not text, here a number, is refused too.
    EXPECT_FALSE(singleFullyQualifiedURLFromString(QVariant(42)).has_value());
}

TEST(StyleStealerRules, FileNameFromHost) {
    // The host keeps the capitals it was typed with, so it cannot come from QUrl::host(), which
    // lowercases. User name, port and path are left out, and underscores are dropped: "my_site"
    // becomes "mysite", while "____" leaves nothing and falls back to "untitled.css".
    const std::pair<const char*, const char*> cases[] = {
        {"https://www.Example.com/post", "Example.com.css"},
        {"www.Example.com", "Example.com.css"},
        {"https://my_site.example.com", "mysite.example.com.css"},
        {"https://WWW.example.com", "WWW.example.com.css"},  // "www." is case-sensitive
        {"https://example.com:8080/x", "example.com.css"},
        {"https://user@host.example/x", "host.example.css"},
        {"", "untitled.css"},
        {"http://", "untitled.css"},
        {"https://____/", "untitled.css"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(generateFilenameFromURL(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(StyleStealerRules, DisplayNameFromHost) {
    EXPECT_EQ(extractDomainFromURL("https://www.example.com/a").value_or(""), "Example.com");
    EXPECT_EQ(extractDomainFromURL("https://docs.example.com").value_or(""), "Docs.example.com");
    EXPECT_FALSE(extractDomainFromURL("").has_value());
    EXPECT_FALSE(extractDomainFromURL("not a url").has_value());
}

TEST(StyleStealerRules, EmptyResultGivesHeaderAndBaseRuleOnly) {
    // A null font pointer is allowed and means that there are no fonts. The empty page address is
    // what leaves out the "Styles extracted from" line checked below.
    const QString css = generateCSSFromStyles({}, nullptr, QString());
    EXPECT_TRUE(css.startsWith("/*\nThis document has been created with Vantry.app <"));
    EXPECT_FALSE(css.contains("Styles extracted from"));
    EXPECT_TRUE(css.contains(QString(63, u'-') + "\nTitle: Your style title\n"));
    // endsWith also proves that nothing follows the base rule. body() relies on the same closing
    // lines, so a change to them must be made in both places.
    EXPECT_TRUE(css.endsWith("#wrapper {\n"
                             "    font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif;\n"
                             "    line-height: 1.6;\n    margin: 0 auto;\n    padding: 2em;\n}\n\n"));
    EXPECT_TRUE(generateCSSFromStyles({}, nullptr, "https://x.org/")
                    .contains("Styles extracted from: https://x.org/\n"));
}

TEST(StyleStealerRules, SelectorOrderScopingAndStates) {
    // The map would hand over "#wrapper p" first and "h1" fifth, so the order expected below has
    // to come from the generator's own ranking.
    const QVariantMap styles = json(R"({
        "zz-widget": {"color": "red"},
        ".post": {"margin": "0"},
        "h1": {"font-size": "2em", "color": "#111", ":hover": {"color": "blue"}},
        "#wrapper p": {"color": "#222"},
        "a": {":hover": {"color": "green"}, ":bad": "x"},
        "body": {}
    })");
    // Properties come out by name, color before font-size, and each state follows its element.
    // "#wrapper p" is not prefixed twice, the empty "body" writes no rule, and "a" gets only its
    // hover rule because ":bad" holds a string instead of properties. The unranked "zz-widget"
    // comes last.
    EXPECT_EQ(body(generateCSSFromStyles(styles, nullptr, QString())),
              "#wrapper h1 {\n    color: #111;\n    font-size: 2em;\n}\n\n"
              "#wrapper h1:hover {\n    color: blue;\n}\n\n"
              "#wrapper a:hover {\n    color: green;\n}\n\n"
              "#wrapper p {\n    color: #222;\n}\n\n"
              "#wrapper .post {\n    margin: 0;\n}\n\n"
              "#wrapper zz-widget {\n    color: red;\n}\n\n");
}

TEST(StyleStealerRules, FontsImportsAndFaces) {
    // A font face may be an object with "fullRule" or a plain string. The number 7 and the string
    // that is no @font-face rule are skipped without a trace in the output.
    const QVariantMap fonts = json(R"({
        "imports": ["https://fonts.example/a.css", "https://fonts.example/b.css"],
        "fontFaces": [{"fullRule": "@font-face { src: url('../fonts/a.woff2'); }"},
                      "@font-face { src: url(fonts/b.woff2); }", 7, "not a rule"]
    })");
    const QString css = body(generateCSSFromStyles({}, &fonts,
                                                   "https://example.com/blog/2024/post.html"));
    EXPECT_EQ(css,
              "/* Google Fonts imports */\n"
              "@import url('https://fonts.example/a.css');\n"
              "@import url('https://fonts.example/b.css');\n\n"
              "/* Custom @font-face declarations */\n"
              "@font-face { src: url('https://example.com/blog/fonts/a.woff2'); }\n"
              "@font-face { src: url(https://example.com/blog/2024/fonts/b.woff2); }\n\n");
    // An empty font map must act like the null pointer: no section headings without entries under
    // them.
    const QVariantMap empty;
    EXPECT_EQ(body(generateCSSFromStyles({}, &empty, QString())), "");
}

TEST(StyleStealerRules, FontAddressResolution) {
    const QString page = "https://example.com/blog/2024/post.html";
    // Relative paths start from the page's folder, /blog/2024/, so "../fonts" lands in
    // /blog/fonts. Climbing past the root stops there, "//" takes the page's scheme, and data: and
    // absolute addresses stay as they are. The quotes around an address, or their absence, are
    // kept.
    const std::pair<const char*, const char*> cases[] = {
        {"url('../fonts/a.woff2')", "url('https://example.com/blog/fonts/a.woff2')"},
        {"url(fonts/a.woff2)", "url(https://example.com/blog/2024/fonts/a.woff2)"},
        {"url(./fonts/a.woff2)", "url(https://example.com/blog/2024/fonts/a.woff2)"},
        {"url(\"https://cdn.example/a.woff2\")", "url(\"https://cdn.example/a.woff2\")"},
        {"url(../../../../x.woff)", "url(https://example.com/x.woff)"},
        {"url(/root/x.woff)", "url(https://example.com/root/x.woff)"},
        {"url(//cdn.example/x.woff)", "url(https://cdn.example/x.woff)"},
        {"url(data:font/woff2;base64,AAAA)", "url(data:font/woff2;base64,AAAA)"},
        {"url(a.woff) format('woff'), url(b.ttf)",
         "url(https://example.com/blog/2024/a.woff) format('woff'), url(https://example.com/blog/2024/b.ttf)"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(resolveRelativeURLsInFontFace(QString::fromUtf8(in), page), QString::fromUtf8(out)) << in;
    // With no page address there is nothing to resolve against, so the text is left alone. A page
    // without a path counts as the site's root.
    EXPECT_EQ(resolveRelativeURLsInFontFace("url(a.woff)", ""), "url(a.woff)");
    EXPECT_EQ(resolveRelativeURLsInFontFace("url(a.woff)", "https://example.com"),
              "url(https://example.com/a.woff)");
}

TEST(StyleStealerRules, PartsThatCouldBreakOutAreDropped) {
    // In "h3" the color value would close the rule and start another, and the margin value would
    // open a comment over whatever follows. Only the padding may survive.
    const QVariantMap styles = json(R"({
        "p</style><script>": {"color": "red"},
        "h2 { } body": {"color": "red"},
        "h3": {"color": "red; } body { display: none", "margin": "0 /* x", "padding": "1px",
               "x{": "1", ":hover{}": {"color": "red"}}
    })");
    const QVariantMap fonts = json(R"({
        "imports": ["https://f.example/a.css');</style>", "https://ok.example/a.css"],
        "fontFaces": ["@font-face { src: url(a.woff); } </style><script>x</script>"]
    })");
    DroppedParts dropped;
    const QString css = generateCSSFromStyles(styles, &fonts, QString(), &dropped);
    EXPECT_FALSE(css.contains("</"));
    EXPECT_FALSE(css.contains("display: none"));
    EXPECT_TRUE(css.contains("#wrapper h3 {\n    padding: 1px;\n}\n"));
    EXPECT_TRUE(css.contains("@import url('https://ok.example/a.css');"));
    // The three are the two odd top-level selectors and the ":hover{}" state inside "h3". The
    // three properties are color, margin and "x{". A dropped part does not take its neighbours
    // with it.
    EXPECT_EQ(dropped.selectors.size(), 3);
    EXPECT_EQ(dropped.properties.size(), 3);
    EXPECT_EQ(dropped.imports.size(), 1);
    EXPECT_EQ(dropped.fontFaces, 1);
    // The match ignores case and needs no closing ">", and the text keeps its own capitals.
    EXPECT_EQ(escapedForStyleElement("a</STYLE>b</style"), "a<\\/STYLE>b<\\/style");
}

TEST(StyleStealerRules, RequestFilterRules) {
    struct Case {
        const char* url;
        const char* page;
        FilterRule rule;
    } cases[] = {
        {"http://127.0.0.1:8000/app.js", "localhost", FilterRule::ExternalScript},
        {"http://localhost:8000/video-styles.css", "localhost", FilterRule::ContentWord},
        {"http://localhost:8000/clip.MP4", "localhost", FilterRule::MediaExtension},
        {"https://cdn.example.net/lib.js", "www.example.com", FilterRule::ExternalScript},
        {"https://static.www.example.com/lib.js?v=2", "www.example.com", FilterRule::Allowed},
        {"https://example.com/lib.js", "www.example.com", FilterRule::ExternalScript},
        {"https://www.example.com/media/pic.jpg", "www.example.com", FilterRule::PathFragment},
        {"https://www.example.com/js/analytics.js", "www.example.com", FilterRule::ContentWord},
        {"https://www.example.com/about", "www.example.com", FilterRule::Allowed},
        {"https://cdn.theatlantic.com/media/x", "www.theatlantic.com", FilterRule::PathFragment},
        {"https://cdn.theatlantic.com/thumbs/videoish", "www.theatlantic.com", FilterRule::NewsSiteMedia},
        {"https://www.google-analytics.com/collect", "www.example.com", FilterRule::BlockedHost},
        {"https://www.example.com/logo.png", "www.example.com", FilterRule::UnsafePNG},
    };
    // This check refuses every PNG, which is what turns logo.png into UnsafePNG. Without a check,
    // as in the call after the loop, the same address goes through.
    const auto noPNG = [](const QUrl&) { return false; };
    for (const Case& c : cases)
        EXPECT_EQ(int(filterRequest(QUrl(c.url), c.page, noPNG).rule), int(c.rule)) << c.url;
    EXPECT_FALSE(filterRequest(QUrl("https://www.example.com/logo.png"), "www.example.com").blocked());
    // Both sizes are pinned, so adding or removing an entry in either list means changing the
    // number here.
    EXPECT_EQ(blockedHosts().size(), 26);
    EXPECT_EQ(preferredSelectorOrder().size(), 46);
    EXPECT_EQ(filterRequest(QUrl("http://localhost/a.mp4"), "localhost").logLine,
              "[Style Stealer] Blocking media request by extension: http://localhost/a.mp4");
}

// Refusal needs the first two flags set and the third clear. Each of the other lines flips one
// flag of that case and expects the navigation to go ahead.
TEST(StyleStealerRules, SelectionLock) {
    EXPECT_FALSE(navigationAllowed(true, true, false));
    EXPECT_TRUE(navigationAllowed(true, true, true));
    EXPECT_TRUE(navigationAllowed(true, false, false));
    EXPECT_TRUE(navigationAllowed(false, true, false));
}
