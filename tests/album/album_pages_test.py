"""kadrex-album end to end, without a browser: the album made from a web list that two real
kadrex runs wrote, its pages read back as parsed HTML and checked by tidy, the command line,
and re-runs that must touch only what changed and never a file of the user's.

    /usr/bin/python3 album_pages_test.py KADREX KADREX_ALBUM"""

import os
import re
import shutil
import subprocess
import sys
import unittest
from html.parser import HTMLParser

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from album_fixture import (Fixture, jpeg_size, make_picture, run_measured,  # noqa: E402
                           run_on_terminal)

KADREX, ALBUM = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])


class Page(HTMLParser):
    """The parts of a page the tests look at."""

    def __init__(self, path):
        super().__init__(convert_charrefs=True)
        self.elements = []  # (tag, attrs)
        self.text = {}      # class -> text inside the first element of that class
        self.stack = []
        self.title = ''
        self._in_title = False
        with open(path, encoding='utf-8') as f:
            self.feed(f.read())

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.elements.append((tag, a))
        if tag == 'title':
            self._in_title = True
        if tag not in ('img', 'br', 'meta', 'link'):
            self.stack.append(a.get('class'))

    def handle_endtag(self, tag):
        if tag == 'title':
            self._in_title = False
        if tag not in ('img', 'br', 'meta', 'link') and self.stack:
            self.stack.pop()

    def handle_data(self, data):
        if self._in_title:
            self.title += data
        for c in self.stack:
            if c:
                self.text[c] = self.text.get(c, '') + data

    def all(self, tag, **want):
        return [a for t, a in self.elements if t == tag and all(a.get(k) == v for k, v in want.items())]


def files_state(folder):
    """Every file under the folder with its inode and modification time."""
    state = {}
    for dirpath, _, names in os.walk(folder):
        for n in names:
            p = os.path.join(dirpath, n)
            st = os.stat(p)
            state[os.path.relpath(p, folder)] = (st.st_ino, st.st_mtime_ns)
    return state


class AlbumPages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fx = Fixture(KADREX, ALBUM)
        cls.out = os.path.join(cls.fx.root, 'album')
        os.makedirs(cls.out)
        # A file of the user's, and one that has the name a page would have.
        with open(os.path.join(cls.out, 'notes.txt'), 'w') as f:
            f.write('mine\n')
        with open(os.path.join(cls.out, 'p5.html'), 'w') as f:
            f.write('<p>my own page</p>\n')
        cls.status, cls.output = cls.fx.album('-o', cls.out, '-j', '2')

    @classmethod
    def tearDownClass(cls):
        cls.fx.close()

    def page(self, name):
        return Page(os.path.join(self.out, name))

    def test_made_from_the_last_block(self):
        self.assertEqual(self.status, 0, self.output)
        self.assertIn('Picture 3 of 5', self.output)
        self.assertIn('marked ignore: left out', self.output)
        index = self.page('index.html')
        thumbs = [a for a in index.all('img') if a.get('src', '').startswith('img/')]
        # In date order; the picture marked ignore is left out; p5's page name was taken.
        self.assertEqual([a['src'] for a in thumbs],
                         ['img/p1-t.jpg', 'img/p2-t.jpg', 'img/p4-t.jpg', 'img/p5-2-t.jpg'])
        self.assertEqual([a['href'] for a in index.all('a') if a.get('href', '').endswith('.html')],
                         ['p1.html', 'p2.html', 'p4.html', 'p5-2.html'])
        for a in thumbs:
            self.assertEqual(a['loading'], 'lazy')
            self.assertEqual(a['height'], '150')
            self.assertTrue(a['alt'])
            self.assertEqual(jpeg_size(os.path.join(self.out, a['src'])), (int(a['width']), int(a['height'])))
        self.assertFalse(os.path.exists(os.path.join(self.out, 'p3.html')))
        self.assertEqual(index.title, 'Title')
        self.assertIn('Description.', index.text.get('intro', ''))
        self.assertEqual(index.all('body')[0].get('style'), 'background-color: #c0ffff')
        self.assertEqual(len(index.all('html')), 1)
        self.assertEqual(len(index.all('body')), 1)

    def test_captions_and_dates_as_text(self):
        p2 = self.page('p2.html')
        self.assertEqual(p2.text['caption'], '<script>window.pwned = 1</script> Fish & chips')
        self.assertEqual(p2.all('script'), [{'src': 'album.js'}])
        self.assertRegex(p2.text['date'], r'^\d{1,2}-\d\d-\d{4}$')
        p4 = self.page('p4.html')
        self.assertEqual(p4.text['caption'], 'Caf\u00e9 au lait')  # Latin-1 in the file
        # Cropped to 600 x 300, then turned: 300 x 600, fitted into 800 x 600.
        img = [a for a in p4.all('img') if a['src'] == 'img/p4-m.jpg'][0]
        self.assertEqual((img['width'], img['height']), ('300', '600'))
        self.assertEqual(jpeg_size(os.path.join(self.out, 'img/p4-m.jpg')), (300, 600))
        self.assertEqual(img['alt'], 'Caf\u00e9 au lait')
        # Prev, next and index links
        self.assertEqual([a['href'] for a in p4.all('a')], ['p2.html', 'index.html', 'p5-2.html'])
        body = p4.all('body')[0]
        self.assertEqual((body['data-prev'], body['data-next'], body['data-index']),
                         ('p2.html', 'p5-2.html', 'index.html'))

    def test_every_link_resolves(self):
        for name in os.listdir(self.out):
            if not name.endswith('.html') or name == 'p5.html':
                continue
            page = self.page(name)
            for tag, attr in (('a', 'href'), ('img', 'src'), ('link', 'href'), ('script', 'src')):
                for a in page.all(tag):
                    url = a.get(attr)
                    if url is None or url.startswith('data:'):
                        continue
                    self.assertNotIn(':', url, name)
                    self.assertFalse(url.startswith('/'), name)
                    self.assertTrue(os.path.isfile(os.path.join(self.out, url)), name + ': ' + url)

    def test_tidy_finds_no_errors(self):
        for name in sorted(os.listdir(self.out)):
            if name.endswith('.html') and name != 'p5.html':
                out = subprocess.run(['tidy', '-q', '-e', os.path.join(self.out, name)],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                self.assertLess(out.returncode, 2, name + ':\n' + out.stdout.decode())

    def test_blocks_and_block_choice(self):
        status, text = self.fx.album('--blocks')
        self.assertEqual(status, 0, text)
        self.assertIn('2 blocks', text)
        self.assertIn('1: 3 pictures', text)
        self.assertIn('2: 5 pictures', text)
        out = os.path.join(self.fx.root, 'first')
        status, text = self.fx.album('--block', '1', '-o', out)
        self.assertEqual(status, 0, text)
        thumbs = [a['src'] for a in Page(os.path.join(out, 'index.html')).all('img')]
        self.assertEqual(thumbs, ['img/p1-t.jpg', 'img/p2-t.jpg'])
        status, text = self.fx.album('--block', '3', '-o', out)
        self.assertEqual(status, 1, text)

    def test_command_line(self):
        for args in (['--bogus'], ['-o'], ['-j', '0', '-o', 'x'], ['--block', 'two', '-o', 'x'], []):
            status, text = self.fx.album(*args)
            self.assertEqual(status, 2, args)
            self.assertEqual(len(text.strip().splitlines()), 1, text)
        status, text = self.fx.album('--version')
        self.assertEqual(status, 0)
        self.assertRegex(text, r'^kadrex-album \S+ \(commit \S+\)\n$')
        status, text = self.fx.album('--help')
        self.assertEqual(status, 0)
        self.assertIn('--block', text)

    def test_settings_and_unknown_lines(self):
        lst = os.path.join(self.fx.home, 'kadrex-web', 'trip.txt')
        with open(self.fx.weblist, encoding='latin-1') as f:
            text = f.read()
        text = text.replace('hi-res: no', 'hi-res: yes').replace('picsize: no', 'picsize: yes')
        text = text.replace('whipped:  -', 'whipped:  Made by us & friends').replace('home:', 'home: ../index.html')
        text = text.replace('time: no', 'time: yes\nsparkle: lots')
        text = text.replace('thumbheight: 150', 'thumbheight: 100').replace('<TITLE>Title</TITLE>', '<TITLE>Trip</TITLE>')
        text += 'pics/missing.jpg\n'
        with open(lst, 'w', encoding='latin-1') as f:
            f.write(text)
        out = os.path.join(self.fx.root, 'settings')
        status, output = self.fx.album('-o', out, lst)
        self.assertEqual(status, 1, output)  # the missing picture
        lines = text.splitlines()
        self.assertIn('line %d: unknown line, passed over: sparkle: lots' % (lines.index('sparkle: lots') + 1), output)
        self.assertIn('line %d: picture not found, left out: pics/missing.jpg' % len(lines), output)
        index = Page(os.path.join(out, 'index.html'))
        self.assertEqual(index.title, 'Trip')
        self.assertEqual(index.text['whipped'], 'Made by us & friends')
        self.assertEqual(index.all('a', **{'class': 'home'})[0]['href'], '../index.html')
        self.assertEqual({a['height'] for a in index.all('img')}, {'100'})
        self.assertRegex(index.text['date'], r'^\d{1,2}-\d\d-\d{4} \d{1,2}:\d\d')
        p1 = Page(os.path.join(out, 'p1.html'))
        self.assertIn('640 \u00d7 480 pixels', p1.text['picsize'])
        self.assertEqual(p1.all('a', **{'class': 'hires'})[0]['href'], 'img/p1-f.jpg')
        self.assertEqual(jpeg_size(os.path.join(out, 'img/p1-f.jpg')), (640, 480))
        self.assertEqual(jpeg_size(os.path.join(out, 'img/p4-f.jpg')), (300, 600))

    def test_other_names_with_the_template_settings(self):
        out = os.path.join(self.fx.root, 'folder-album')
        status, text = self.fx.album('-o', out, os.path.join(self.fx.pics, 'p*.jpg'))
        self.assertEqual(status, 0, text)
        thumbs = [a['src'] for a in Page(os.path.join(out, 'index.html')).all('img')]
        self.assertEqual(thumbs, ['img/p1-t.jpg', 'img/p2-t.jpg', 'img/p4-t.jpg', 'img/p5-t.jpg'])

    def test_zz_reruns(self):
        # Run last in this class: it changes a picture and the album.
        before = files_state(self.out)
        status, text = self.fx.album('-o', self.out)
        self.assertEqual(status, 0, text)
        self.assertIn('0 made, 4 unchanged', text)
        self.assertEqual(files_state(self.out), before)

        # One picture's edits change (its file time stays, as kadrex keeps it).
        from album_fixture import set_comment
        set_comment(os.path.join(self.fx.pics, 'p4.jpg'), 'Crop: 500 300 100 100\nRotate: 90\nCaf\xe9 au lait\n')
        status, text = self.fx.album('-o', self.out)
        self.assertEqual(status, 0, text)
        after = files_state(self.out)
        changed = sorted(k for k in after if before.get(k) != after[k])
        self.assertEqual(changed, ['.kadrex-album', 'img/p4-m.jpg', 'img/p4-t.jpg', 'img/p4-t2.jpg', 'img/p4-t3.jpg',
                                   'index.html', 'p4.html'])
        self.assertEqual(jpeg_size(os.path.join(self.out, 'img/p4-m.jpg')), (300, 500))

        # The first block: p4 and p5 leave the album and their files go; the user's stay.
        status, text = self.fx.album('--block', '1', '-o', self.out)
        self.assertEqual(status, 0, text)
        left = set(files_state(self.out))
        self.assertEqual(left, {'.kadrex-album', '.kadrex-album.lock', 'album.css', 'album.js', 'index.html', 'p1.html', 'p2.html',
                                'img/p1-t.jpg', 'img/p1-m.jpg', 'img/p2-t.jpg', 'img/p2-m.jpg',
                                'img/p1-t2.jpg', 'img/p1-t3.jpg', 'img/p2-t2.jpg', 'img/p2-t3.jpg',
                                'notes.txt', 'p5.html'})
        with open(os.path.join(self.out, 'p5.html')) as f:
            self.assertEqual(f.read(), '<p>my own page</p>\n')
        with open(os.path.join(self.out, 'notes.txt')) as f:
            self.assertEqual(f.read(), 'mine\n')

        # A file the album wrote and the user then changed is the user's from then on.
        with open(os.path.join(self.out, 'p2.html'), 'a') as f:
            f.write('<!-- mine now -->\n')
        status, text = self.fx.album('-o', self.out)
        self.assertIn('p2.html', text)
        with open(os.path.join(self.out, 'p2.html')) as f:
            self.assertIn('mine now', f.read())
        self.assertTrue(os.path.exists(os.path.join(self.out, 'p2-2.html')))

    def test_a_folder_of_someone_elses_is_refused(self):
        out = os.path.join(self.fx.root, 'foreign')
        os.makedirs(out)
        with open(os.path.join(out, 'index.html'), 'w') as f:
            f.write('theirs\n')
        status, text = self.fx.album('-o', out)
        self.assertEqual(status, 1, text)
        with open(os.path.join(out, 'index.html')) as f:
            self.assertEqual(f.read(), 'theirs\n')
        with open(os.path.join(out, '.kadrex-album'), 'w') as f:
            f.write('not a manifest\n')
        status, text = self.fx.album('-o', out)
        self.assertEqual(status, 1, text)
        with open(os.path.join(out, '.kadrex-album')) as f:
            self.assertEqual(f.read(), 'not a manifest\n')


T0 = 1500000000  # 2017: the file time most of the pictures below share

# Pictures named on the command line (no web list): name, size, comment, file time, EXIF date.
NAMED = [
    ('gd.jpg', '640x480', 'CREATOR: gd-jpeg v1.0 (using IJG JPEG v62), quality = 90', T0, None),
    ('apple.jpg', '640x480', 'AppleMark\n', T0, None),
    ('gimp.jpg', '640x480', 'Created with GIMP', T0, None),  # with a side file's caption
    ('quotes.jpg', '640x480', 'Gamma: 1.0\n\x93Hi\x94 \x96 there\n', T0, None),
    ('bidi.jpg', '640x480', b'Gamma: 1.0\n\xe2\x80\xaeevil caption\n', T0, None),
    (b'bad\xff\x01\x1bname.jpg', '640x480', None, T0, None),
    # File times in one order, the EXIF dates shown in the other.
    ('x1.jpg', '640x480', None, 1000000000, '2008:04:19 10:00:00'),
    ('x2.jpg', '640x480', None, 1100000000, '2008:01:22 10:00:00'),
]


def names_of(index):
    return [a['href'] for a in index.all('a') if a.get('href', '').endswith('.html')]


class AlbumInput(unittest.TestCase):
    """What an album meets from outside: other programs' comments, old web lists, hostile
    sizes, names and lines with terminal controls, text in other charsets."""

    @classmethod
    def setUpClass(cls):
        cls.fx = Fixture(KADREX, ALBUM)
        cls.root = cls.fx.root
        cls.named = os.path.join(cls.root, 'named')
        os.makedirs(cls.named)
        for name, size, comment, mtime, exif in NAMED:
            path = os.path.join(os.fsencode(cls.named), os.fsencode(name))
            make_picture(path, size, comment=comment, mtime=mtime, exif_date=exif)
        with open(os.path.join(cls.named, 'gimp.txt'), 'w') as f:
            f.write('From the side file\n')
        cls.out = os.path.join(cls.root, 'named-album')
        cls.status, cls.output = cls.fx.album('-o', cls.out, cls.named)

    @classmethod
    def tearDownClass(cls):
        cls.fx.close()

    def page(self, name):
        return Page(os.path.join(self.out, name))

    def test_other_programs_comments_are_no_captions(self):
        self.assertEqual(self.status, 0, self.output)
        for stem in ('gd', 'apple'):
            p = self.page(stem + '.html')
            self.assertNotIn('caption', p.text, stem)
            self.assertEqual(p.all('img')[0]['alt'], stem + '.jpg')
            self.assertEqual(p.title, stem + '.jpg - named')
        gimp = self.page('gimp.html')
        self.assertEqual(gimp.text['caption'], 'From the side file')  # the side file's caption stays
        with open(os.path.join(self.out, 'index.html'), encoding='utf-8') as f:
            index = f.read()
        for other in ('CREATOR', 'gd-jpeg', 'AppleMark', 'Created with GIMP'):
            self.assertNotIn(other, index)

    def test_text_table(self):
        """The smaller cases, one row each: (page, what is looked at, expected)."""
        index = self.page('index.html')
        bad = [n for n in names_of(index) if n.startswith('bad')][0]
        cases = [
            # cp1252 quote marks and dash converted, not dropped
            ('quotes.html', 'caption', '\u201cHi\u201d \u2013 there'),
            # a bidi override in a caption stays inside an isolate, in the tab's title too
            ('bidi.html', 'caption', '\u2068\u202eevil caption\u2069'),
            ('bidi.html', 'title', '\u2068\u202eevil caption\u2069 - named'),
            # bad UTF-8 and control bytes in a name: clean text in alt and title
            (bad, 'title', 'bad\u00ffname.jpg - named'),
            (bad, 'alt', 'bad\u00ffname.jpg'),
            # no web list: the folder's name as title and heading, the plain look, no template text
            ('index.html', 'title', 'named'),
            ('index.html', 'intro', 'named'),
            ('index.html', 'body class', 'plain'),
        ]
        for page, what, want in cases:
            p = self.page(page)
            got = {'title': lambda: p.title, 'alt': lambda: p.all('img')[0]['alt'],
                   'body class': lambda: p.all('body')[0].get('class')}.get(what, lambda: p.text.get(what, '').strip())()
            self.assertEqual(got, want, (page, what))
        with open(os.path.join(self.out, 'index.html'), encoding='utf-8') as f:
            text = f.read()
        self.assertNotIn('Description.', text)
        self.assertNotIn('Title', text)
        self.assertIsNone(index.all('body')[0].get('style'))  # no cyan
        # Control characters in no page at all, and every page is UTF-8.
        for name in os.listdir(self.out):
            if name.endswith('.html'):
                with open(os.path.join(self.out, name), 'rb') as f:
                    data = f.read()
                data.decode('utf-8')
                self.assertIsNone(re.search(rb'[\x00-\x08\x0b-\x1f\x7f]', data), name)

    def test_order_of_the_dates_shown_then_names(self):
        index = self.page('index.html')
        order = names_of(index)
        self.assertEqual(order[:2], ['x2.html', 'x1.html'])  # EXIF dates, not file times
        rest = order[2:]
        self.assertEqual(rest, sorted(rest, key=lambda n: n.encode()))  # one file time: by name
        self.assertEqual(len(rest), 6)
        self.assertEqual(self.page('x2.html').text['date'], '1-22-2008')

    def test_thumbnails_for_dense_screens(self):
        index = self.page('index.html')
        img = [a for a in index.all('img') if a['src'] == 'img/x1-t.jpg'][0]
        self.assertEqual(img['srcset'], 'img/x1-t.jpg 1x, img/x1-t2.jpg 2x, img/x1-t3.jpg 3x')
        for d in (2, 3):
            self.assertEqual(jpeg_size(os.path.join(self.out, 'img/x1-t%d.jpg' % d)), (200 * d, 150 * d))
        # A picture without the pixels for them gets none.
        small = os.path.join(self.root, 'small')
        os.makedirs(small)
        make_picture(os.path.join(small, 's.jpg'), '600x400')
        out = os.path.join(self.root, 'small-album')
        status, text = self.fx.album('-o', out, small)
        self.assertEqual(status, 0, text)
        img = Page(os.path.join(out, 'index.html')).all('img')[0]
        self.assertEqual(img['srcset'], 'img/s-t.jpg 1x, img/s-t2.jpg 2x')
        self.assertFalse(os.path.exists(os.path.join(out, 'img/s-t3.jpg')))

    def test_hostile_sizes(self):
        """Pictures one pixel high: every copy bounded on both sides, memory under 100 MB."""
        folder = os.path.join(self.root, 'strips')
        os.makedirs(folder)
        # Wider than ImageMagick's policy lets it make: written by cjpeg from a PPM.
        ppm = b'P6\n20000 1\n255\n' + bytes(range(256)) * (20000 * 3 // 256) + bytes(20000 * 3 % 256)
        r = subprocess.run(['cjpeg', '-quality', '90'], input=ppm, stdout=subprocess.PIPE)
        self.assertEqual(r.returncode, 0)
        with open(os.path.join(folder, 'wide.jpg'), 'wb') as f:
            f.write(r.stdout)
        make_picture(os.path.join(folder, 'crop.jpg'), '1920x1080', comment='Crop: 1919 1 0 0\n')
        make_picture(os.path.join(folder, 'strip.jpg'), '800x2', 'gradient:red-blue')
        out = os.path.join(self.root, 'strips-album')
        status, text, rss = run_measured([ALBUM, '-j', '1', '-o', out, folder], self.root, self.fx.env())
        self.assertEqual(status, 0, text)
        self.assertLess(rss, 100 * 1024 * 1024)
        sizes = {}
        for name in os.listdir(os.path.join(out, 'img')):
            w, h = jpeg_size(os.path.join(out, 'img', name))
            sizes[name] = (w, h)
            self.assertLessEqual(w, 3 * 600, name)  # the widest: 4 x a 150-pixel box, at 3x
            self.assertLessEqual(h, 3 * 150, name)
        self.assertEqual(sizes['wide-t.jpg'], (600, 1))
        self.assertEqual(sizes['crop-t.jpg'], (600, 1))
        self.assertEqual(sizes['strip-t.jpg'], (600, 2))
        self.assertEqual(sizes['wide-m.jpg'], (800, 1))

    def test_weblist_with_a_byte_order_mark(self):
        home = os.path.join(self.root, 'bomhome')
        os.makedirs(os.path.join(home, 'kadrex-web'))
        text = ('\ufeffinclude:\r\n<title>BOM</title>\r\nincludeend:\r\npath: %s\r\nx1.jpg\r\n' % self.named)
        lst = os.path.join(home, 'kadrex-web', 'weblist.txt')
        with open(lst, 'w', encoding='utf-8', newline='') as f:
            f.write(text)
        env = self.fx.env()
        env['HOME'] = home
        for args in ([], [lst]):
            out = os.path.join(self.root, 'bom-album-%d' % len(args))
            r = subprocess.run([ALBUM, '-o', out] + args, cwd=self.root, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
            text = r.stdout.decode(errors='replace')
            self.assertEqual(r.returncode, 0, text)
            self.assertEqual(Page(os.path.join(out, 'index.html')).title, 'BOM')
            self.assertIn('Picture 1 of 1', text)

    def test_names_and_lines_escaped_on_a_terminal(self):
        folder = os.path.join(self.root, 'esc')
        os.makedirs(folder)
        evil = b'\x1b]2;PWNED\x07\x1b[2J.jpg'
        make_picture(os.path.join(os.fsencode(folder), evil), '64x48')
        lst = os.path.join(folder, 'list.txt')
        with open(lst, 'wb') as f:
            f.write(b'include:\nincludeend:\nsparkle\x1b[2J: \x1b]2;PWNED\x07\n' + os.fsencode(folder) + b'/' + evil +
                    b'\nmissing\x1b[31m.jpg\n')
        status, data = run_on_terminal([ALBUM, '-o', os.path.join(self.root, 'esc-album'), lst], self.root,
                                       self.fx.env())
        self.assertEqual(status, 1, data)  # the missing picture
        self.assertNotIn(b'\x1b', data)
        self.assertNotIn(b'\x07', data)
        self.assertIn(b'\\033]2;PWNED\\a\\033[2J.jpg', data)  # the picture's name, escaped
        self.assertIn(b'sparkle\\033[2J', data)                 # the web list's garbage line
        self.assertIn(b'missing\\033[31m.jpg', data)

    def test_relative_names_of_an_old_list(self):
        """`cd trip; kadrex pics` with ~/pics/IMG_0001.jpg another photo."""
        home = os.path.join(self.root, 'h5')
        trip = os.path.join(home, 'trip')
        for d in ('kadrex-web', 'pics', 'trip/pics'):
            os.makedirs(os.path.join(home, d))
        make_picture(os.path.join(home, 'pics', 'IMG_0001.jpg'), '640x480')
        make_picture(os.path.join(trip, 'pics', 'IMG_0001.jpg'), '480x640')
        env = self.fx.env()
        env['HOME'] = home
        with open(os.devnull, 'rb') as null:
            r = subprocess.run([KADREX, 'pics'], cwd=trip, env=env, stdin=null, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout)
        lst = os.path.join(home, 'kadrex-web', 'weblist.txt')
        with open(lst) as f:
            written = f.read()
        self.assertTrue(written.endswith('\n' + os.path.join(os.path.realpath(trip), 'pics', 'IMG_0001.jpg') + '\n'),
                        written)
        out = os.path.join(self.root, 'trip-album')
        r = subprocess.run([ALBUM, '-o', out], cwd=trip, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertNotIn(b'more than one folder', r.stdout)
        self.assertEqual(jpeg_size(os.path.join(out, 'img/IMG_0001-m.jpg')), (450, 600))  # trip's own
        # A list written before: the relative name is in both folders, reported, the first taken.
        with open(lst, 'w') as f:
            f.write(written.replace(os.path.join(os.path.realpath(trip), 'pics', 'IMG_0001.jpg'), 'pics/IMG_0001.jpg'))
        r = subprocess.run([ALBUM, '-o', out], cwd=trip, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        text = r.stdout.decode()
        self.assertEqual(r.returncode, 0, text)
        self.assertIn('pics/IMG_0001.jpg is found in more than one folder; the first is taken', text)
        first = text.index('more than one folder')
        self.assertLess(text.index(os.path.join(os.path.realpath(home), 'pics', 'IMG_0001.jpg'), first),
                        text.index(os.path.join(os.path.realpath(trip), 'pics', 'IMG_0001.jpg'), first))
        self.assertEqual(jpeg_size(os.path.join(out, 'img/IMG_0001-m.jpg')), (640, 480))  # path: (~) first


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0], '-v'])
