"""The --bus-vcd capture read by sigrok-cli's i2c, spi and sdcard_spi
decoders: what they decode is what the program sent and the devices
answered, NAKs and the extra clocks of an SPI device included, and an SD
card's commands in the order of the card's initialisation."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

EXE = os.environ.get('TARNWICK', '')


@unittest.skipIf(shutil.which('sigrok-cli') is None, 'sigrok-cli is missing')
class Capture(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.vcd = os.path.join(self.tmp.name, 'bus.vcd')

    def tearDown(self):
        self.tmp.cleanup()

    def run_board(self, program, *attach):
        path = os.path.join(self.tmp.name, 'prog.py')
        with open(path, 'w') as f:
            f.write(textwrap.dedent(program))
        args = [EXE, 'run', '--bus-vcd', self.vcd]
        for a in attach:
            args += ['--attach', a]
        p = subprocess.run(args + [path], capture_output=True, text=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        return p.stdout

    def decode(self, *args):
        p = subprocess.run(['sigrok-cli', '-I', 'vcd', '-i', self.vcd, *args], capture_output=True, text=True,
                           timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        return [line.split(': ', 1)[1] for line in p.stdout.splitlines() if ': ' in line]

    def test_i2c(self):
        out = self.run_board('''
            import board
            i2c = board.I2C()
            i2c.try_lock()
            i2c.writeto(0x40, bytes([0x10, 0xab, 0xcd]))
            b = bytearray(2)
            i2c.writeto_then_readfrom(0x40, bytes([0x10]), b)
            for addr, data in ((0x41, b'\\x01'), (0x42, b'\\x00\\x01\\x02')):
                try:
                    i2c.writeto(addr, data)
                except OSError:
                    pass
            print(b.hex())
        ''', 'i2creg@i2c:0x40', 'i2creg:nak_after=2@i2c:0x42')
        self.assertEqual(out, 'abcd\n')
        self.assertEqual(self.decode('-P', 'i2c:scl=P1_03:sda=P1_02', '-A',
                                     'i2c=address-read:address-write:data-read:data-write:start:repeat-start:'
                                     'stop:ack:nack'), [
            'Start', 'Write', 'Address write: 40', 'ACK', 'Data write: 10', 'ACK', 'Data write: AB', 'ACK',
            'Data write: CD', 'ACK', 'Stop',
            'Start', 'Write', 'Address write: 40', 'ACK', 'Data write: 10', 'ACK', 'Start repeat', 'Read',
            'Address read: 40', 'ACK', 'Data read: AB', 'ACK', 'Data read: CD', 'NACK', 'Stop',
            'Start', 'Write', 'Address write: 41', 'NACK', 'Stop',
            'Start', 'Write', 'Address write: 42', 'ACK', 'Data write: 00', 'ACK', 'Data write: 01', 'ACK',
            'Data write: 02', 'NACK', 'Stop'])

    def test_spi_device(self):
        self.run_board('''
            import board, digitalio
            from velmora_bus_device.spi_device import SPIDevice
            dev = SPIDevice(board.SPI(), digitalio.DigitalInOut(board.D5), baudrate=1000000, extra_clocks=9)
            with dev as spi:
                spi.write(bytes([1, 2, 3]))
                spi.readinto(bytearray(2), write_value=0x15a)
        ''')
        self.assertEqual(self.decode('-P', 'spi:clk=P1_15:mosi=P1_13:miso=P1_14', '-A', 'spi=mosi-data'),
                         ['01', '02', '03', '5A', '5A', 'FF', 'FF'])

    def test_sd_commands(self):
        img = os.path.join(self.tmp.name, 'card.img')
        subprocess.run(['truncate', '-s', '8M', img], check=True)
        with open(img, 'r+b') as f:
            f.seek(512 * 3)
            f.write(b'block three')
        out = self.run_board('''
            import board, sdcardio
            sd = sdcardio.SDCard(board.SPI(), board.D4)
            b = bytearray(512)
            sd.readblocks(3, b)
            print(bytes(b[:11]))
        ''', 'sd@spi:cs=D4,img=' + img)
        self.assertEqual(out, "b'block three'\n")
        lines = self.decode('-P', 'spi:clk=P1_15:mosi=P1_13:miso=P1_14:cs=P1_06,sdcard_spi', '-A', 'sdcard_spi')
        commands = [m.group(1) for m in (re.match(r'Command: (A?CMD\d+)', l) for l in lines) if m]
        self.assertEqual(commands[:2], ['CMD0', 'CMD8'])
        self.assertIn('ACMD41', commands)
        self.assertEqual(commands[-3:], ['CMD9', 'CMD16', 'CMD17'])
        self.assertIn('Argument: 0x0003', lines)  # block 3 of a high-capacity card
        self.assertNotIn('CMD41', commands)  # never without CMD55 first


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = sys.argv.pop(1)
    unittest.main()
