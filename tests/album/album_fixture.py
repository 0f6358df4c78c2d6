"""An album made the way a user makes one: pictures edited by two real kadrex runs (no display,
so every picture is saved as read), which append two blocks to ~/kadrex-web/weblist.txt, then
stored edits and captions put into some of the pictures, then kadrex-album.

Used by the album's tests; run with Debian's /usr/bin/python3."""

import os
import struct
import subprocess
import tempfile

CONVERT = '/usr/bin/convert' if os.path.exists('/usr/bin/convert') else 'convert'

# name, size, colours, edit comment written after the kadrex runs (None: as kadrex left it)
PICTURES = [
    ('p1.jpg', '640x480', 'gradient:orange-purple', None),
    ('p2.jpg', '480x640', 'gradient:green-navy',
     'Gamma: 1.2\n<script>window.pwned = 1</script> Fish & chips\n'),
    ('p3.jpg', '640x480', 'gradient:white-black', 'Skip: yes\nNot to be shown\n'),
    # Latin-1 caption, a crop and a quarter turn
    ('p4.jpg', '800x600', 'gradient:red-yellow', 'Crop: 600 300 100 100\nRotate: 90\nCaf\xe9 au lait\n'),
    ('p5.jpg', '800x400', 'gradient:cyan-magenta', 'Contrast: 1.3\nThe last one\n'),
]


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def jpeg_size(path):
    """Width and height from a JPEG file's frame header."""
    with open(path, 'rb') as f:
        data = f.read()
    i = 2
    while i < len(data):
        if data[i] != 0xFF:
            raise ValueError('not a JPEG marker in ' + path)
        marker = data[i + 1]
        length = struct.unpack('>H', data[i + 2:i + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            h, w = struct.unpack('>HH', data[i + 5:i + 9])
            return w, h
        i += 2 + length
    raise ValueError('no frame header in ' + path)


def set_comment(path, text):
    """Replaces the picture's comment, keeping its file time (as kadrex keeps it)."""
    st = os.stat(path)
    out = run(['wrjpgcom', '-replace', '-comment', text.encode('latin-1'), path])
    assert out.returncode == 0, out.stderr
    with open(path, 'wb') as f:
        f.write(out.stdout)
    os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))


class Fixture:
    def __init__(self, kadrex, album):
        self.kadrex = kadrex
        self.album_bin = album
        self.tmp = tempfile.TemporaryDirectory(prefix='kadrex-album-test.')
        self.root = self.tmp.name
        self.home = os.path.join(self.root, 'home')
        self.pics = os.path.join(self.home, 'pics')
        os.makedirs(os.path.join(self.home, 'kadrex-web'))
        os.makedirs(self.pics)
        for k, (name, size, fill, _) in enumerate(PICTURES):
            path = os.path.join(self.pics, name)
            out = run([CONVERT, '-size', size, fill, '-quality', '90', path])
            assert out.returncode == 0, out.stderr
            t = 1500000000 + k * 86400  # one a day, in this order
            os.utime(path, (t, t))
        # Two runs from the home folder, without a display and with nothing typed.
        self.kadrex_run(['pics/p1.jpg', 'pics/p2.jpg', 'pics/p3.jpg'])
        self.kadrex_run(['pics'])
        for name, _, _, comment in PICTURES:
            if comment is not None:
                set_comment(os.path.join(self.pics, name), comment)
        self.weblist = os.path.join(self.home, 'kadrex-web', 'weblist.txt')

    def env(self):
        env = dict(os.environ)
        env['HOME'] = self.home
        env.pop('DISPLAY', None)
        return env

    def kadrex_run(self, names):
        with open(os.devnull, 'rb') as null:
            out = subprocess.run([self.kadrex] + names, cwd=self.home, env=self.env(), stdin=null,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        assert out.returncode == 0, out.stdout.decode(errors='replace')

    def album(self, *args, cwd=None):
        """Runs kadrex-album from another folder than the pictures'; (status, output)."""
        out = run([self.album_bin] + list(args), cwd=cwd or self.root, env=self.env(), timeout=120)
        return out.returncode, out.stdout.decode('utf-8', errors='replace') + out.stderr.decode(errors='replace')

    def close(self):
        self.tmp.cleanup()
