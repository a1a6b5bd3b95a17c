"""The board's I2C and SPI buses from Python, against the device models
attached with `tarnwick run --attach`: locking (one holder, even on one
thread), the register file and the 24C32 EEPROM (page wrap, the write cycle
polled by address), buffer slices of multi-byte arrays, the bus errors, and
the bus devices of velmora_bus_device."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

EXE = os.environ.get('TARNWICK', '')


def run(program, *attach):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, 'prog.py')
        with open(path, 'w') as f:
            f.write(textwrap.dedent(program))
        args = [EXE, 'run']
        for a in attach:
            args += ['--attach', a]
        p = subprocess.run(args + [path], capture_output=True, text=True, timeout=60)
        return p.returncode, p.stdout, p.stderr


class I2CBus(unittest.TestCase):
    def test_lock_is_held_once(self):
        rc, out, err = run('''
            import board
            i2c = board.I2C()
            print(i2c is board.I2C() is board.ARDUINO_I2C() is board.I2C1())
            for call in (i2c.scan, lambda: i2c.probe(0x40), lambda: i2c.writeto(0x40, b'x')):
                try:
                    call()
                except RuntimeError as e:
                    print(e)
            print(i2c.try_lock(), i2c.try_lock())
            i2c.unlock()
            print(i2c.try_lock())
            print(i2c.scan())
            i2c.unlock()
            i2c.unlock()
            print(i2c.try_lock())
        ''')
        self.assertEqual(rc, 0, err)
        self.assertEqual(out.split('\n'), ['True'] + ['Function requires lock'] * 3 +
                         ['True False', 'True', '[]', 'True', ''])

    def test_register_file_and_slices(self):
        rc, out, err = run('''
            import board, array
            i2c = board.I2C()
            i2c.try_lock()
            print([hex(a) for a in i2c.scan()])
            i2c.writeto(0x40, bytes([0x10, 1, 2, 3, 4, 5, 6]))
            b = bytearray(4)
            i2c.writeto_then_readfrom(0x40, bytes([0x11]), b)
            print(list(b))
            # the pointer carries on after a stop
            i2c.readfrom_into(0x40, b, start=2)
            print(list(b))
            # start and end count elements of 2 bytes; an end past the array is clamped in elements
            a = array.array('H', [0xaaaa] * 3)
            i2c.writeto(0x40, bytes([0x10]))
            i2c.readfrom_into(0x40, a, start=1, end=100)
            print([hex(x) for x in a])
            w = array.array('H', [0x0201, 0x0403, 0x0605])
            i2c.writeto(0x40, bytes([0x30]))
            i2c.writeto(0x40, bytearray([0x30]) + bytearray(6))
            i2c.writeto_then_readfrom(0x40, bytes([0x30]), b, in_start=-2)
            print(list(b))
            i2c.writeto(0x40, b'')
            for call in (lambda: i2c.readfrom_into(0x40, b, start=2, end=2),
                         lambda: i2c.writeto_then_readfrom(0x40, b'\\x00', b, in_start=4),
                         lambda: i2c.writeto(0x41, b'x'),
                         lambda: i2c.readfrom_into(0x41, b)):
                try:
                    call()
                except (ValueError, OSError) as e:
                    print(type(e).__name__, e)
        ''', 'i2creg@i2c:0x40')
        self.assertEqual(rc, 0, err)
        self.assertEqual(out.split('\n'), [
            "['0x40']", '[2, 3, 4, 5]', '[2, 3, 6, 0]', "['0xaaaa', '0x201', '0x403']", '[2, 3, 0, 0]',
            'ValueError buffer length must be >= 1', 'ValueError in_buffer length must be >= 1',
            'OSError [Errno 5] Input/output error', 'OSError [Errno 5] Input/output error', ''])

    def test_eeprom_pages_and_write_cycle(self):
        rc, out, err = run('''
            import board
            i2c = board.I2C()
            i2c.try_lock()
            # 40 bytes at 0x0f10 wrap inside the 32-byte page 0x0f00-0x0f1f
            i2c.writeto(0x50, bytes([0x0f, 0x10]) + bytes(range(40)))
            busy = 0
            while not i2c.probe(0x50):
                busy += 1
            print(busy > 0)
            page = bytearray(32)
            i2c.writeto_then_readfrom(0x50, bytes([0x0f, 0x00]), page)
            print(list(page))
            # a read runs on across the end of the memory to address 0
            i2c.writeto(0x50, bytes([0x00, 0x00, 0x77]))
            while not i2c.probe(0x50):
                pass
            two = bytearray(2)
            i2c.writeto_then_readfrom(0x50, bytes([0x0f, 0xff]), two)
            print(list(two))
        ''', 'eeprom24c32@i2c:0x50')
        self.assertEqual(rc, 0, err)
        page = list(range(16, 32)) + list(range(32, 40)) + list(range(8, 16))
        self.assertEqual(out.split('\n'), ['True', str(page), '[255, 119]', ''])

    def test_stretching_and_nak(self):
        rc, out, err = run('''
            import board
            i2c = board.I2C()
            i2c.try_lock()
            for addr in (0x40, 0x41):
                try:
                    i2c.writeto(addr, bytes([0, 1, 2, 3]))
                    print('ok')
                except OSError as e:
                    print(e.errno)
        ''', 'i2creg:nak_after=2@i2c:0x40', 'i2creg:stretch=30000@i2c:0x41')
        self.assertEqual(rc, 0, err)
        self.assertEqual(out, '5\n5\n')


class SPIBus(unittest.TestCase):
    def test_configure_and_errors(self):
        rc, out, err = run('''
            import board, busio
            spi = board.SPI()
            print(spi is board.SPI4() is board.ARDUINO_SPI())
            try:
                spi.configure()
            except RuntimeError as e:
                print(e)
            print(spi.try_lock(), spi.try_lock(), spi.frequency)
            spi.configure(baudrate=1000000, polarity=1)
            print(spi.frequency)
            for kw in ({'bits': 16}, {'polarity': 2}, {'phase': -1}):
                try:
                    spi.configure(**kw)
                except ValueError as e:
                    print(e)
            try:
                spi.write_readinto(b'abc', bytearray(2))
            except ValueError as e:
                print(e)
            spi.write(b'')
            b = bytearray(3)
            spi.readinto(b, write_value=0x1ff)
            print(list(b))
            for make in (lambda: busio.SPI(board.D13), lambda: busio.SPI(board.D13, board.D11),
                         lambda: busio.I2C(board.D15, board.D14), lambda: busio.UART()):
                try:
                    make()
                except (ValueError, NotImplementedError) as e:
                    print(type(e).__name__, e)
        ''')
        self.assertEqual(rc, 0, err)
        self.assertEqual(out.split('\n'), [
            'True', 'Function requires lock', 'True False 100000', '1000000', 'bits must be 8-9',
            'polarity must be 0-1', 'phase must be 0-1', 'buffer slices must be of equal length', '[255, 255, 255]',
            'ValueError Must provide MISO or MOSI pin', 'NotImplementedError Use device tree to define SPI devices',
            'NotImplementedError Use device tree to define I2C devices', 'NotImplementedError ', ''])


class BusDevices(unittest.TestCase):
    def test_i2c_device(self):
        rc, out, err = run('''
            import board
            from velmora_bus_device.i2c_device import I2CDevice
            import velmora_bus_device
            print(velmora_bus_device.spi_device.SPIDevice.__name__)
            i2c = board.I2C()
            dev = I2CDevice(i2c, 0x40)
            with dev:
                print(i2c.try_lock())
                dev.write(bytes([0xff, 9, 8, 7, 6]), start=0, end=3)
                b = bytearray(3)
                dev.write_then_readinto(bytes([0xff]), b, in_end=2)
                print(list(b))
            print(i2c.try_lock())
            i2c.unlock()
            try:
                I2CDevice(i2c, 0x23)
            except ValueError as e:
                print(e)
            I2CDevice(i2c, 0x23, probe=False)
        ''', 'i2creg@i2c:0x40')
        self.assertEqual(rc, 0, err)
        self.assertEqual(out.split('\n'), ['SPIDevice', 'False', '[9, 8, 0]', 'True',
                                           'No I2C device at address: 0x23', ''])

    def test_spi_device(self):
        rc, out, err = run('''
            import board, digitalio
            from velmora_bus_device.spi_device import SPIDevice
            cs = digitalio.DigitalInOut(board.D4)
            spi = board.SPI()
            dev = SPIDevice(spi, cs, baudrate=2000000, polarity=1, extra_clocks=9)
            print(cs.direction, cs.value)
            with dev as s:
                print(s is spi, cs.value, spi.frequency, spi.try_lock())
            print(cs.value, spi.try_lock())
            try:
                SPIDevice(spi, board.D4)
            except TypeError as e:
                print(e)
        ''')
        self.assertEqual(rc, 0, err)
        self.assertEqual(out.split('\n'), ['digitalio.Direction.OUTPUT True', 'True False 2000000 False',
                                           'True True', 'chip_select must be of type DigitalInOut or None, not Pin', ''])


if __name__ == '__main__':
    if len(sys.argv) > 1:
        EXE = sys.argv.pop(1)
    unittest.main()
