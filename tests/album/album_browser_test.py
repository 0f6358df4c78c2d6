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
from album_fixture import Fixture  # noqa: E402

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


def start_browser(width, height, phone=False):
    o = Options()
    for a in ('--headless', '--no-sandbox', '--disable-gpu', '--hide-scrollbars',
              '--window-size=%d,%d' % (width, height)):
        o.add_argument(a)
    if phone:  # a touch screen of that width, reading the page's viewport setting
        o.add_experimental_option('mobileEmulation', {
            'deviceMetrics': {'width': width, 'height': height, 'pixelRatio': 2, 'touch': True}})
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


if __name__ == '__main__':
    result = unittest.main(argv=[sys.argv[0], '-v'], exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
