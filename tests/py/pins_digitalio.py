# The board's pins, microcontroller and digitalio as a program sees them
# (no reference interpreter has these modules: the expected output is
# written from the documented behaviour).
import board
import digitalio
import microcontroller
from digitalio import DigitalInOut, Direction, DriveMode, Pull


def refused(f, *args, **kw):
    try:
        f(*args, **kw)
    except Exception as e:
        return type(e).__name__ + ": " + str(e)
    return "accepted"


# Names: the first board entry wins, else the port-and-bit name.
for pin in (board.LED, microcontroller.pin.P0_28, board.LED1, microcontroller.pin.P0_00, board.D2, board.A0):
    print(pin)
print(board.PUSH_BUTTON_1 is microcontroller.pin.P0_23, board.D13 is microcontroller.pin.P1_15)
print(board.board_id, len([n for n in dir(microcontroller.pin) if n.startswith("P")]))

cpu = microcontroller.cpu
print(cpu.frequency, cpu.voltage, cpu.temperature, cpu.reset_reason, type(cpu.uid).__name__, len(cpu.uid))
print(microcontroller.RunMode.SAFE_MODE, microcontroller.ResetReason.POWER_ON, microcontroller.nvm, microcontroller.watchdog)
print(refused(microcontroller.on_next_reset, 3))
print(refused(microcontroller.on_next_reset, microcontroller.RunMode.NORMAL))
print(refused(microcontroller.delay_us, 1.5), refused(microcontroller.delay_us, 10))
microcontroller.disable_interrupts()
microcontroller.disable_interrupts()
microcontroller.enable_interrupts()
microcontroller.enable_interrupts()
print(board.SPI() is board.ARDUINO_SPI() is board.SPI4())

# A new object is an input without pull.
d = DigitalInOut(board.D2)
print(d.direction, d.pull, d.value)
print(refused(lambda: d.drive_mode))
print(refused(setattr, d, "value", 1))

# An output's value is the one written; assigning OUTPUT drives it low, push-pull.
d.switch_to_output(True, drive_mode=DriveMode.OPEN_DRAIN)
print(d.direction, d.value, d.drive_mode)
print(refused(lambda: d.pull))
d.direction = Direction.OUTPUT
print(d.value, d.drive_mode)
d.value = "yes"
print(d.value)

# Back to input: the pull decides an undriven line.
for pull in (Pull.UP, Pull.DOWN, None):
    d.switch_to_input(pull=pull)
    print(d.pull, d.value)
d.pull = Pull.UP
print(d.pull, d.value)

# Bad values name the argument; a held pin names the pin.
print(refused(d.switch_to_input, pull="up"))
print(refused(setattr, d, "pull", 1))
print(refused(d.switch_to_output, drive_mode=1))
print(refused(setattr, d, "direction", "out"))
print(refused(DigitalInOut, board.D2))
led = DigitalInOut(board.LED)
print(refused(DigitalInOut, board.LED0))
led.deinit()
print(refused(DigitalInOut(board.LED0).deinit))
print(refused(DigitalInOut, 5))
print(refused(DigitalInOut))
print(refused(DigitalInOut, board.D3, board.D4))

# deinit releases the pin; any later use says so; deinit twice is harmless.
d.deinit()
d.deinit()
for use in (lambda: d.value, lambda: d.direction, lambda: d.switch_to_output(), lambda: d.__enter__()):
    print(refused(use))
again = DigitalInOut(board.D2)
with again as inner:
    print(inner is again, inner.direction)
print(refused(lambda: again.value))
with DigitalInOut(board.D2):
    pass
print(Direction.INPUT, DriveMode.PUSH_PULL, Pull.DOWN, type(Direction.INPUT).__name__)
