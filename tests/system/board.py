"""Drive the simulated board from outside, the way a user's terminal does.

Board(path) starts `tarnwick --dir DIR` on a fresh pseudo-terminal, so the
board sees a real tty as its console; read_until() collects console output
and send() types bytes.  The board is stopped with SIGTERM, which syncs and
releases its flash image.
"""
import os
import pty
import select
import signal
import subprocess
import time


class Board:
    def __init__(self, exe, state_dir, *args):
        self.exe = exe
        self.state_dir = state_dir
        master, slave = pty.openpty()
        self.master = master
        self.proc = subprocess.Popen([exe, '--dir', state_dir, *args], stdin=slave, stdout=slave,
                                     stderr=subprocess.PIPE, close_fds=True)
        os.close(slave)
        self.output = b''

    def read_until(self, needle, timeout=10.0):
        needle = needle.encode() if isinstance(needle, str) else needle
        deadline = time.monotonic() + timeout
        while needle not in self.output:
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
                self.output += data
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
