"""A Python peer on the boards' radio: joins the broker's socket as one more
node and speaks its protocol (16-bit little-endian frame length, then one
H4 packet: 1 command, 2 ACL data, 4 event), so a test can advertise, scan,
connect and talk ATT the way a phone does.

The broker answers no commands; it sends only what comes from the air:
advertising reports, connection completes, the peer's disconnections and
ACL data.  Its own vendor commands: 0xFD00 join, 0xFD01 link parameters,
0xFD02 one advertisement on the air now.

check_ad() holds the rules of advertising data (length-type-value
structures, 31 bytes, the flags, local names and service UUID lists) that
the tests hold the boards' advertisements to.
"""
import os
import select
import socket
import struct
import time

ADV_IND, ADV_DIRECT_IND, ADV_SCAN_IND, ADV_NONCONN_IND, SCAN_RSP = range(5)


def addr_text(a):
    """Six address bytes (least significant first) as aa:bb:cc:dd:ee:ff."""
    return ':'.join('%02x' % b for b in reversed(a))


def addr_bytes(text):
    return bytes(reversed(bytes.fromhex(text.replace(':', ''))))


class RadioPeer:
    def __init__(self, path, address, addr_type=1, name='peer', timeout=10.0):
        self.address = address
        self.addr_type = addr_type
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.buf = b''
        self.events = []
        self.command(0xFD00, bytes([addr_type]) + address + name.encode())

    def close(self):
        self.sock.close()

    # ---- sending ----
    def send(self, packet):
        self.sock.sendall(struct.pack('<H', len(packet)) + packet)

    def command(self, opcode, params=b''):
        self.send(bytes([1]) + struct.pack('<HB', opcode, len(params)) + params)

    def advertise(self, data, scan_rsp=b'', pdu=ADV_IND, interval=(32, 48)):
        self.command(0x2006, struct.pack('<HHBBB6sBB', interval[0], interval[1], pdu, self.addr_type, 0,
                                         bytes(6), 7, 0))
        self.command(0x2008, bytes([len(data)]) + data.ljust(31, b'\0'))
        self.command(0x2009, bytes([len(scan_rsp)]) + scan_rsp.ljust(31, b'\0'))
        self.command(0x200A, b'\x01')

    def stop_advertising(self):
        self.command(0x200A, b'\x00')

    def scan(self, active=False, interval=16, window=16, filter_dup=False):
        self.command(0x200B, struct.pack('<BHHBB', 1 if active else 0, interval, window, self.addr_type, 0))
        self.command(0x200C, bytes([1, 1 if filter_dup else 0]))

    def stop_scan(self):
        self.command(0x200C, b'\x00\x00')

    def transmit(self, pdu, data):
        """One advertisement on the air now (data may break every rule)."""
        self.command(0xFD02, bytes([pdu, len(data)]) + data)

    def link(self, peer, rssi=-50, loss=0, delay_ms=0):
        self.command(0xFD01, bytes([1]) + peer + struct.pack('<bHH', rssi, loss, delay_ms))

    def connect(self, peer, peer_type=1, interval=(24, 40), supervision=400):
        self.command(0x200D, struct.pack('<HHBB6sBHHHHHH', 96, 96, 0, peer_type, peer, self.addr_type,
                                         interval[0], interval[1], 0, supervision, 0, 0))

    def disconnect(self, handle, reason=0x13):
        self.command(0x0406, struct.pack('<HB', handle, reason))

    def att(self, handle, pdu):
        l2 = struct.pack('<HH', len(pdu), 4) + pdu
        self.send(bytes([2]) + struct.pack('<HH', handle, len(l2)) + l2)

    # ---- receiving ----
    def _parse(self, p):
        t = time.monotonic()
        if p[0] == 2:
            handle, n = struct.unpack_from('<HH', p, 1)
            ln, cid = struct.unpack_from('<HH', p, 5)
            return [{'kind': 'acl', 'handle': handle & 0xFFF, 'cid': cid, 'data': p[9:9 + ln], 't': t}]
        code, plen = p[1], p[2]
        params = p[3:]
        assert plen == len(params), 'an event whose length is not its size: %r' % p
        if code == 0x05:
            status, handle, reason = struct.unpack('<BHB', params)
            return [{'kind': 'disconn', 'handle': handle, 'reason': reason, 't': t}]
        if code != 0x3E:
            return [{'kind': 'event', 'code': code, 'params': params, 't': t}]
        sub = params[0]
        if sub == 0x01:
            status, handle, role, ptype = struct.unpack_from('<BHBB', params, 1)
            interval, latency, sup = struct.unpack_from('<HHH', params, 12)
            return [{'kind': 'conn', 'status': status, 'handle': handle, 'role': role, 'peer_type': ptype,
                     'peer': params[6:12], 'interval': interval, 'latency': latency, 'supervision': sup, 't': t}]
        out = []
        if sub == 0x02:
            at = 2
            for _ in range(params[1]):
                pdu, atype = params[at], params[at + 1]
                addr = params[at + 2:at + 8]
                n = params[at + 8]
                data = params[at + 9:at + 9 + n]
                rssi = struct.unpack_from('<b', params, at + 9 + n)[0]
                out.append({'kind': 'report', 'pdu': pdu, 'addr_type': atype, 'addr': addr, 'data': data,
                            'rssi': rssi, 't': t})
                at += 10 + n
        elif sub == 0x0D:
            at = 2
            for _ in range(params[1]):
                etype, atype = struct.unpack_from('<HB', params, at)
                addr = params[at + 3:at + 9]
                rssi = struct.unpack_from('<b', params, at + 13)[0]
                n = params[at + 23]
                out.append({'kind': 'report', 'pdu': None, 'ext_type': etype, 'addr_type': atype, 'addr': addr,
                            'data': params[at + 24:at + 24 + n], 'rssi': rssi, 't': t})
                at += 24 + n
        return out

    def poll(self, timeout=0.0):
        """Reads what has arrived (waiting up to timeout for the first bytes)."""
        r, _, _ = select.select([self.sock], [], [], timeout)
        while r:
            data = self.sock.recv(65536)
            if not data:
                raise ConnectionError('the broker closed the radio socket')
            self.buf += data
            r, _, _ = select.select([self.sock], [], [], 0)
        while len(self.buf) >= 2:
            n, = struct.unpack_from('<H', self.buf)
            if len(self.buf) < 2 + n:
                break
            self.events += self._parse(self.buf[2:2 + n])
            self.buf = self.buf[2 + n:]

    def wait_for(self, pred, timeout=10.0, what='an event'):
        deadline = time.monotonic() + timeout
        while True:
            for i, e in enumerate(self.events):
                if pred(e):
                    del self.events[:i + 1]
                    return e
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError('the peer never saw %s; it saw %r' % (what, self.events[-20:]))
            self.poll(min(left, 0.2))

    def collect(self, seconds):
        """Everything that arrives in the next seconds."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.poll(deadline - time.monotonic())
        got, self.events = self.events, []
        return got

    def att_request(self, handle, pdu, timeout=5.0):
        """Sends an ATT request and waits for its answer: (answer, seconds)."""
        t = time.monotonic()
        self.att(handle, pdu)
        e = self.wait_for(lambda e: e['kind'] == 'acl' and e['handle'] == handle and e['cid'] == 4,
                          timeout, 'an ATT answer')
        return e['data'], e['t'] - t


def parse_ad(data):
    """The AD structures of advertising data as (type, value) pairs; raises
    ValueError where the data breaks the length-type-value rules."""
    out = []
    at = 0
    while at < len(data):
        n = data[at]
        if n == 0:
            if any(data[at:]):
                raise ValueError('bytes after the end of the significant part: %r' % data[at:])
            break
        if at + 1 + n > len(data):
            raise ValueError('a structure of %d bytes at %d runs past the end (%d bytes)' % (n, at, len(data)))
        out.append((data[at + 1], bytes(data[at + 2:at + 1 + n])))
        at += 1 + n
    return out


def check_ad(data):
    """Holds advertising data to the rules; returns its structures by type."""
    if len(data) > 31:
        raise ValueError('%d bytes of legacy advertising data' % len(data))
    found = {}
    for t, v in parse_ad(data):
        if t in found:
            raise ValueError('AD type 0x%02x twice' % t)
        if t == 0x01:
            if len(v) != 1 or v[0] & 0xE0:
                raise ValueError('flags %r' % v)
        elif t in (0x08, 0x09):
            v.decode('utf-8')
            if not v:
                raise ValueError('an empty local name')
        elif t in (0x02, 0x03):
            if len(v) % 2 or not v:
                raise ValueError('a 16-bit UUID list of %d bytes' % len(v))
        elif t in (0x06, 0x07):
            if len(v) % 16 or not v:
                raise ValueError('a 128-bit UUID list of %d bytes' % len(v))
        found[t] = v
    if 0x08 in found and 0x09 in found:
        raise ValueError('both a shortened and a complete local name')
    return found
