#!/usr/bin/env python3
"""Write the expected output (NAME.exp) of every tests/py program NAME.py
by running it with the reference interpreter, /usr/bin/python3.

Only programs whose output this system reproduces exactly belong here, so
the .exp files are committed and regenerated only when a program changes:
    tests/py/gen_expected.py [NAME.py ...]
"""
import pathlib
import subprocess
import sys

REFERENCE = "/usr/bin/python3"
HERE = pathlib.Path(__file__).resolve().parent


def main(argv):
    progs = [pathlib.Path(a).resolve() for a in argv[1:]] or sorted(HERE.glob("*.py"))
    for prog in progs:
        if prog.name.startswith(("gen_", "run_")):
            continue  # the tools themselves
        res = subprocess.run([REFERENCE, prog.name], cwd=prog.parent, capture_output=True, timeout=60)
        if res.returncode != 0:
            print(f"{prog.name}: the reference exits {res.returncode}:\n{res.stderr.decode()}", file=sys.stderr)
            return 1
        prog.with_suffix(".exp").write_bytes(res.stdout)
        print(f"wrote {prog.with_suffix('.exp').name}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
