#!/usr/bin/env python3
"""Radio figures of the simulated boards, as raw numbers (the reference
interpreter has no radio to compare with), all in real time:

- scan reports per second a scanning program keeps up with: the Python peer
  offers reports of distinct data at rising rates, --step seconds each, and
  the board's program counts what its ScanResults yields per step;
- time from `connect` to `connected`: one board advertises (30-60 ms, as
  `start_advertising` asks), another connects and disconnects --links times;
- ATT write round trip: the peer, as central, writes the board's device
  name --writes times and times each Write Response.

    python3 bench/radio_bench.py --tarnwick build/Release/sim/host/tarnwick [--links 20] [--writes 200]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'system'))
from board import put_on_drive  # noqa: E402
from radio_peer import ADV_NONCONN_IND, RadioPeer, addr_bytes  # noqa: E402

RATES = [1000, 4000, 16000, 32000, 64000, 128000]

COUNTER = '''\
import _bleio
a = _bleio.adapter
counts = {}
print("scanning")
for e in a.start_scan(buffer_size=4096, minimum_rssi=-127, active=False):
    d = e.advertisement_bytes
    if d[:2] == b"\\x05\\xfe":
        counts[d[2]] = counts.get(d[2], 0) + 1
    elif d[:2] == b"\\x02\\xfd":
        break
a.stop_scan()
print("counts", sorted(counts.items()))
'''

ADVERTISER = '''\
import _bleio, time
a = _bleio.adapter
print("ready")
for i in range(%(links)d):
    a.start_advertising(b"\\x02\\x01\\x06\\x05\\x09Bnch")
    while a.advertising:
        time.sleep(0.001)
    while a.connected:
        time.sleep(0.001)
'''

CONNECTOR = '''\
import _bleio, time
a = _bleio.adapter
peer = _bleio.Address(bytes.fromhex("%(addr)s"), 1)
for i in range(%(links)d):
    t = time.monotonic_ns()
    c = a.connect(peer, timeout=5)
    print("connect_ms", (time.monotonic_ns() - t) / 1e6)
    c.disconnect()
    time.sleep(0.1)
'''

NAMED = '''\
import _bleio, time
a = _bleio.adapter
a.start_advertising(b"\\x02\\x01\\x06")
print("ready")
while a.advertising:
    time.sleep(0.01)
c = a.connections[0]
while c.connected:
    time.sleep(0.01)
'''


class Bench:
    def __init__(self, exe):
        self.exe = exe
        self.tmp = tempfile.mkdtemp(prefix='tw-radio-bench-')
        self.sock = os.path.join(self.tmp, 'air')

    def board(self, name, program):
        d = os.path.join(self.tmp, name)
        subprocess.run([self.exe, '--dir', d, '--once'], capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
        put_on_drive(d, '/code.py', program)
        return subprocess.Popen([self.exe, '--dir', d, '--once', '--radio', self.sock], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL), d

    @staticmethod
    def wait_line(p, text):
        while True:
            line = p.stdout.readline()
            if not line:
                raise RuntimeError('the board ended before printing %r' % text)
            if text in line:
                return line

    def address(self, d):
        log = os.path.join(d, 'tarnwick.log')
        for _ in range(400):
            m = re.search(r'radio: joined \S+ as ([0-9a-f:]{17})', open(log).read()) if os.path.exists(log) else None
            if m:
                return addr_bytes(m.group(1))
            time.sleep(0.05)
        raise RuntimeError('the board never joined the radio')

    def scan_rate(self, step):
        p, _ = self.board('counter', COUNTER)
        self.wait_line(p, b'scanning')
        peer = RadioPeer(self.sock, bytes([1, 2, 3, 4, 5, 0xC7]))
        time.sleep(0.5)
        sent = []
        for k, rate in enumerate(RATES):
            n = int(rate * step)
            start = time.monotonic()
            for i in range(n):
                peer.transmit(ADV_NONCONN_IND, b'\x05\xfe' + bytes([k]) + i.to_bytes(3, 'little'))
                ahead = start + (i + 1) / rate - time.monotonic()
                if ahead > 0.001:
                    time.sleep(ahead)
            sent.append(n / (time.monotonic() - start))
            time.sleep(0.2)
        for i in range(20):  # the end, repeated in case the buffer is full
            peer.transmit(ADV_NONCONN_IND, b'\x02\xfd' + bytes([i]))
            time.sleep(0.05)
        out = p.communicate(timeout=60)[0].decode()
        peer.close()
        m = re.search(r"counts (\[.*\])", out)
        if m is None:
            raise RuntimeError("the scanning program failed: " + out[-800:])
        counts = dict(eval(m.group(1)))
        rows = []
        for k, rate in enumerate(RATES):
            offered = int(rate * step)
            rows.append((sent[k], offered, counts.get(k, 0)))
        return rows

    def connect_times(self, links):
        adv, a_dir = self.board('advertiser', ADVERTISER % {'links': links})
        self.wait_line(adv, b'ready')
        addr = self.address(a_dir)
        con, _ = self.board('connector', CONNECTOR % {'addr': addr.hex(), 'links': links})
        out = con.communicate(timeout=300)[0].decode()
        adv.communicate(timeout=60)
        return [float(x) for x in re.findall(r'connect_ms ([0-9.]+)', out)]

    def write_rtts(self, writes):
        p, d = self.board('named', NAMED)
        self.wait_line(p, b'ready')
        addr = self.address(d)
        central = RadioPeer(self.sock, bytes([1, 2, 3, 4, 5, 0xC8]))
        central.connect(addr)
        h = central.wait_for(lambda e: e['kind'] == 'conn')['handle']
        rtts = []
        for i in range(writes):
            answer, rtt = central.att_request(h, b'\x12\x03\x00' + b'name%04d' % i)
            assert answer == b'\x13', answer
            rtts.append(rtt * 1000)
        central.disconnect(h)
        p.communicate(timeout=60)
        central.close()
        return rtts

    def close(self):
        shutil.rmtree(self.tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--tarnwick', required=True)
    ap.add_argument('--step', type=float, default=2.0)
    ap.add_argument('--links', type=int, default=20)
    ap.add_argument('--writes', type=int, default=200)
    args = ap.parse_args()
    b = Bench(args.tarnwick)
    try:
        print('scan reports a program keeps up with (ScanResults, 4096-byte buffer):')
        for rate, offered, kept in b.scan_rate(args.step):
            print('  offered %6.0f/s: %6d of %6d yielded (%.1f%%)' % (rate, kept, offered, 100.0 * kept / offered))
        ms = b.connect_times(args.links)
        print('connect to connected, board to board: median %.1f ms, min %.1f, max %.1f (%d links)' %
              (statistics.median(ms), min(ms), max(ms), len(ms)))
        rtts = sorted(b.write_rtts(args.writes))
        print('ATT write round trip, peer to board: median %.2f ms, 95th percentile %.2f ms (%d writes)' %
              (statistics.median(rtts), rtts[int(len(rtts) * 0.95) - 1], len(rtts)))
    finally:
        b.close()


if __name__ == '__main__':
    main()
