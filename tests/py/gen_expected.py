#!/usr/bin/env python3
"""Write the expected output (NAME.exp) of every tests/py program NAME.py
by running it with the reference interpreter, /usr/bin/python3.

Only programs whose output this system reproduces exactly belong here, so
the .exp files are committed and regenerated only when a program changes:
    tests/py/gen_expected.py [NAME.py ...]
Programs listed in DIVERGENCES.md keep their hand-written .exp: they are
skipped, also when named on the command line.
"""
import pathlib
import re
import subprocess
import sys

REFERENCE = "/usr/bin/python3"
HERE = pathlib.Path(__file__).resolve().parent
# The scripts of this folder that are not test programs: tools, and modules
# the programs import (CMakeLists.txt and run_tests.py keep the same list).
TOOLS = {"gen_expected.py", "gen_unwind.py", "run_tests.py", "scratch_drive.py"}


def divergent_programs():
    """The programs DIVERGENCES.md lists (lines "- `NAME.py`: ...")."""
    text = (HERE / "DIVERGENCES.md").read_text(encoding="utf-8")
    return set(re.findall(r"^- `([^`]+\.py)`:", text, re.M))


def main(argv):
    progs = [pathlib.Path(a).resolve() for a in argv[1:]] or sorted(HERE.glob("*.py"))
    divergent = divergent_programs()
    for prog in progs:
        if prog.name in TOOLS:
            continue
        if prog.name in divergent:
            print(f"kept {prog.with_suffix('.exp').name} (hand-written, see DIVERGENCES.md)")
            continue
        res = subprocess.run([REFERENCE, prog.name], cwd=prog.parent, capture_output=True, timeout=60)
        if res.returncode != 0:
            print(f"{prog.name}: the reference exits {res.returncode}:\n{res.stderr.decode()}", file=sys.stderr)
            return 1
        prog.with_suffix(".exp").write_bytes(res.stdout)
        print(f"wrote {prog.with_suffix('.exp').name}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
