"""A real terminal program on the board's console: picocom, running inside a
detached tmux session, attaches to the console pty; keys go in through tmux
and the answer is read back from the terminal's screen."""
import os
import sys
import unittest

from terminal import AVAILABLE, fresh_board_with_terminal

EXE = os.environ.get('TARNWICK', '')


@unittest.skipUnless(AVAILABLE, 'picocom and tmux are needed')
class Picocom(unittest.TestCase):
    def setUp(self):
        self.board, self.term = fresh_board_with_terminal(self, EXE)

    def test_type_a_line_and_read_the_answer(self):
        # picocom sends Enter as CR, as a user's terminal does.
        self.term.wait_screen('Press any key to enter the REPL')
        self.term.keys('Enter')
        self.term.wait_screen('nRF5340 DK with nrf5340\n>>>')  # the screen drops trailing spaces
        self.term.type('print(6 * 7, "ok")')
        self.term.keys('Enter')
        s = self.term.wait_screen('42 ok')
        lines = s.splitlines()
        at = [i for i, l in enumerate(lines) if l.startswith('>>> print(6 * 7, "ok")')]
        self.assertTrue(at, s)
        self.assertEqual(lines[at[-1] + 1], '42 ok')
        self.assertTrue(lines[at[-1] + 2].startswith('>>>'), s)
        # Cursor keys through the terminal: edit the line in the middle.
        self.term.type('print(12)')
        self.term.keys('Left', 'Left', '3', 'Enter')
        self.term.wait_screen('\n132\n')


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
