"""Drive the simulated board from outside, the way a user's terminal does.

Board(path) starts `tarnwick --dir DIR` on a fresh pseudo-terminal, so the
board sees a real tty as its console; read_until() collects console output
and send() types bytes.  The board is stopped with SIGTERM, which syncs and
releases its flash image.

`output` is the console text without the status line (the terminal-title
sequences ESC ] 0 ; ... ESC \\, which a terminal shows as its window
title, not as text); `raw` is everything the board sent.
"""
import json
import os
import pty
import re
import select
import signal
import socket
import subprocess
import termios
import time

TITLE = re.compile(rb'\x1b\]0;[^\x1b]*\x1b\\')
# The start of a title sequence not yet complete at the end of what arrived.
TITLE_TAIL = re.compile(rb'\x1b(\](0(;[^\x1b]*(\x1b)?)?)?)?\Z')


def titles(raw):
    """The status lines (terminal titles) in console bytes, in order."""
    return [m.group(0)[4:-2] for m in TITLE.finditer(raw)]


class ConsoleText:
    """`output` as the text a terminal shows in its window: the raw bytes
    less the status line.  Assigning to it (also `output += data`) appends
    to or replaces the raw bytes."""
    raw = b''

    @property
    def output(self):
        text = TITLE.sub(b'', self.raw)
        tail = TITLE_TAIL.search(text)
        return text[:tail.start()] if tail else text

    @output.setter
    def output(self, value):
        shown = self.output
        if value and value.startswith(shown):
            self.raw += value[len(shown):]
        else:
            self.raw = value


class Board(ConsoleText):
    def __init__(self, exe, state_dir, *args):
        self.exe = exe
        self.state_dir = state_dir
        master, slave = pty.openpty()
        self.master = master
        # The terminal's modes as the user had them, read before the board
        # can change them.
        self.initial_modes = termios.tcgetattr(master)
        self.proc = subprocess.Popen([exe, '--dir', state_dir, *args], stdin=slave, stdout=slave,
                                     stderr=subprocess.PIPE, close_fds=True)
        os.close(slave)
        self.output = b''

    def read_until(self, needle, timeout=10.0, start=0):
        """Reads until needle is in the output from position start on."""
        needle = needle.encode() if isinstance(needle, str) else needle
        deadline = time.monotonic() + timeout
        while needle not in self.output[start:]:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError('timed out waiting for %r; console so far: %r' % (needle, self.output))
            r, _, _ = select.select([self.master], [], [], left)
            if r:
                try:
                    data = os.read(self.master, 4096)
                except OSError:
                    data = b''
                if not data:
                    raise AssertionError('console closed waiting for %r; got %r' % (needle, self.output))
                self.raw += data
        return self.output

    def send(self, data):
        os.write(self.master, data)

    def log(self):
        with open(os.path.join(self.state_dir, 'tarnwick.log'), errors='replace') as f:
            return f.read()

    def wait_log(self, needle, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            try:
                text = self.log()
            except OSError:
                text = ''
            if needle in text:
                return text
            if time.monotonic() > deadline:
                raise AssertionError('log never said %r; log: %r' % (needle, text))
            time.sleep(0.05)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        os.close(self.master)
        if self.proc.stderr:
            self.proc.stderr.close()


class PtyBoard:
    """`tarnwick --dir DIR --console pty`: the console is a pty linked as
    DIR/console; clients attach with attach() and may come and go."""

    def __init__(self, exe, state_dir, *args):
        self.state_dir = state_dir
        self.link = os.path.join(state_dir, 'console')
        self.proc = subprocess.Popen([exe, '--dir', state_dir, '--console', 'pty', *args],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, close_fds=True)
        self.announce = self.proc.stdout.readline().decode(errors='replace')

    def attach(self):
        return PtyClient(self.link)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()


class PtyClient(ConsoleText):
    """One client of a PtyBoard's console pty."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        self.output = b''

    def read_until(self, needle, timeout=10.0):
        needle = needle.encode() if isinstance(needle, str) else needle
        deadline = time.monotonic() + timeout
        while needle not in self.output:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError('timed out waiting for %r; console so far: %r' % (needle, self.output[-2000:]))
            r, _, _ = select.select([self.fd], [], [], left)
            if r:
                self.raw += os.read(self.fd, 65536)
        return self.output

    def drain(self, quiet=0.3):
        """Read until the board has been silent for `quiet` seconds."""
        while select.select([self.fd], [], [], quiet)[0]:
            self.raw += os.read(self.fd, 65536)
        return self.output

    def send(self, data):
        os.write(self.fd, data)

    def close(self):
        os.close(self.fd)


# ---- the drive inside a stopped board's flash image (mtools) -------------------

def fat_volume_offset(image):
    """Byte offset of the drive's FAT volume in a flash image, or None when there is none."""
    import struct
    with open(image, 'rb') as f:
        sector0 = f.read(512)
    if len(sector0) < 512 or sector0[510:512] != b'\x55\xaa':
        return None
    if sector0[54:59] in (b'FAT12', b'FAT16') or sector0[82:87] == b'FAT32':
        return 0  # a volume without a partition table
    ptype = sector0[446 + 4]
    start, = struct.unpack_from('<I', sector0, 446 + 8)
    return start * 512 if ptype != 0 and start != 0 else None


def drive_image(state_dir):
    """The mtools image spec of the drive in state_dir's flash image, or None."""
    import shutil
    image = os.path.join(state_dir, 'flash.img')
    offset = fat_volume_offset(image) if os.path.exists(image) else None
    if offset is None or shutil.which('mcopy') is None:
        return None
    return '%s@@%d' % (image, offset)


def put_on_drive(state_dir, name, data):
    """Writes a file onto the drive of a stopped board."""
    import tempfile
    data = data.encode() if isinstance(data, str) else data
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        subprocess.run(['mcopy', '-o', '-i', drive_image(state_dir), f.name, '::' + name], check=True,
                       capture_output=True)


def get_from_drive(state_dir, name):
    """A file's bytes from the drive of a stopped board, or None when it is not there."""
    r = subprocess.run(['mtype', '-i', drive_image(state_dir), '::' + name], capture_output=True)
    return r.stdout if r.returncode == 0 else None


def remove_from_drive(state_dir, name):
    """Deletes a file from the drive of a stopped board (nothing when it is not there)."""
    subprocess.run(['mdel', '-i', drive_image(state_dir), '::' + name], capture_output=True)


def control(state_dir, request):
    """One request to a running board's control socket; the reply as a dict."""
    with socket.socket(socket.AF_UNIX) as s:
        s.connect(os.path.join(state_dir, 'control.sock'))
        s.sendall(json.dumps(request).encode() + b'\n')
        reply = b''
        while not reply.endswith(b'\n'):
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
    return json.loads(reply)
