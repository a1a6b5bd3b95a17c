"""Boards on one radio, driven from outside: programs placed on each drive
with mtools, boards started with the same --radio socket and a btsnoop
capture each, and a Python peer (radio_peer.py) on the same radio acting
as a phone would: a decoy advertiser, a scanner that checks the boards'
advertising bytes and intervals, a central that talks ATT, a sender of
malformed and flooding reports, a peer that vanishes.

What the boards print is compared with what the peer saw on the air, and
btmon must decode every capture without complaint."""
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import unittest

from board import TITLE, put_on_drive
from radio_peer import (ADV_IND, ADV_NONCONN_IND, ADV_SCAN_IND, SCAN_RSP, RadioPeer, addr_bytes, check_ad,
                        parse_ad)

EXE = os.environ.get('TARNWICK', '')

PEER = bytes([0x11, 0x22, 0x33, 0x44, 0x55, 0xC1])
DECOY = bytes([0x21, 0x22, 0x33, 0x44, 0x55, 0xC2])

ADVERTISER = r'''
import _bleio, time
a = _bleio.adapter
a.name = "Tarnwick Alpha"
name = a.name.encode()
a.start_advertising(b"\x02\x01\x06\x03\x03\x0f\x18" + bytes([len(name) + 1, 9]) + name,
                    scan_response=b"\x05\xff\x34\x12\x01\x02")
print("advertising", a.advertising)
t = time.monotonic()
while a.advertising and time.monotonic() - t < 30:
    time.sleep(0.01)
print("advertising", a.advertising, "connected", a.connected)
c = a.connections[0]
while c.connected and time.monotonic() - t < 40:
    time.sleep(0.01)
print("connected", c.connected, a.connected)
'''

SCANNER = r'''
import _bleio, time
a = _bleio.adapter
found = {}
# Either the 16-bit service list with 0x180F or the maker data of 0x1234.
for e in a.start_scan(b"\x03\x03\x0f\x18\x03\xff\x34\x12", minimum_rssi=-70, timeout=4):
    key = (e.address.address_bytes, e.scan_response)
    if key not in found:
        found[key] = e
        print("found", e.address.address_bytes.hex(), e.address.type, e.connectable, e.scan_response, e.rssi,
              e.advertisement_bytes.hex())
a.stop_scan()
for (addr, response), e in found.items():
    if not response and b"Tarnwick Alpha" in e.advertisement_bytes:
        t = time.monotonic()
        c = a.connect(e.address, timeout=5)
        print("connected", c.connected, a.connected, "after %.3f s" % (time.monotonic() - t))
        time.sleep(0.3)
        c.disconnect()
        print("disconnected", c.connected, a.connected)
'''


def console_text(raw):
    """The program's output: the console text after "code.py output:"."""
    text = TITLE.sub(b'', raw).decode('utf-8', 'replace').replace('\r\n', '\n')
    return text.split('code.py output:\n', 1)[-1]


class RadioTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='tw-radio-')
        self.sock = os.path.join(self.tmp, 'air')
        self.procs = []
        self.peers = []

    def tearDown(self):
        for p in self.peers:
            p.close()
        for p in self.procs:
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
            for f in (p.stdout, p.stderr):
                if f:
                    f.close()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def board(self, name, program):
        d = os.path.join(self.tmp, name)
        # The first boot makes the drive; nothing runs on it yet.
        subprocess.run([EXE, '--dir', d, '--once'], capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
        put_on_drive(d, '/code.py', program)
        return d

    def start(self, d, *extra):
        p = subprocess.Popen([EXE, '--dir', d, '--once', '--radio', self.sock, '--btsnoop',
                              os.path.join(d, 'hci.snoop'), *extra],
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.procs.append(p)
        return p

    def read_until(self, p, text):
        """The program's output up to and with text (the rest is left to finish())."""
        got = b''
        while text not in got:
            line = p.stdout.readline()
            self.assertTrue(line, 'the program ended before printing %r: %r' % (text, got))
            got += line
        return got

    def finish(self, p, timeout=60):
        out, err = p.communicate(timeout=timeout)
        self.assertEqual(p.returncode, 0, out + err)
        return console_text(out)

    def control(self, d, request):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(os.path.join(d, 'control.sock'))
            s.sendall(json.dumps(request).encode() + b'\n')
            reply = b''
            while not reply.endswith(b'\n'):
                chunk = s.recv(4096)
                if not chunk:
                    break
                reply += chunk
        return json.loads(reply)

    def address_of(self, d):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                r = self.control(d, {'cmd': 'radio'})
                if r['joined']:
                    return addr_bytes(r['address'])
            except OSError:
                pass
            time.sleep(0.05)
        self.fail('the board never joined the radio')

    def peer(self, address, **kw):
        p = RadioPeer(self.sock, address, **kw)
        self.peers.append(p)
        return p

    def btmon(self, d):
        r = subprocess.run(['btmon', '-r', os.path.join(d, 'hci.snoop')], capture_output=True, text=True,
                           timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        for line in r.stdout.splitlines():
            self.assertNotRegex(line.lower(), r'invalid (packet|size|length)|malformed|truncated|too short|unknown packet', line)
        return r.stdout

    def test_two_boards_and_a_peer(self):
        a_dir = self.board('alpha', ADVERTISER)
        b_dir = self.board('bravo', SCANNER)
        alpha = self.start(a_dir)
        a_addr = self.address_of(a_dir)
        # The peer listens, and two decoys advertise: one heard too weakly
        # by the scanner, one without the prefix it looks for.
        watcher = self.peer(PEER)
        watcher.scan(active=True)
        weak = self.peer(DECOY)
        weak.advertise(b'\x02\x01\x06\x03\x03\x0f\x18\x05\x09weak')
        other = self.peer(bytes([0x31, 0x22, 0x33, 0x44, 0x55, 0xC3]))
        other.advertise(b'\x02\x01\x06\x06\x09other')
        adv = watcher.wait_for(lambda e: e['kind'] == 'report' and e['addr'] == a_addr and e['pdu'] == ADV_IND,
                               what="alpha's advertisement")
        rsp = watcher.wait_for(lambda e: e['kind'] == 'report' and e['addr'] == a_addr and e['pdu'] == SCAN_RSP,
                               what="alpha's scan response")
        bravo = self.start(b_dir)
        b_addr = self.address_of(b_dir)
        weak.link(b_addr, rssi=-90)
        self.assertEqual(self.control(b_dir, {'cmd': 'radio_link', 'peer': 'c3:55:44:33:22:31', 'rssi': -40}),
                         {'ok': True})
        b_out = self.finish(bravo)
        a_out = self.finish(alpha)

        found = [line.split() for line in b_out.splitlines() if line.startswith('found')]
        # Alpha's advertisement and scan response, as the peer saw them; nothing of the decoys.
        self.assertEqual(sorted(f[1:] for f in found), sorted([
            [a_addr.hex(), '1', 'True', 'False', '-50', adv['data'].hex()],
            [a_addr.hex(), '1', 'False', 'True', '-50', rsp['data'].hex()],
        ]), b_out)
        self.assertEqual(check_ad(adv['data']), {1: b'\x06', 3: b'\x0f\x18', 9: b'Tarnwick Alpha'})
        self.assertEqual(parse_ad(rsp['data']), [(0xFF, b'\x34\x12\x01\x02')])
        self.assertRegex(b_out, r'connected True True after \d+\.\d+ s\ndisconnected False False\n')
        self.assertEqual(a_out.splitlines()[:3], ['advertising True', 'advertising False connected True',
                                                  'connected False False'], a_out)

        a_log, b_log = self.btmon(a_dir), self.btmon(b_dir)
        for text in ('LE Set Advertising Data', 'Name (complete): Tarnwick Alpha', 'Min advertising interval: '
                     '30.000 msec (0x0030)', 'Max advertising interval: 60.000 msec (0x0060)',
                     'Role: Peripheral', 'Reason: Remote User Terminated Connection (0x13)'):
            self.assertIn(text, a_log)
        for text in ('LE Advertising Report', 'Name (complete): Tarnwick Alpha', 'Interval: 100.000 msec (0x00a0)',
                     'Window: 100.000 msec (0x00a0)', 'LE Create Connection', 'Role: Central',
                     'Reason: Remote User Terminated Connection (0x13)'):
            self.assertIn(text, b_log)

    def test_advertising_bytes_and_intervals(self):
        name = 'a' + '\u00e4' * 15  # 31 bytes: the 28-byte cut falls inside a character
        program = r'''
import _bleio, time
a = _bleio.adapter
a.name = %r
name = a.name.encode()
print("name", len(name), a.name)
u = _bleio.UUID("6e400001-b5a3-f393-e0a9-e50e24dcca9e")
packed = bytearray(16)
u.pack_into(packed)
adv = b"\x02\x01\x06\x05\x03\x0f\x18\x0a\x18" + bytes([17, 7]) + packed + b"\x03\x08ab"
a.start_advertising(adv, scan_response=bytes([len(name) + 1, 9]) + name, connectable=False)
time.sleep(3)
a.stop_advertising()
print("connectable")
a.start_advertising(adv[:9], connectable=True)
time.sleep(3)
a.stop_advertising()
print("done")
''' % name
        d = self.board('charlie', program)
        peer = None
        p = self.start(d)
        addr = self.address_of(d)
        peer = self.peer(PEER)
        peer.scan(active=True)
        got = peer.collect(2.5)
        early = self.read_until(p, b'connectable\r\n')
        peer.events = []
        got2 = peer.collect(2.5)
        out = console_text(early) + self.finish(p)
        cut = name.encode()[:27]
        self.assertIn('name 27 ' + cut.decode(), out)

        mine = [e for e in got if e['kind'] == 'report' and e['addr'] == addr]
        adv = [e for e in mine if e['pdu'] == ADV_SCAN_IND]
        rsp = [e for e in mine if e['pdu'] == SCAN_RSP]
        self.assertTrue(adv and rsp, got[:10])
        ad = check_ad(adv[0]['data'])
        self.assertEqual(len(adv[0]['data']), 31)
        self.assertEqual(ad[0x01], b'\x06')
        self.assertEqual(ad[0x03], b'\x0f\x18\x0a\x18')
        self.assertEqual(ad[0x07], bytes(reversed(bytes.fromhex('6e400001b5a3f393e0a9e50e24dcca9e'))))
        self.assertEqual(ad[0x08], b'ab')
        self.assertEqual(check_ad(rsp[0]['data']), {0x09: cut})
        # Scannable, not connectable: 100-150 ms plus the advertising delay.
        gaps = [(b['t'] - a['t']) * 1000 for a, b in zip(adv, adv[1:])]
        self.assertTrue(100 <= statistics.median(gaps) <= 170, gaps)

        conn = [e for e in got2 if e['kind'] == 'report' and e['addr'] == addr and e['pdu'] == ADV_IND]
        self.assertTrue(conn, got2[:10])
        self.assertEqual(check_ad(conn[0]['data']), {0x01: b'\x06', 0x03: b'\x0f\x18\x0a\x18'})
        gaps = [(b['t'] - a['t']) * 1000 for a, b in zip(conn, conn[1:])]
        self.assertTrue(30 <= statistics.median(gaps) <= 80, gaps)
        log = self.btmon(d)
        self.assertIn('Type: Scannable undirected - ADV_SCAN_IND (0x02)', log)
        self.assertIn('Min advertising interval: 100.000 msec (0x00a0)', log)
        self.assertIn('Max advertising interval: 150.000 msec (0x00f0)', log)


    def test_malformed_reports_and_a_flood(self):
        program = r"""
import _bleio, time
a = _bleio.adapter
peer = bytes([0x11, 0x22, 0x33, 0x44, 0x55, 0xC1])
n = 0
t = time.monotonic()
print("scanning")
for e in a.start_scan(buffer_size=512, timeout=6, minimum_rssi=-127, active=False):
    if e.address.address_bytes != peer:
        continue
    d = e.advertisement_bytes
    if d[:2] == b"\x04\xfe":
        n += 1
    else:
        print("kept", d.hex(), e.matches(b"\x02\x01\x06"), e.matches(b"\x02\x09a"))
print("flood", n, "done")
"""
        d = self.board('delta', program)
        p = self.start(d)
        self.address_of(d)
        self.read_until(p, b'scanning')
        peer = self.peer(PEER)
        malformed = [
            b'\x05\x09ab',                        # runs past the end
            b'\x00\x00\x02\x01\x06',              # zero lengths first
            b'\x02\x01\x06\x03\xee\x01\x02',      # an unknown type
            bytes([40, 9]) + b'a' * 39,           # 41 bytes, one structure
            b'\x1f\x09' + b'b' * 30,              # 32 bytes: the 31-byte limit broken
            b'',
            b'\x02\x01\x06\x02\x09a',
        ]
        time.sleep(0.5)
        for data in malformed:
            peer.transmit(ADV_NONCONN_IND, data)
        time.sleep(1.0)
        for i in range(3000):
            peer.transmit(ADV_NONCONN_IND, b'\x04\xfe' + i.to_bytes(3, 'little'))
        out = self.finish(p)
        kept = [line.split() for line in out.splitlines() if line.startswith('kept')]
        self.assertEqual(kept, [
            ['kept', '05096162', 'False', 'True'],
            ['kept', '0000020106', 'False', 'False'],
            ['kept', '02010603ee0102', 'True', 'False'],
            ['kept', '2809' + '61' * 39, 'False', 'True'],
            ['kept', '1f09' + '62' * 30, 'False', 'False'],
            ['kept', 'False', 'False'],
            ['kept', '020106020961', 'True', 'True'],
        ], out)
        flood = re.search(r'flood (\d+) done', out)
        self.assertTrue(flood, out)
        self.assertGreater(int(flood.group(1)), 0)
        self.assertLessEqual(int(flood.group(1)), 3000)
        self.btmon(d)

    def test_a_central_peer_reads_and_writes_the_name_then_vanishes(self):
        program = r"""
import _bleio, time
a = _bleio.adapter
a.name = "Echo"
for round in (1, 2):
    a.start_advertising(b"\x02\x01\x06\x05\x09Echo")
    while a.advertising:
        time.sleep(0.01)
    c = a.connections[0]
    print("connected", round, a.connected)
    while c.connected:
        time.sleep(0.01)
    print("lost", round, a.connected, a.name)
try:
    a.connect(_bleio.Address(bytes([0x21, 0x22, 0x33, 0x44, 0x55, 0xC2]), 1), timeout=1)
except _bleio.BluetoothError as e:
    print("no link:", e)
"""
        d = self.board('echo', program)
        p = self.start(d)
        addr = self.address_of(d)
        central = self.peer(PEER)
        central.connect(addr, supervision=100)
        conn = central.wait_for(lambda e: e['kind'] == 'conn', what='the link')
        self.assertEqual((conn['status'], conn['role'], conn['peer']), (0, 0, addr))
        h = conn['handle']
        self.assertIn(b'connected 1 True', self.read_until(p, b'connected 1'))
        answer, _ = central.att_request(h, b'\x02\xf7\x00')
        self.assertEqual(answer, b'\x03\xf7\x00')
        # (Characteristic discovery, a read by type of 0x2803, is left out:
        # btmon 5.66 crashes decoding it from an H4 capture.)
        answer, _ = central.att_request(h, b'\x08\x01\x00\xff\xff\x00\x2a')
        self.assertEqual(answer, b'\x09\x06\x03\x00Echo')
        answer, _ = central.att_request(h, b'\x10\x01\x00\xff\xff\x00\x28')
        self.assertEqual(answer, b'\x11\x06\x01\x00\x05\x00\x00\x18')
        answer, _ = central.att_request(h, b'\x0a\x03\x00')
        self.assertEqual(answer, b'\x0bEcho')
        answer, rtt = central.att_request(h, b'\x12\x03\x00Renamed')
        self.assertEqual(answer, b'\x13')
        self.assertLess(rtt, 5)
        for request, error in [(b'\x12\x05\x00\x01\x00', 0x03), (b'\x12\x03\x00' + b'x' * 29, 0x0D),
                               (b'\x12\x03\x00\xff\xfe', 0x13), (b'\x0a\x09\x00', 0x01),
                               (b'\x0c\x03\x00\x20\x00', 0x07), (b'\x16\x03\x00\x00\x00', 0x06)]:
            answer, _ = central.att_request(h, request)
            self.assertEqual(answer, bytes([1, request[0]]) + answer[2:4] + bytes([error]), request)
        central.disconnect(h, 0x13)
        self.assertIn(b'lost 1 False Renamed', self.read_until(p, b'lost 1'))

        # The second time the central vanishes: the board notices when the
        # link's supervision timeout (1 s) runs out.
        central.connect(addr, supervision=100)
        central.wait_for(lambda e: e['kind'] == 'conn', what='the second link')
        self.read_until(p, b'connected 2')
        # A peer that advertises and vanishes before the board's connect.
        gone = RadioPeer(self.sock, DECOY)
        gone.advertise(b'\x02\x01\x06')
        gone.close()
        central.close()
        self.peers.remove(central)
        t = time.monotonic()
        self.assertIn(b'lost 2 False', self.read_until(p, b'lost 2'))
        self.assertGreater(time.monotonic() - t, 0.8)

        out = self.finish(p)
        self.assertIn('no link: Failed to connect: timeout', out)
        log = self.btmon(d)
        self.assertIn('Reason: Connection Timeout (0x08)', log)
        self.assertIn('ATT: Write Request (0x12)', log)

    def test_a_board_that_loses_the_broker_runs_on(self):
        program = r"""
import _bleio, time
a = _bleio.adapter
a.start_advertising(b"\x02\x01\x06")
print("advertising")
time.sleep(2)
print("still running", a.advertising, a.connected)
"""
        d = self.board('foxtrot', program)
        broker = subprocess.Popen([EXE, 'radio-broker', self.sock], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.procs.append(broker)
        p = self.start(d)
        self.address_of(d)
        self.read_until(p, b'advertising')
        broker.terminate()
        broker.wait(10)
        deadline = time.monotonic() + 10
        while not self.control(d, {'cmd': 'radio'})['lost']:
            self.assertLess(time.monotonic(), deadline, 'the board never noticed the broker had gone')
            time.sleep(0.05)
        self.assertEqual(self.control(d, {'cmd': 'radio_link', 'peer': '11:22:33:44:55:66'}),
                         {'ok': False, 'error': 'the board has no radio (start it with --radio SOCKET)'})
        self.assertIn('still running True False', self.finish(p))

if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = sys.argv.pop(1)
    unittest.main()
