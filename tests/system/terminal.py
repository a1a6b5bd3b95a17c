"""A real terminal program on the board's console: picocom, running inside a
detached tmux session on a server of its own, attached to a PtyBoard's
console pty.  Keys go in through tmux; the screen and the pane title are
read back from it.

Terminal(board) waits for the console link, starts the session and returns;
close() ends the tmux server (and with it picocom).  Every wait polls the
terminal until it shows what is asked or the timeout passes.
fresh_board_with_terminal() sets both up for one test.
"""
import os
import shutil
import subprocess
import tempfile
import time

from board import PtyBoard

# Both programs are needed; tests skip themselves without them.
AVAILABLE = bool(shutil.which('picocom') and shutil.which('tmux'))


def wait_for(poll, what, timeout):
    """poll() until it returns something true; AssertionError naming what
    after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        got = poll()
        if got:
            return got
        if time.monotonic() > deadline:
            raise AssertionError(what())
        time.sleep(0.1)


class Terminal:
    def __init__(self, board, width=100, height=30):
        # The server's socket lives in the board's state directory, so it
        # goes with it.
        self.socket = os.path.join(board.state_dir, 'tmux.sock')
        wait_for(lambda: os.path.exists(board.link), lambda: 'no console link %s' % board.link, 10)
        self.tmux('new-session', '-d', '-s', 'tw', '-x', str(width), '-y', str(height),
                  'picocom --quiet --noreset --baud 115200 %s' % board.link)

    def close(self):
        subprocess.run(['tmux', '-S', self.socket, 'kill-server'], capture_output=True)

    def tmux(self, *args):
        return subprocess.run(['tmux', '-S', self.socket, *args], capture_output=True, text=True,
                              check=True).stdout

    def keys(self, *keys):
        """tmux key names (Enter, Left, C-d, ...)."""
        self.tmux('send-keys', '-t', 'tw', *keys)

    def type(self, text):
        """Literal text, no key names."""
        self.tmux('send-keys', '-t', 'tw', '-l', text)

    def screen(self):
        return self.tmux('capture-pane', '-p', '-t', 'tw')

    def title(self):
        return self.tmux('display-message', '-p', '-t', 'tw', '#{pane_title}').rstrip('\n')

    def wait_screen(self, text, timeout=15.0):
        """The screen once it shows text."""
        shown = ['']

        def poll():
            shown[0] = self.screen()
            return text in shown[0]
        wait_for(poll, lambda: 'screen never showed %r; screen:\n%s' % (text, shown[0]), timeout)
        return shown[0]

    def wait_title(self, want, timeout=20.0):
        wait_for(lambda: self.title() == want, lambda: 'pane title %r, expected %r' % (self.title(), want),
                 timeout)


def fresh_board_with_terminal(test, exe):
    """A PtyBoard in a new state directory with a Terminal on its console;
    both go, the terminal first, when the test ends."""
    tmp = tempfile.TemporaryDirectory()
    test.addCleanup(tmp.cleanup)
    board = PtyBoard(exe, os.path.join(tmp.name, 'board'))
    test.addCleanup(board.stop)
    term = Terminal(board)
    test.addCleanup(term.close)
    return board, term
