// The album's text pieces: the web list's blocks and settings, the user's header taken apart,
// and captions made safe as page text.
#include <gtest/gtest.h>

#include "album/album_html.h"
#include "album/weblist.h"

// One list goes through the parser with good and bad lines mixed, so that a bad line is seen to
// cost a warning and not the block around it.
TEST(AlbumWeblist, BlocksSettingsAndReportedLines)
{
    // Line numbers count from 1 and include blank lines: "stray" is 3, the first "include:" 4,
    // "c:\x\b.jpg" 17 and the second "include:" 20.
    const char *text = "\n\nstray\ninclude:\n<HTML>\n<BODY>\nincludeend:\ncolumns: 3\nthumbheight: -1\nthumbwidth: 200\n"
                       "whipped:  -\nhi-res: yes\ncolumns: many\nsparkle: lots\npath: /pics\na.jpg\nc:\\x\\b.jpg\n"
                       "\n\ninclude:\n<p>two</p>\nincludeend:\nz.jpg\n";
    std::vector<std::string> warnings;
    const auto blocks = weblist_parse(text, &warnings);
    ASSERT_EQ(blocks.size(), 2u);
    const ALBUM_SETTINGS &s = blocks[0].settings;
    EXPECT_EQ(s.header, "<HTML>\n<BODY>\n");
    // The later "columns: many" is refused and leaves the 3 in place.
    EXPECT_EQ(s.columns, 3);
    EXPECT_EQ(s.thumbheight, -1);
    EXPECT_EQ(s.thumbwidth, 200);
    EXPECT_EQ(s.whipped, "");
    EXPECT_TRUE(s.hires);
    EXPECT_EQ(s.path, "/pics");
    ASSERT_EQ(blocks[0].pictures.size(), 2u);
    // The colon of a drive letter must not make the line a setting.
    EXPECT_EQ(blocks[0].pictures[1].name, "c:\\x\\b.jpg");
    EXPECT_EQ(blocks[0].pictures[1].line, 17);
    EXPECT_EQ(blocks[1].line, 20);
    EXPECT_EQ(blocks[1].settings.columns, 4); // each block starts from the defaults
    EXPECT_EQ(blocks[1].pictures[0].name, "z.jpg");
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "line 3: line before the first \"include:\", passed over: stray");
    EXPECT_EQ(warnings[1], "line 13: bad value, the default kept: columns: many");
    EXPECT_EQ(warnings[2], "line 14: unknown line, passed over: sparkle: lots");
    // Only blank lines may come before the first "include:".
    EXPECT_TRUE(weblist_looks_like("\n \ninclude:\n"));
    EXPECT_FALSE(weblist_looks_like("a.jpg\ninclude:\n"));
}

TEST(AlbumHeader, DocumentTagsTakenApartAndElementsClosed)
{
    // In order: a <center> left open is closed at the end; a <div> closes the open <p>, and a
    // stray </span> is dropped; six bare hex digits gain a "#", and a lone "<" is escaped; a
    // colour with more behind it is refused, and <br/> and <img> get no closing tag; a <b> inside
    // a comment opens nothing.
    struct Case {
        const char *html, *title, *background, *body;
    } cases[] = {
        {"<HTML>\n<HEAD><TITLE>My <b>trip</b></TITLE><meta x></HEAD>\n<BODY bgcolor=#c0ffff>\n<center><h1>T</h1>\n"
         "<center>\n<p align=center>\nD.</p>\n</center>\n",
         "My trip", "#c0ffff", "\n\n\n<center><h1>T</h1>\n<center>\n<p align=center>\nD.</p>\n</center>\n</center>"},
        {"<body bgcolor=\"red\"><p>one<div>two</span></div></body></html>", "", "red", "<p>one</p><div>two</div>"},
        {"<body bgcolor='c0ffff'>x < y", "", "#c0ffff", "x &lt; y"},
        {"<body bgcolor=\"red;background:url(x)\"><br/><img src=a.jpg>", "", "", "<br/><img src=a.jpg>"},
        {"<!DOCTYPE html><title>A</title><!-- <b> -->", "A", "", "<!-- <b> -->"},
    };
    for (const auto &c : cases) {
        const ALBUM_HEADER h = album_header_split(c.html);
        EXPECT_EQ(h.title, c.title) << c.html;
        EXPECT_EQ(h.background, c.background) << c.html;
        EXPECT_EQ(h.body, c.body) << c.html;
    }
}

TEST(AlbumText, EscapedAndUtf8)
{
    // Both kinds of quote are escaped, so the result also fits inside a quoted attribute.
    EXPECT_EQ(album_escape("<script>a & \"b\" 'c'</script>"),
              "&lt;script&gt;a &amp; &quot;b&quot; &#39;c&#39;&lt;/script&gt;");
    EXPECT_EQ(album_to_utf8("Caf\xe9\n"), "Caf\xc3\xa9\n");         // Latin-1
    EXPECT_EQ(album_to_utf8("Caf\xc3\xa9"), "Caf\xc3\xa9");          // already UTF-8
    // Only the escape byte itself goes, so the printable "[31m" behind it stays. 0x85 alone is no
    // UTF-8, and as Latin-1 it is a control.
    EXPECT_EQ(album_to_utf8("a\x01\x1b[31mb\x85"), "a[31mb");        // controls left out
    EXPECT_EQ(album_to_utf8("\xe2\xa9"), "\xc3\xa2\xc2\xa9");        // cut UTF-8: Latin-1
}
