// The album's text pieces: the web list's blocks and settings, the user's header taken apart,
// and captions made safe as page text.
#include <gtest/gtest.h>

#include "album/album_html.h"
#include "album/weblist.h"

TEST(AlbumWeblist, BlocksSettingsAndReportedLines)
{
    const char *text = "\n\nstray\ninclude:\n<HTML>\n<BODY>\nincludeend:\ncolumns: 3\nthumbheight: -1\nthumbwidth: 200\n"
                       "whipped:  -\nhi-res: yes\ncolumns: many\nsparkle: lots\npath: /pics\na.jpg\nc:\\x\\b.jpg\n"
                       "\n\ninclude:\n<p>two</p>\nincludeend:\nz.jpg\n";
    std::vector<std::string> warnings;
    const auto blocks = weblist_parse(text, &warnings);
    ASSERT_EQ(blocks.size(), 2u);
    const ALBUM_SETTINGS &s = blocks[0].settings;
    EXPECT_EQ(s.header, "<HTML>\n<BODY>\n");
    EXPECT_EQ(s.columns, 3);
    EXPECT_EQ(s.thumbheight, -1);
    EXPECT_EQ(s.thumbwidth, 200);
    EXPECT_EQ(s.whipped, "");
    EXPECT_TRUE(s.hires);
    EXPECT_EQ(s.path, "/pics");
    ASSERT_EQ(blocks[0].pictures.size(), 2u);
    EXPECT_EQ(blocks[0].pictures[1].name, "c:\\x\\b.jpg");
    EXPECT_EQ(blocks[0].pictures[1].line, 17);
    EXPECT_EQ(blocks[1].line, 20);
    EXPECT_EQ(blocks[1].settings.columns, 4); // each block starts from the defaults
    EXPECT_EQ(blocks[1].pictures[0].name, "z.jpg");
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "line 3: line before the first \"include:\", passed over: stray");
    EXPECT_EQ(warnings[1], "line 13: bad value, the default kept: columns: many");
    EXPECT_EQ(warnings[2], "line 14: unknown line, passed over: sparkle: lots");
    EXPECT_TRUE(weblist_looks_like("\n \ninclude:\n"));
    EXPECT_FALSE(weblist_looks_like("a.jpg\ninclude:\n"));
    // A byte-order mark before the first line, as some editors write one.
    EXPECT_TRUE(weblist_looks_like("\xEF\xBB\xBFinclude:\r\n"));
    const auto bom = weblist_parse("\xEF\xBB\xBFinclude:\r\nincludeend:\r\na.jpg\r\n", &warnings);
    ASSERT_EQ(bom.size(), 1u);
    ASSERT_EQ(bom[0].pictures.size(), 1u);
    EXPECT_EQ(bom[0].pictures[0].name, "a.jpg");
}

// The header read as a browser reads it: the page it is put in keeps its grid, footer and
// script whatever the header holds.
TEST(AlbumHeader, ReadByTheHtmlParsingRules)
{
    struct Case {
        const char *html, *title, *background, *body, *warning;
    } cases[] = {
        {"<HTML>\n<HEAD><TITLE>My &amp; <b>trip</b></TITLE><meta x></HEAD>\n<BODY bgcolor=#c0ffff>\n<center><h1>T</h1>\n"
         "<center>\n<p align=center>\nD.</p>\n</center>\n",
         "My & <b>trip</b>", "#c0ffff", "\n<center><h1>T</h1>\n<center>\n<p align=\"center\">\nD.</p>\n</center>\n</center>",
         nullptr},
        {"<body bgcolor=\"red\"><p>one<div>two</span></div></body></html>", "", "red", "<p>one</p><div>two</div>", nullptr},
        {"<body bgcolor='c0ffff'>x < y", "", "#c0ffff", "x &lt; y", nullptr},
        {"<p>a</p><title> Late\n title </title>", "Late title", "", "<p>a</p>", nullptr},
        {"<body bgcolor=\"red;background:url(x)\"><br/><img src=a.jpg>", "", "", "<br><img src=\"a.jpg\">", nullptr},
        {"<!DOCTYPE html><title>A</title><!-- <b> --><p>b", "A", "", "<p>b</p>", nullptr},
        // A comment never closed: the rest of the header is in it, and nothing after.
        {"<h1>Trip</h1><!-- note\n<p>hidden", "", "", "<h1>Trip</h1>", "never closed"},
        // Raw text: a script's and a style's text is not HTML.
        {"<script>var n = 3; if (n < 5 && n > 1) { document.title = '</b>'; }</script>", "", "",
         "<script>var n = 3; if (n < 5 && n > 1) { document.title = '</b>'; }</script>", nullptr},
        {"<style>p > b { color: red }</style><p>x", "", "", "<style>p > b { color: red }</style><p>x</p>", nullptr},
        {"<script>if (a < b", "", "", "<script>if (a < b</script>", nullptr},
        // <base> would send every picture, link and the script to another host.
        {"<head><base href=\"http://elsewhere.example/\"></head><p>x", "", "", "<p>x</p>", "<base>"},
        {"<p>x<base href=\"http://elsewhere.example/\">", "", "", "<p>x</p>", "<base>"},
        // A title in Latin-1 converted as the captions are.
        {"<title>d\xe9j\xe0 vu \x93quoted\x94</title>", "d\xc3\xa9j\xc3\xa0 vu \xe2\x80\x9cquoted\xe2\x80\x9d", "", "",
         nullptr},
        // What no end tag ends is kept as text that one does.
        {"<plaintext><b>x", "", "", "<pre>&lt;b&gt;x</pre>", nullptr},
        {"<script><!--<script></script>x", "", "", "<script><!--<script></script>x</script>", nullptr},
        {"<p>a<script><!--<script>", "", "", "<p>a</p>", "<script>"},
        {"<p title='a\"b' onclick=x>&lt;i&gt;</p><textarea></textarea>", "", "",
         "<p title=\"a&quot;b\" onclick=\"x\">&lt;i&gt;</p><textarea></textarea>", nullptr},
        // NOSCRIPT is raw text to a browser with scripts: no end tag may hide in it.
        {"<p>x</p><noscript>&lt;/noscript&gt;&lt;b&gt;<p title=\"</noscript><base href=x>\">n</p></noscript>", "", "",
         "<p>x</p><noscript>&lt;/noscript&gt;&lt;b&gt;<p title=\"&lt;/noscript&gt;&lt;base href=x&gt;\">n</p></noscript>",
         nullptr},
    };
    for (const auto &c : cases) {
        const ALBUM_HEADER h = album_header_split(c.html);
        EXPECT_EQ(h.title, c.title) << c.html;
        EXPECT_EQ(h.background, c.background) << c.html;
        EXPECT_EQ(h.body, c.body) << c.html;
        if (c.warning) {
            ASSERT_EQ(h.warnings.size(), 1u) << c.html;
            EXPECT_NE(h.warnings[0].find(c.warning), std::string::npos) << h.warnings[0];
        } else {
            EXPECT_TRUE(h.warnings.empty()) << c.html << ": " << h.warnings[0];
        }
    }
    EXPECT_FALSE(album_header_split(std::string(300000, 'x')).warnings.empty());
}

TEST(AlbumText, EscapedAndUtf8)
{
    EXPECT_EQ(album_escape("<script>a & \"b\" 'c'</script>"),
              "&lt;script&gt;a &amp; &quot;b&quot; &#39;c&#39;&lt;/script&gt;");
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"Caf\xe9\n", "Caf\xc3\xa9\n"},                       // Latin-1
        {"Caf\xc3\xa9", "Caf\xc3\xa9"},                       // already UTF-8
        {"a\x01\x1b[31mb\x7f", "a[31mb"},                      // controls left out
        {"\xe2\xa9", "\xc3\xa2\xc2\xa9"},                      // cut UTF-8: Windows-1252
        {"\x93Hi\x94 \x96 \x80", "\xe2\x80\x9cHi\xe2\x80\x9d \xe2\x80\x93 \xe2\x82\xac"}, // cp1252 marks kept
        {"x\x81y\xc2\x85z", "xyz"},                            // cp1252 holes, C1 as UTF-8
        {"Caf\xc3\xa9 \xe9", "Caf\xc3\xa9 \xc3\xa9"},          // mixed: each byte on its own
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"},       // a surrogate is no UTF-8
    };
    for (const auto &c : cases) EXPECT_EQ(album_to_utf8(c.in), c.out) << c.in;
}

TEST(AlbumText, BidiControlsIsolated)
{
    const std::string fsi = "\u2068", pdi = "\u2069", rlo = "\u202e", rli = "\u2067";
    EXPECT_EQ(album_isolate("plain \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"), "plain \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d");
    EXPECT_EQ(album_isolate(rlo + "abc"), fsi + rlo + "abc" + pdi);
    EXPECT_EQ(album_isolate(pdi + "a" + rli + "b"), fsi + "a" + rli + "b" + pdi + pdi); // stray closer out
}
