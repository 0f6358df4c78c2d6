"""kadrex-album in a real browser: Debian's chromium, headless, driven through WebDriver
(chromium-driver, python3-selenium), opening the album from disk. The grid, clicks, the arrow
keys and Escape, the console, a caption holding a script, and the grid at a phone's width.

    /usr/bin/python3 album_browser_test.py KADREX KADREX_ALBUM [SHOT_FOLDER]

Where the browser cannot run the test is skipped (status 77), except under CI=true, where it
fails."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from album_fixture import Fixture, make_picture  # noqa: E402

KADREX, ALBUM = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
SKIP = 77


def unavailable(why):
    print('album browser test: ' + why)
    sys.exit(1 if os.environ.get('CI') == 'true' else SKIP)


try:
    from selenium import webdriver
    from selenium.common.exceptions import NoAlertPresentException
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError as e:
    unavailable('no selenium for this python (%s): apt-get install python3-selenium' % e)


def start_browser(width, height, phone=False, scale=2):
    o = Options()
    for a in ('--headless', '--no-sandbox', '--disable-gpu', '--hide-scrollbars',
              '--window-size=%d,%d' % (width, height)):
        o.add_argument(a)
    if phone:  # a touch screen of that width, reading the page's viewport setting
        o.add_experimental_option('mobileEmulation', {
            'deviceMetrics': {'width': width, 'height': height, 'pixelRatio': scale, 'touch': True}})
    o.binary_location = '/usr/bin/chromium'
    o.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=o)


def columns(d):
    return d.execute_script(
        'return getComputedStyle(document.querySelector("ul.grid")).gridTemplateColumns.split(" ").length')


class AlbumBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fx = Fixture(KADREX, ALBUM)
        cls.out = os.path.join(cls.fx.root, 'album')
        status, text = cls.fx.album('-o', cls.out)
        assert status == 0, text
        try:
            cls.d = start_browser(1400, 1000)
        except Exception as e:  # no browser here
            cls.fx.close()
            unavailable('chromium cannot run: %s' % e)

        # A header with what broke pages before: a script comparing with "<", a <base> to
        # another host, a comment never closed; and a caption with a long address.
        more = os.path.join(cls.fx.root, 'more')
        os.makedirs(more)
        cls.url_caption = 'See https://example.org/' + 'long-path-segment-' * 12 + 'end'
        make_picture(os.path.join(more, 'url.jpg'), comment='Gamma: 1.0\n%s\n' % cls.url_caption)
        header_list = os.path.join(cls.fx.root, 'header.txt')
        with open(header_list, 'w') as f:
            f.write('include:\n<html><head><title>Header test</title>\n'
                    '<base href="http://kadrex-base.invalid/">\n</head>\n<body bgcolor=#eeeeee>\n<h1>Trip</h1>\n'
                    '<script>var n = 3; if (n < 5 && n > 1) { window.headerScript = n; }</script>\n'
                    '<!-- a note never closed\nincludeend:\n'
                    'path: %s\np1.jpg\np2.jpg\np4.jpg\n%s\n' % (cls.fx.pics, os.path.join(more, 'url.jpg')))
        cls.header_out = os.path.join(cls.fx.root, 'header-album')
        status, cls.header_text = cls.fx.album('-o', cls.header_out, header_list)
        assert status == 0, cls.header_text

    @classmethod
    def tearDownClass(cls):
        cls.d.quit()
        cls.fx.close()

    def url(self, name):
        return 'file://' + os.path.join(self.out, name)

    def wait_for(self, name):
        WebDriverWait(self.d, 10).until(lambda d: d.current_url.endswith('/' + name))

    def console_errors(self):
        return [m for m in self.d.get_log('browser') if m['level'] == 'SEVERE']

    def key(self, k):
        self.d.find_element(By.TAG_NAME, 'body').send_keys(k)

    def test_grid_click_keys(self):
        d = self.d
        d.get(self.url('index.html'))
        thumbs = d.find_elements(By.CSS_SELECTOR, 'ul.grid img')
        self.assertEqual(len(thumbs), 4)
        d.execute_script('window.scrollTo(0, document.body.scrollHeight)')
        WebDriverWait(d, 10).until(lambda d: d.execute_script(
            'return [...document.querySelectorAll("ul.grid img")].every(i => i.complete && i.naturalHeight > 0)'))
        for t in thumbs:
            self.assertEqual(t.size['height'], 150)
            self.assertEqual(d.execute_script('return arguments[0].naturalHeight', t), 150)
        # Four columns on a wide screen: one row.
        self.assertEqual(columns(d), 4)
        self.assertEqual(len({t.location['y'] for t in thumbs}), 1)
        if len(sys.argv) > 3:
            d.save_screenshot(os.path.join(sys.argv[3], 'album-wide.png'))
        png = d.get_screenshot_as_png()
        self.assertGreater(len(png), 1000)

        thumbs[0].click()
        self.wait_for('p1.html')
        self.key(Keys.ARROW_RIGHT)
        self.wait_for('p2.html')
        # The caption is text, and its script never ran.
        cap = d.find_element(By.CSS_SELECTOR, 'figcaption.caption')
        self.assertEqual(cap.text, '<script>window.pwned = 1</script> Fish & chips')
        self.assertIsNone(d.execute_script('return window.pwned'))
        with self.assertRaises(NoAlertPresentException):
            d.switch_to.alert.text
        self.key(Keys.ARROW_RIGHT)
        self.wait_for('p4.html')
        self.key(Keys.ARROW_RIGHT)
        self.wait_for('p5.html')
        self.key(Keys.ARROW_RIGHT)  # the last: stays
        self.key(Keys.ARROW_LEFT)
        self.wait_for('p4.html')
        img = d.find_element(By.CSS_SELECTOR, 'figure img')
        self.assertEqual((img.size['width'], img.size['height']), (300, 600))
        self.key(Keys.ESCAPE)
        self.wait_for('index.html')
        self.assertEqual(self.console_errors(), [])

    def test_phone_width(self):
        d = start_browser(390, 844, phone=True)
        try:
            d.get(self.url('index.html'))
            thumbs = d.find_elements(By.CSS_SELECTOR, 'ul.grid img')
            self.assertEqual(len(thumbs), 4)
            self.assertEqual(d.execute_script('return window.innerWidth'), 390)
            self.assertEqual(columns(d), 2)
            cells = d.find_elements(By.CSS_SELECTOR, 'ul.grid li')
            self.assertEqual(len({c.location['y'] + c.size['height'] for c in cells}), 2)  # two rows
            for t in thumbs:
                self.assertLessEqual(t.location['x'] + t.size['width'], 390)
            if len(sys.argv) > 3:
                d.save_screenshot(os.path.join(sys.argv[3], 'album-phone.png'))
            d.get(self.url('p2.html'))
            img = d.find_element(By.CSS_SELECTOR, 'figure img')
            self.assertLessEqual(img.size['width'], 390)
            # A swipe to the left moves on to the next picture, one to the right back.
            d.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': True, 'maxTouchPoints': 1})
            for x0, x1, name in ((300, 60, 'p4.html'), (60, 300, 'p2.html')):
                d.execute_cdp_cmd('Input.dispatchTouchEvent', {'type': 'touchStart', 'touchPoints': [{'x': x0, 'y': 300}]})
                d.execute_cdp_cmd('Input.dispatchTouchEvent', {'type': 'touchMove', 'touchPoints': [{'x': (x0 + x1) // 2, 'y': 305}]})
                d.execute_cdp_cmd('Input.dispatchTouchEvent', {'type': 'touchMove', 'touchPoints': [{'x': x1, 'y': 310}]})
                d.execute_cdp_cmd('Input.dispatchTouchEvent', {'type': 'touchEnd', 'touchPoints': []})
                WebDriverWait(d, 10).until(lambda d: d.current_url.endswith('/' + name))
            self.assertEqual([m for m in d.get_log('browser') if m['level'] == 'SEVERE'], [])
        finally:
            d.quit()

    def test_header_cases(self):
        """The header's script runs, its comment and <base> reach nothing after them."""
        self.assertIn("The web list's header: <base> is left out", self.header_text)
        self.assertIn('never closed', self.header_text)
        d = self.d
        d.get('file://' + os.path.join(self.header_out, 'index.html'))
        thumbs = d.find_elements(By.CSS_SELECTOR, 'ul.grid img')
        self.assertEqual(len(thumbs), 4)
        self.assertEqual(d.title, 'Header test')
        self.assertEqual(d.execute_script('return window.headerScript'), 3)
        self.assertEqual(d.find_element(By.CSS_SELECTOR, 'footer, script[src="album.js"]').get_attribute('src')
                         .split('/')[-1], 'album.js')
        d.execute_script('window.scrollTo(0, document.body.scrollHeight)')
        WebDriverWait(d, 10).until(lambda d: d.execute_script(
            'return [...document.querySelectorAll("ul.grid img")].every(i => i.complete && i.naturalHeight > 0)'))
        # Every address the page loads from is the album's own (a <base> would have sent them all
        # to its host).
        urls = d.execute_script('return [...document.images].map(i => i.currentSrc)'
                                '.concat([...document.scripts].filter(s => s.src).map(s => s.src))'
                                '.concat([...document.querySelectorAll("link[rel=stylesheet], a")].map(l => l.href))')
        self.assertEqual(len(urls), 4 + 1 + 1 + 4)
        for url in urls:
            self.assertTrue(url.startswith('file://' + self.header_out + '/'), url)
        self.assertIsNone(d.execute_script('return document.querySelector("base")'))
        self.assertEqual(self.console_errors(), [])  # no syntax error from the header's script
        # The album's own script still runs: the arrow key moves on.
        thumbs[0].click()
        self.wait_for('p1.html')
        self.key(Keys.ARROW_RIGHT)
        self.wait_for('p2.html')

    def test_phone_of_density_3(self):
        """375 pixels wide at 3 device pixels a pixel: sharp thumbnails, a long address wraps."""
        d = start_browser(375, 812, phone=True, scale=3)
        try:
            d.get('file://' + os.path.join(self.header_out, 'index.html'))
            self.assertEqual(d.execute_script('return window.devicePixelRatio'), 3)
            WebDriverWait(d, 10).until(lambda d: d.execute_script(
                'return [...document.querySelectorAll("ul.grid img")].every(i => i.complete && i.currentSrc)'))
            for src in d.execute_script('return [...document.querySelectorAll("ul.grid img")].map(i => i.currentSrc)'):
                self.assertTrue(src.endswith('-t3.jpg'), src)
            d.get('file://' + os.path.join(self.header_out, 'url.html'))
            self.assertEqual(d.find_element(By.CSS_SELECTOR, 'figcaption').text.replace('\n', ''), self.url_caption)
            self.assertLessEqual(d.execute_script('return document.documentElement.scrollWidth'), 375)
        finally:
            d.quit()

    def test_swipe_only_at_zoom_1_with_one_finger(self):
        d = start_browser(375, 812, phone=True)
        try:
            d.execute_cdp_cmd('Emulation.setTouchEmulationEnabled', {'enabled': True, 'maxTouchPoints': 2})

            def swipe(x0, x1, fingers=1):
                pts = lambda x: [{'x': x, 'y': 300 + 100 * k, 'id': k} for k in range(fingers)]
                d.execute_cdp_cmd('Input.dispatchTouchEvent', {'type': 'touchStart', 'touchPoints': pts(x0)})
                d.execute_cdp_cmd('Input.dispatchTouchEvent', {'type': 'touchMove', 'touchPoints': pts((x0 + x1) // 2)})
                d.execute_cdp_cmd('Input.dispatchTouchEvent', {'type': 'touchMove', 'touchPoints': pts(x1)})
                d.execute_cdp_cmd('Input.dispatchTouchEvent', {'type': 'touchEnd', 'touchPoints': []})

            # Zoomed in, a swipe to the left pans: then, back at zoom 1, one to the right goes
            # back from p2 to p1 (had the first moved on, it would go back to p2).
            d.get(self.url('p2.html'))
            d.execute_cdp_cmd('Emulation.setPageScaleFactor', {'pageScaleFactor': 2.5})
            WebDriverWait(d, 10).until(lambda d: d.execute_script('return visualViewport.scale') == 2.5)
            swipe(300, 60)
            d.execute_cdp_cmd('Emulation.setPageScaleFactor', {'pageScaleFactor': 1})
            WebDriverWait(d, 10).until(lambda d: d.execute_script('return visualViewport.scale') == 1)
            swipe(60, 300)
            self.wait_for_url(d, 'p1.html')
            # Two fingers to the left: no move; then one finger to the right: from p4 to p2.
            d.get(self.url('p4.html'))
            swipe(300, 60, fingers=2)
            swipe(60, 300)
            self.wait_for_url(d, 'p2.html')
            self.assertEqual([m for m in d.get_log('browser') if m['level'] == 'SEVERE'], [])
        finally:
            d.quit()

    def wait_for_url(self, d, name):
        WebDriverWait(d, 10).until(lambda d: d.current_url.endswith('/' + name))
        self.assertTrue(d.current_url.endswith('/' + name))


if __name__ == '__main__':
    result = unittest.main(argv=[sys.argv[0], '-v'], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
