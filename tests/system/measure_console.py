"""Console figures for the notes (not a test): print throughput through the
console to a pty reader, and how long CTRL-C takes to stop a busy loop and
a sleep.  Boots the board with `--console pty` in a scratch state
directory and works at the prompt.

Usage: measure_console.py PATH/TO/tarnwick"""
import os
import select
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board import PtyBoard  # noqa: E402

LINE_BYTES = 99
LINES = 20000


def prompt(client):
    client.read_until('>>> ', timeout=30)
    client.output = b''


def throughput(client):
    client.send(b's = "x" * %d\r' % LINE_BYTES)
    prompt(client)
    client.send(b'for i in range(%d): print(s)\r\r' % LINES)
    total = 0
    t0 = None
    tail = b''
    deadline = time.monotonic() + 120
    while not tail.endswith(b'>>> ') or total < LINES * LINE_BYTES:
        if time.monotonic() > deadline or not select.select([client.fd], [], [], 30)[0]:
            return 'n/a (stalled after %d bytes)' % total
        data = os.read(client.fd, 65536)
        if t0 is None:
            t0 = time.monotonic()
        total += len(data)
        tail = (tail + data)[-8:]
    t1 = time.monotonic()
    return '%.0f bytes/s (%d bytes in %.3f s)' % (total / (t1 - t0), total, t1 - t0)


def ctrl_c_latency(client, statement):
    client.send(statement + b'\r\r')
    time.sleep(0.5)  # well inside the loop or the sleep
    client.output = b''
    t0 = time.monotonic()
    client.send(b'\x03')
    client.read_until('KeyboardInterrupt', timeout=10)
    t1 = time.monotonic()
    prompt(client)
    return '%.1f ms' % ((t1 - t0) * 1000)


def main():
    exe = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as tmp:
        board = PtyBoard(exe, os.path.join(tmp, 'board'))
        try:
            client = board.attach()
            client.read_until('Press any key to enter the REPL', timeout=30)
            client.send(b' ')
            prompt(client)
            print('print throughput to a pty reader:', throughput(client))
            print('CTRL-C latency, busy loop:', ctrl_c_latency(client, b'while True: pass'))
            client.send(b'import time\r')
            client.read_until('>>> ', timeout=30)
            if b'Error' in client.output:
                print('CTRL-C latency, time.sleep(30): n/a (no time module in this build)')
            else:
                client.output = b''
                print('CTRL-C latency, time.sleep(30):', ctrl_c_latency(client, b'time.sleep(30)'))
            client.close()
        finally:
            board.stop()


if __name__ == '__main__':
    main()
