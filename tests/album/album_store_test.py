"""kadrex-album as the keeper of its own files: killed at any moment, run twice at once, copied,
handed planted links, or given a picture that no longer reads, the album stays whole and the
program touches nothing but its own files.

Run with Debian's /usr/bin/python3: album_store_test.py KADREX KADREX_ALBUM."""

import fcntl
import os
import random
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from album_fixture import CONVERT, run, set_comment  # noqa: E402

KADREX, ALBUM = sys.argv[1], sys.argv[2]
STRACE = '/usr/bin/strace'
RECORD = '.kadrex-album'
LOCK = '.kadrex-album.lock'


def make_picture(path, size='160x120', fill='gradient:red-blue', when=1500000000):
    out = run([CONVERT, '-size', size, fill, '-quality', '85', path])
    assert out.returncode == 0, out.stderr
    os.utime(path, (when, when))


def tree(folder):
    """Every file under the folder: its bytes, and the record without the times it keeps of the
    album's own files (they differ from run to run)."""
    files = {}
    for dirpath, dirs, names in os.walk(folder):
        for n in names + [d for d in dirs if os.path.islink(os.path.join(dirpath, d))]:
            p = os.path.join(dirpath, n)
            rel = os.path.relpath(p, folder)
            if os.path.islink(p):
                files[rel] = 'link to ' + os.readlink(p)
                continue
            with open(p, 'rb') as f:
                data = f.read()
            if rel == RECORD:
                lines = data.decode().split('\n')
                data = '\n'.join(' '.join(w[:3] + ['-'] + w[4:]) if w[:1] == ['F'] else line
                                 for line, w in ((line, line.split(' ')) for line in lines))
            files[rel] = data
    return files


class Store(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix='kadrex-album-store.')
        cls.root = cls.tmp.name
        cls.home = os.path.join(cls.root, 'home')
        os.makedirs(cls.home)
        cls.pics = os.path.join(cls.root, 'pics')
        os.makedirs(cls.pics)
        fills = ['gradient:red-blue', 'gradient:green-yellow', 'gradient:white-black', 'gradient:cyan-magenta',
                 'gradient:orange-navy', 'gradient:pink-olive']
        for k, fill in enumerate(fills):
            make_picture(os.path.join(cls.pics, 'p%d.jpg' % (k + 1)), fill=fill, when=1500000000 + k * 86400)
        set_comment(os.path.join(cls.pics, 'p2.jpg'), 'Gamma: 1.2\nA caption\n')
        make_picture(os.path.join(cls.pics, 'old.jpg'), fill='gradient:gray-purple', when=1400000000)
        cls.final = [os.path.join(cls.pics, 'p%d.jpg' % k) for k in range(1, 7)]
        cls.earlier = [os.path.join(cls.pics, n) for n in ('old.jpg', 'p1.jpg', 'p2.jpg', 'p3.jpg', 'p4.jpg')]

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def env(self):
        env = dict(os.environ)
        env['HOME'] = self.home
        env.pop('DISPLAY', None)
        return env

    def album(self, folder, names, *args, umask=None, prefix=()):
        env = self.env()
        if prefix:
            # Under a tracer (strace) the sanitizer build's leak check can't run: it traces the
            # program itself at exit, and a process has one tracer.
            asan = env.get('ASAN_OPTIONS', '')
            env['ASAN_OPTIONS'] = (asan + ':' if asan else '') + 'detect_leaks=0'
        out = subprocess.run(list(prefix) + [ALBUM, '-o', folder] + list(args) + list(names), env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                             preexec_fn=(lambda: os.umask(umask)) if umask is not None else None)
        return out.returncode, out.stdout.decode('utf-8', 'replace') + out.stderr.decode('utf-8', 'replace')

    def fresh(self, name):
        path = os.path.join(self.root, name)
        shutil.rmtree(path, ignore_errors=True)
        return path

    def made(self, name, names, *args):
        path = self.fresh(name)
        status, text = self.album(path, names, *args)
        self.assertEqual(status, 0, text)
        return path

    # ---- Killed at any moment ----

    def syscall_counts(self, start, calls):
        """How often a run from `start` (None: an empty folder) makes each of the calls."""
        folder = self.fresh('counted')
        if start:
            shutil.copytree(start, folder, symlinks=True)
        log = os.path.join(self.root, 'strace.log')
        status, text = self.album(folder, self.final, '-j1',
                                  prefix=[STRACE, '-f', '-qq', '-o', log, '-e', 'trace=' + ','.join(calls)])
        self.assertEqual(status, 0, text)
        counts = dict.fromkeys(calls, 0)
        with open(log) as f:
            for line in f:
                name = line.split(None, 1)[1].split('(', 1)[0] if ' ' in line else ''
                if name in counts:
                    counts[name] += 1
        return counts

    def test_killed_anywhere_the_next_run_completes_the_album(self):
        if not os.path.exists(STRACE):
            self.fail('strace is needed (scripts/packages.txt)')
        reference = tree(self.made('reference', self.final, '-j2'))
        earlier = self.made('earlier', self.earlier, '-j2')
        seed = random.randrange(1 << 30)
        rnd = random.Random(seed)
        calls = ['write', 'linkat', 'renameat', 'unlinkat']
        # Where to stop: at chosen system calls (strace's fault injection), spread over each kind
        # of call a run makes; and at random moments after a random picture is reported.
        points = []
        for start in (None, earlier):
            counts = self.syscall_counts(start, calls)
            for call, count in counts.items():
                want = {'write': 9, 'linkat': 6}.get(call, 4)
                for when in sorted({1 + (count - 1) * k // max(1, want - 1) for k in range(want)} if count else []):
                    points.append((start, ('inject', call, when)))
        while len(points) < 50:
            points.append((rnd.choice([None, earlier]), ('signal', rnd.randrange(1, 7))))
        for n, (start, how) in enumerate(points):
            what = 'seed %d, point %d: from %s, %s' % (seed, n, 'an earlier album' if start else 'nothing', how)
            folder = self.fresh('killed')
            if start:
                # Half the copies keep the files' times (as the record has them), half do not.
                shutil.copytree(start, folder, symlinks=True,
                                copy_function=shutil.copy2 if n % 2 else shutil.copyfile)
            if how[0] == 'inject':
                _, call, when = how
                status, text = self.album(folder, self.final, '-j1', prefix=[
                    STRACE, '-f', '-qq', '-o', '/dev/null', '-e', 'trace=' + call,
                    '-e', 'inject=%s:signal=SIGKILL:when=%d' % (call, when)])
                self.assertNotEqual(status, 0, what + ': not stopped\n' + text)
            else:
                _, after = how
                proc = subprocess.Popen([ALBUM, '-o', folder, '-j2'] + self.final, env=self.env(),
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                seen = 0
                for line in proc.stdout:
                    seen += line.startswith(b'Picture ')
                    if seen >= after:  # the other picture still in the making
                        proc.send_signal(signal.SIGKILL)
                        break
                proc.stdout.close()
                proc.wait(timeout=60)
            status, text = self.album(folder, self.final, '-j2')
            self.assertEqual(status, 0, what + '\n' + text)
            self.assertNotIn('-2', text, what)
            got = tree(folder)
            self.assertEqual(sorted(got), sorted(reference), what)
            for rel in reference:
                self.assertEqual(got[rel], reference[rel], what + ': ' + rel)

    # ---- A full disk ----

    def test_a_full_disk_then_space_the_next_run_completes(self):
        mnt = self.fresh('small-disk')
        os.makedirs(mnt)
        out = run(['mount', '-t', 'tmpfs', '-o', 'size=48k', 'tmpfs', mnt])
        if out.returncode != 0:
            if os.environ.get('CI') == 'true':
                self.fail('a small file system could not be mounted: ' + out.stderr.decode())
            self.skipTest('no small file system: ' + out.stderr.decode())
        try:
            folder = os.path.join(mnt, 'album')
            status, text = self.album(folder, self.final)
            self.assertEqual(status, 1, text)
            self.assertIn('No space left on device', text)
            out = run(['mount', '-o', 'remount,size=2m', mnt])
            self.assertEqual(out.returncode, 0, out.stderr)
            status, text = self.album(folder, self.final)
            self.assertEqual(status, 0, text)
            self.assertEqual(tree(folder), tree(self.made('roomy', self.final)))
        finally:
            run(['umount', mnt])

    # ---- Two runs at once ----

    def test_two_runs_at_once_one_waits(self):
        reference = tree(self.made('single', self.final))
        folder = self.made('twice', self.earlier)
        # The lock held here while the first run starts: it must wait, and say so in one line.
        with open(os.path.join(folder, LOCK), 'a') as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            first = subprocess.Popen([ALBUM, '-o', folder, '-j1'] + self.final, env=self.env(),
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            line = first.stdout.readline().decode()
            self.assertIn('Another kadrex-album run is making', line)
            self.assertIn('waiting for it to end', line)
            second = subprocess.Popen([ALBUM, '-o', folder, '-j2'] + self.final, env=self.env(),
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            fcntl.flock(held, fcntl.LOCK_UN)
        for p in (first, second):
            out = p.communicate(timeout=120)[0].decode()
            self.assertEqual(p.returncode, 0, out)
        self.assertEqual(tree(folder), reference)

        # Started together, with nothing held: both end well, the album whole.
        folder = self.made('together', self.earlier)
        runs = [subprocess.Popen([ALBUM, '-o', folder] + self.final, env=self.env(), stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT) for _ in range(2)]
        for p in runs:
            out = p.communicate(timeout=120)[0].decode()
            self.assertEqual(p.returncode, 0, out)
        self.assertEqual(tree(folder), reference)

    # ---- A copied album ----

    def test_a_copied_album_updates_in_place(self):
        source = self.made('to-copy', self.earlier)
        copy = self.fresh('copy')
        out = run(['cp', '-r', source, copy])  # new times, as a plain copy gives
        self.assertEqual(out.returncode, 0, out.stderr)
        status, text = self.album(copy, self.earlier)
        self.assertEqual(status, 0, text)
        self.assertIn('0 made, 5 unchanged', text)
        self.assertEqual(tree(copy), tree(source))
        status, text = self.album(copy, self.final)
        self.assertEqual(status, 0, text)
        self.assertEqual(tree(copy), tree(self.made('copy-reference', self.final)))

    # ---- An album of the first version ----

    def test_an_album_of_the_first_record_format_is_taken_over(self):
        folder = self.made('first-format', self.earlier)
        # The record as the first version wrote it (no hashes), and a temporary file it left.
        with open(os.path.join(folder, RECORD)) as f:
            lines = f.read().split('\n')
        first = ['kadrex-album manifest 1'] + [' '.join(w[1:4] + w[5:]) for w in (line.split(' ') for line in lines)
                                               if w[:1] == ['F']]
        with open(os.path.join(folder, RECORD), 'w') as f:
            f.write('\n'.join(first) + '\n')
        for name in ('img/tmp1E1E.tmp', 'tmpBEEF.tmp', 'img/tmp-mine.tmp', 'img/tmp1e1e.tmp'):
            with open(os.path.join(folder, name), 'wb') as f:
                f.write(b'\xff\xd8 cut')
        status, text = self.album(folder, self.final)
        self.assertEqual(status, 0, text)
        self.assertIn('tmp1E1E.tmp', text)
        self.assertNotIn('-2', text)
        got = tree(folder)
        for name in ('img/tmp-mine.tmp', 'img/tmp1e1e.tmp'):  # not of the album's naming: someone else's
            self.assertIn(name, got)
            del got[name]
        self.assertEqual(got, tree(self.made('first-format-reference', self.final)))

    # ---- Planted links ----

    def test_planted_links_reach_nothing_outside(self):
        folder = self.made('planted', self.earlier)
        elsewhere = self.fresh('elsewhere')
        os.makedirs(elsewhere)
        precious = os.path.join(elsewhere, 'precious.txt')
        with open(precious, 'w') as f:
            f.write('keep me\n')
        st = os.stat(precious)
        os.symlink(elsewhere, os.path.join(folder, 'lnk'))
        with open(os.path.join(folder, RECORD), 'a') as f:
            for name in ('lnk/precious.txt', '../elsewhere/precious.txt', precious, 'img/../../elsewhere/x'):
                f.write('F 0000000000000000 %d %d %s %s\n' % (st.st_size, st.st_mtime_ns, '0' * 32, name))
        # A page's name taken by a link to a file outside.
        target = os.path.join(elsewhere, 'page.html')
        with open(target, 'w') as f:
            f.write('theirs\n')
        os.remove(os.path.join(folder, 'p3.html'))
        os.symlink(target, os.path.join(folder, 'p3.html'))
        status, text = self.album(folder, self.final)
        self.assertEqual(text.count("not a name of the album's own, ignored"), 4, text)
        for name in ('lnk/precious.txt', '../elsewhere/precious.txt', 'img/../../elsewhere/x'):
            self.assertIn(name, text)
        with open(precious) as f:
            self.assertEqual(f.read(), 'keep me\n')
        with open(target) as f:
            self.assertEqual(f.read(), 'theirs\n')
        self.assertEqual(sorted(os.listdir(elsewhere)), ['page.html', 'precious.txt'])
        self.assertTrue(os.path.islink(os.path.join(folder, 'p3.html')))
        self.assertTrue(os.path.exists(os.path.join(folder, 'p3-2.html')))

        # img/ a link: nothing is written through it, and the run says why.
        folder = self.fresh('img-link')
        os.makedirs(folder)
        os.symlink(elsewhere, os.path.join(folder, 'img'))
        status, text = self.album(folder, self.final)
        self.assertEqual(status, 1, text)
        self.assertIn('img is no folder of the album', text)
        self.assertEqual(sorted(os.listdir(elsewhere)), ['page.html', 'precious.txt'])

    # ---- A picture that no longer reads ----

    def test_a_picture_that_fails_keeps_its_page(self):
        pics = self.fresh('pics-cut')
        shutil.copytree(self.pics, pics)
        names = [os.path.join(pics, 'p%d.jpg' % k) for k in (1, 2, 3)]
        folder = self.made('cut', names)
        kept = {rel: data for rel, data in tree(folder).items() if 'p2' in rel}
        self.assertEqual(sorted(kept), ['img/p2-m.jpg', 'img/p2-t.jpg', 'p2.html'])
        with open(names[1], 'r+b') as f:
            f.truncate(100)
        status, text = self.album(folder, names)
        self.assertEqual(status, 1, text)
        self.assertIn('what was published for it is kept', text)
        now = tree(folder)
        for rel in ('img/p2-m.jpg', 'img/p2-t.jpg'):
            self.assertEqual(now[rel], kept[rel])
        self.assertIn(b'p2.html', now['index.html'])
        self.assertIn(b'img/p2-t.jpg', now['index.html'])
        # Gone from the list: its files go.
        status, text = self.album(folder, [names[0], names[2]])
        self.assertEqual(status, 0, text)
        self.assertFalse([rel for rel in os.listdir(folder) + os.listdir(os.path.join(folder, 'img')) if 'p2' in rel])

    # ---- A new caption ----

    def test_a_new_caption_leaves_the_pictures_as_they_are(self):
        pics = self.fresh('pics-caption')
        shutil.copytree(self.pics, pics)
        names = [os.path.join(pics, 'p%d.jpg' % k) for k in (1, 2)]
        folder = self.made('caption', names)
        before = {n: os.stat(os.path.join(folder, 'img', n)) for n in os.listdir(os.path.join(folder, 'img'))}
        set_comment(names[1], 'Gamma: 1.2\nAnother caption, longer than the first\n')
        status, text = self.album(folder, names)
        self.assertEqual(status, 0, text)
        self.assertIn('0 made, 2 unchanged', text)
        for n, st in before.items():
            now = os.stat(os.path.join(folder, 'img', n))
            self.assertEqual((now.st_ino, now.st_mtime_ns), (st.st_ino, st.st_mtime_ns), n)
        with open(os.path.join(folder, 'p2.html'), encoding='utf-8') as f:
            self.assertIn('Another caption', f.read())
        # New edits do remake them.
        set_comment(names[1], 'Gamma: 1.5\nAnother caption, longer than the first\n')
        status, text = self.album(folder, names)
        self.assertIn('1 made, 1 unchanged', text)

    # ---- Smaller cases ----

    def test_file_modes_follow_the_umask(self):
        for umask, mode in ((0o077, 0o600), (0o022, 0o644), (0o002, 0o664)):
            folder = self.fresh('umask')
            status, text = self.album(folder, self.final[:2], umask=umask)
            self.assertEqual(status, 0, text)
            for dirpath, _, names in os.walk(folder):
                for n in names:
                    got = stat.S_IMODE(os.stat(os.path.join(dirpath, n)).st_mode)
                    self.assertEqual(got, mode, 'umask %03o: %s' % (umask, n))

    def test_names_and_duplicates(self):
        d = self.fresh('names')
        os.makedirs(d)
        p1 = self.final[0]
        cases = [
            # (pictures to link in, as (folder, name); pages expected, in order)
            ([('a', 'Привет мир.jpg')], ['Привет-мир.html']),
            ([('a', '日本の旅.jpg')], ['日本の旅.html']),
            ([('a', 'ελληνικά.jpg')], ['ελληνικά.html']),
            ([('a', 'Ünïcödé_ok-1.jpg')], ['Ünïcödé_ok-1.html']),
            ([('a', '!!!.jpg'), ('b', '###.jpg')], ['picture.html', 'picture-2.html']),
            ([('a', b'\xff\xfe.jpg')], ['picture.html']),
            ([('a', 'x.jpg'), ('b', 'x.jpg'), ('c', 'x.jpg')], ['x.html', 'x-2.html', 'x-3.html']),
        ]
        for pictures, pages in cases:
            src = os.path.join(d, 'src')
            shutil.rmtree(src, ignore_errors=True)
            names = []
            for k, (sub, name) in enumerate(pictures):
                os.makedirs(os.path.join(src, sub), exist_ok=True)
                path = os.path.join(os.fsencode(src), sub.encode(), name if isinstance(name, bytes) else name.encode())
                shutil.copyfile(p1, path)
                os.utime(path, (1500000000 + k, 1500000000 + k))
                names.append(path)
            folder = os.path.join(d, 'album')
            shutil.rmtree(folder, ignore_errors=True)
            out = subprocess.run([os.fsencode(ALBUM), b'-o', os.fsencode(folder)] + names, env=self.env(),
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
            self.assertEqual(out.returncode, 0, out.stdout)
            got = sorted(n for n in os.listdir(folder) if n.endswith('.html') and n != 'index.html')
            self.assertEqual(got, sorted(pages), pictures)

        # A picture named twice, directly and through a list file, is shown once.
        listed = os.path.join(d, 'list.txt')
        with open(listed, 'w') as f:
            f.write(p1 + '\n' + p1 + '\n')
        folder = self.fresh('twice-named')
        status, text = self.album(folder, [p1, listed])
        self.assertEqual(status, 0, text)
        self.assertIn('1 pictures', text)
        self.assertEqual(sorted(n for n in os.listdir(folder) if n.endswith('.html')), ['index.html', 'p1.html'])

    def test_a_huge_name_is_not_read_whole(self):
        huge = os.path.join(self.root, 'huge.jpg')
        with open(huge, 'wb') as f:
            f.truncate(3 << 30)  # sparse: 3 GB of nothing
        try:
            status, text = self.album(self.fresh('huge'), [huge, self.final[0]])
            self.assertEqual(status, 1, text)
            self.assertIn('1 pictures', text)
            peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
            self.assertLess(peak, 100 * 1024, "kilobytes at most in a run")
        finally:
            os.remove(huge)


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0], '-v'])
