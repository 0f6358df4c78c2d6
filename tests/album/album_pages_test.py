"""kadrex-album end to end, without a browser: the album made from a web list that two real
kadrex runs wrote, its pages read back as parsed HTML and checked by tidy, the command line,
and re-runs that must touch only what changed and never a file of the user's.

    /usr/bin/python3 album_pages_test.py KADREX KADREX_ALBUM"""

import os
import shutil
import subprocess
import sys
import unittest
from html.parser import HTMLParser

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from album_fixture import Fixture, jpeg_size  # noqa: E402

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
        self.assertEqual(changed, ['.kadrex-album', 'img/p4-m.jpg', 'img/p4-t.jpg', 'index.html', 'p4.html'])
        self.assertEqual(jpeg_size(os.path.join(self.out, 'img/p4-m.jpg')), (300, 500))

        # The first block: p4 and p5 leave the album and their files go; the user's stay.
        status, text = self.fx.album('--block', '1', '-o', self.out)
        self.assertEqual(status, 0, text)
        left = set(files_state(self.out))
        self.assertEqual(left, {'.kadrex-album', '.kadrex-album.lock', 'album.css', 'album.js', 'index.html', 'p1.html', 'p2.html',
                                'img/p1-t.jpg', 'img/p1-m.jpg', 'img/p2-t.jpg', 'img/p2-m.jpg',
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


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0], '-v'])
