#!/usr/bin/env python3
"""Checks that the firmware stands apart from the simulated board.

    check_firmware_boundary.py SOURCE_ROOT FIRMWARE_ARCHIVE SIM_ARCHIVE

1. No file of the firmware layers includes a sim/ path: the firmware sees
   the operating system only through <zephyr/...> headers.
2. Every symbol that a firmware object takes from the simulator's library
   belongs to the kernel interface (the names below, which the board's
   kernel provides too); anything else is a simulator-only symbol the
   firmware must not use.
3. No firmware definition or reference is weak: a hook whose definition is
   missing must be a link error, never a silent default or a null address.
Prints each finding and exits 1 when there is any.
"""
import pathlib
import re
import subprocess
import sys

FIRMWARE_DIRS = ["py", "extmod", "shared", "supervisor", "shared-bindings", "shared-module", "ports", "lib"]
# The kernel interface: the board kernel's function and data names.
KERNEL = re.compile(r"^(k_|sys_|irq_|arch_|device_|flash_|uart_|hwinfo_|retained_mem_|gpio_|i2c_|spi_|i2s_|"
                    r"usbd_|usb_|disk_access_|bt_|net_buf_|entropy_|log_|printk$|vprintk$|z_)")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]sim/', re.M)
WEAK_ATTRIBUTE = re.compile(r"__attribute__\s*\(\(\s*weak|\[\[\s*gnu::weak|#\s*pragma\s+weak")


def symbols(archive, *flags):
    out = subprocess.run(["nm", "-C", *flags, archive], capture_output=True, text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split(None, 2) if "--defined-only" in flags else line.split(None, 1)
        if not parts or line.endswith(":"):
            continue
        name = parts[-1]
        names.add(name.split("(")[0].strip())
    return names


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    root, fw, sim = pathlib.Path(argv[1]), argv[2], argv[3]
    findings = []
    for d in FIRMWARE_DIRS:
        for f in sorted((root / d).rglob("*")):
            if f.suffix not in (".cpp", ".h", ".inc"):
                continue
            text = f.read_text(errors="replace")
            if INCLUDE.search(text):
                findings.append(f"{f.relative_to(root)}: includes a sim/ header (use the <zephyr/...> one)")
            if WEAK_ATTRIBUTE.search(text):
                findings.append(f"{f.relative_to(root)}: declares a weak symbol (define it, or switch it in supervisor/features.h)")
    fw_defined = symbols(fw, "--defined-only")
    fw_wanted = symbols(fw, "-u") - fw_defined
    sim_defined = symbols(sim, "--defined-only")
    for name in sorted(fw_wanted & sim_defined):
        if not KERNEL.match(name):
            findings.append(f"firmware uses the simulator-only symbol {name}")
    # nm marks an undefined weak reference "w" (function) or "v" (object).
    out = subprocess.run(["nm", "-C", fw], capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        parts = line.split(None, 1)
        if len(parts) == 2 and parts[0] in ("w", "v"):
            findings.append(f"firmware refers weakly to {parts[1]}")
    for f in findings:
        print(f)
    print(f"firmware boundary: {len(fw_wanted & sim_defined)} kernel-interface symbols, {len(findings)} findings")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
