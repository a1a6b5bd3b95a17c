#!/usr/bin/env python3
"""Run every tests/py program with `tarnwick run` and compare its output,
CR LF turned into LF, byte for byte with NAME.exp (made by gen_expected.py
from the reference interpreter).

    run_tests.py TARNWICK [NAME.py ...]

Prints one line per program and a diff of the first failing lines; the
exit status is 1 when any program differs, crashes or times out.
"""
import difflib
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
TIMEOUT = 60
# The scripts of this folder that are not test programs: tools, and modules
# the programs import (CMakeLists.txt and gen_expected.py keep the same list).
TOOLS = {"gen_expected.py", "gen_unwind.py", "run_tests.py", "scratch_drive.py"}


def run_one(tarnwick, prog):
    exp_path = prog.with_suffix(".exp")
    if not exp_path.exists():
        return False, "no .exp file (run gen_expected.py)"
    try:
        res = subprocess.run([tarnwick, "run", prog.name], cwd=prog.parent, capture_output=True,
                             timeout=TIMEOUT, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return False, f"timed out after {TIMEOUT}s"
    got = res.stdout.replace(b"\r\n", b"\n").decode(errors="replace")
    exp = exp_path.read_bytes().decode(errors="replace")
    if res.returncode != 0:
        return False, f"exit status {res.returncode}\n{got[-2000:]}{res.stderr.decode(errors='replace')[-2000:]}"
    if got != exp:
        diff = difflib.unified_diff(exp.splitlines(), got.splitlines(), "expected", "tarnwick", lineterm="", n=2)
        return False, "\n".join(list(diff)[:40])
    return True, ""


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    tarnwick = str(pathlib.Path(argv[1]).resolve())
    progs = [pathlib.Path(a).resolve() for a in argv[2:]] or sorted(
        p for p in HERE.glob("*.py") if p.name not in TOOLS)
    failed = []
    for prog in progs:
        ok, why = run_one(tarnwick, prog)
        print(("pass " if ok else "FAIL ") + prog.name)
        if not ok:
            failed.append(prog.name)
            print("    " + why.replace("\n", "\n    "))
    if failed:
        print("failing: " + " ".join(failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
