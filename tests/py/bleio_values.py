# _bleio's value types and the GATT vocabulary's argument checks.
import _bleio
from _bleio import UUID, Address, Attribute, Characteristic, Descriptor, Service


def attempt(f, *args, **kwargs):
    try:
        r = f(*args, **kwargs)
        print("ok", r)
    except Exception as e:
        print(type(e).__name__, e)


short = UUID(0x180F)
print(short, short.size, short.uuid16, bytes(short))
attempt(lambda: short.uuid128)
long_form = UUID("0000180F-0000-1000-8000-00805F9B34FB")
print(long_form, long_form.size, long_form.uuid16, long_form == short, hash(long_form) == hash(short))
print(len({short, long_form}), {short: 1}.get(long_form))
other = UUID("12345678-9abc-def0-1234-56789abcdef0")
print(other, other.uuid16, other.uuid128.hex(), UUID(other.uuid128) == other, other == short, other == "x")
print(hash(UUID(0xFFFF)) == hash(UUID(0xFFFF)), UUID(0) == UUID(0), UUID(1) != UUID(2))
buf = bytearray(5)
short.pack_into(buf, offset=3)
print(buf)
big = bytearray(16)
other.pack_into(big)
print(big == other.uuid128, bytes(other) == other.uuid128)
for value in (0x10000, -1, "1234567-9abc-def0-1234-56789abcdef0", "12345678x9abc-def0-1234-56789abcdef0",
              "1234567g-9abc-def0-1234-56789abcdef0", b"\x00" * 15, 2.5, None):
    attempt(UUID, value)
attempt(UUID)
attempt(short.pack_into, b"\x00\x00")
attempt(short.pack_into, bytearray(2), offset=3)
attempt(short.pack_into, bytearray(2), offset=1)
attempt(other.pack_into, bytearray(20), offset=5)

a = Address(b"\x01\x02\x03\x04\x05\x06")
b = Address(bytearray([1, 2, 3, 4, 5, 6]), address_type=Address.RANDOM_STATIC)
print(a, a.type, a.address_bytes, b.type)
print(a == b, a == Address(bytes([1, 2, 3, 4, 5, 6])), hash(a) == hash(Address(bytes([1, 2, 3, 4, 5, 6]))))
print(Address.PUBLIC, Address.RANDOM_STATIC, Address.RANDOM_PRIVATE_RESOLVABLE, Address.RANDOM_PRIVATE_NON_RESOLVABLE)
attempt(Address, b"\x01\x02")
attempt(Address, bytes(6), 4)
attempt(Address, 5)

print(Attribute.NO_ACCESS, Attribute.OPEN, Attribute.ENCRYPT_NO_MITM, Attribute.ENCRYPT_WITH_MITM,
      Attribute.LESC_ENCRYPT_WITH_MITM, Attribute.SIGNED_NO_MITM, Attribute.SIGNED_WITH_MITM)
print(Characteristic.BROADCAST, Characteristic.INDICATE, Characteristic.NOTIFY, Characteristic.READ,
      Characteristic.WRITE, Characteristic.WRITE_NO_RESPONSE)
attempt(Service, short)
attempt(Service, 5)
attempt(Characteristic.add_to_service, 1, short)
attempt(Descriptor.add_to_characteristic, 1, short)
attempt(_bleio.CharacteristicBuffer, 1)
attempt(_bleio.PacketBuffer, 1, buffer_size=4)
attempt(_bleio.Adapter)
attempt(_bleio.set_adapter, _bleio.adapter)
print(issubclass(_bleio.RoleError, _bleio.BluetoothError), issubclass(_bleio.SecurityError, _bleio.BluetoothError),
      issubclass(_bleio.BluetoothError, Exception))
attempt(lambda: _bleio.adapter.address)
attempt(_bleio.adapter.erase_bonding)
