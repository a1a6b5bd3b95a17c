#!/usr/bin/env python3
"""Runs a corpus test only where its corpus exists.

    require_corpus.py DIR COMMAND [ARGS...]

Without DIR it prints "skipped: corpus not found" and exits 77, which ctest
reports as a skipped test (SKIP_RETURN_CODE), so a missing corpus shows in
the summary instead of the test vanishing.  Otherwise it runs COMMAND and
exits with its status.
"""
import os
import subprocess
import sys

if len(sys.argv) < 3:
    print(__doc__, file=sys.stderr)
    sys.exit(2)
if not os.path.isdir(sys.argv[1]):
    print(f"skipped: corpus not found ({sys.argv[1]})")
    sys.exit(77)
sys.exit(subprocess.call(sys.argv[2:]))
