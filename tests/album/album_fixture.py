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


def make_picture(path, size='640x480', fill='gradient:orange-purple', comment=None, mtime=None, exif_date=None):
    """A JPEG made by ImageMagick; `comment` (bytes or text, text as Latin-1) replaces its
    comment, `exif_date` ('2008:04:19 10:00:00') is written as its EXIF date by exiftool, then
    its file time is set."""
    out = run([CONVERT, '-size', size, fill, '-quality', '90', path])
    assert out.returncode == 0, out.stderr
    if exif_date:
        out = run(['exiftool', '-q', '-overwrite_original', '-DateTimeOriginal=' + exif_date, path])
        assert out.returncode == 0, out.stderr
    if comment is not None:
        data = comment if isinstance(comment, bytes) else comment.encode('latin-1')
        out = run(['wrjpgcom', '-replace', '-comment', data, path])
        assert out.returncode == 0, out.stderr
        with open(path, 'wb') as f:
            f.write(out.stdout)
    if mtime is not None:
        os.utime(path, (mtime, mtime))


def run_measured(args, cwd, env):
    """Runs a program; (status, output, largest resident size in bytes) - the size from the
    kernel's account of that one child (wait4)."""
    p = subprocess.Popen(args, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    with p.stdout:
        out = p.stdout.read()  # to its end: the program has ended or is ending (ctest's timeout bounds a hang)
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, out.decode('utf-8', errors='replace'), usage.ru_maxrss * 1024


def run_on_terminal(args, cwd, env, timeout=120):
    """Runs a program with a pseudo-terminal as its standard output and error; (status, the
    bytes it wrote there)."""
    import pty
    import select
    master, slave = pty.openpty()
    p = subprocess.Popen(args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=slave, stderr=slave)
    os.close(slave)
    data = b''
    while True:
        ready, _, _ = select.select([master], [], [], timeout)
        if not ready:
            p.kill()
            raise TimeoutError(args)
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the program ended and closed the terminal
            break
        if not chunk:
            break
        data += chunk
    os.close(master)
    return p.wait(timeout), data
