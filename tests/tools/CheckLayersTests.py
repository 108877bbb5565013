#!/usr/bin/env python3
"""The layer check on a planted engine: its files in a repository of their own, its library (built from
tests/tools/planted like the engine's) where the check reads the engine's objects. The check must fail the
planted file for each file call that its object makes, which no reading of its text finds, and only for those;
and without the library it must say that it is missing.

Usage: CheckLayersTests.py CHECK LIBRARY PLANTED   (the check, the planted library, the planted sources)
"""

import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile

# What the planted file calls, as the check names it (the start of the name for a C++ one).
EXPECTED = ["stat", "opendir", "fopen", "realpath", "readlink", "QPixmap::QPixmap(QString const&",
            "std::filesystem::"]


def names(call, expected):
    """Whether the `call` that the check reported is the `expected` one."""
    return call == expected if expected.isidentifier() else call.startswith(expected)


def run_check(check, root, build):
    run = subprocess.run([sys.executable, check, root, "--build", build], capture_output=True, text=True)
    return run.returncode, run.stdout + run.stderr


def main():
    check, library, planted = sys.argv[1:4]
    spec = importlib.util.spec_from_file_location("check_layers", check)
    layers = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(layers)
    engine = next(layer for layer in layers.LAYERS if layer["name"] == "engine")
    problems = []
    with tempfile.TemporaryDirectory() as root:
        # The files that the list names are there (empty), so that the only problems are those planted.
        for path in engine["syscalls"]:
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            open(os.path.join(root, path), "w").close()
        for name in os.listdir(planted):
            if name.endswith(".cpp"):
                shutil.copy(os.path.join(planted, name), os.path.join(root, "app/engine", name))
        build = os.path.join(root, "build")
        status, output = run_check(check, root, build)
        if "no such library" not in output or status != 1:
            problems.append(f"without the library, the check must fail and name it (status {status}):\n{output}")
        os.makedirs(os.path.dirname(os.path.join(build, engine["archive"])))
        shutil.copy(library, os.path.join(build, engine["archive"]))
        status, output = run_check(check, root, build)
        errors = [line for line in output.splitlines() if line.startswith("error: ")]
        calls = []
        for line in errors:
            found = re.match(r"error: app/engine/Planted\.cpp: its object calls (.+?)(?: \((.+)\))?; ", line)
            if found:
                calls.append(found.group(1))
            else:
                problems.append(f"not a finding of the planted file: {line}")
        for expected in EXPECTED:
            if not any(names(call, expected) for call in calls):
                problems.append(f"the planted file's call of {expected} is not found")
        for call in calls:
            if not any(names(call, expected) for expected in EXPECTED):
                problems.append(f"found a call that the planted file does not make: {call}")
        if status != 1:
            problems.append(f"the check ended with status {status}, not 1")
        if problems:
            problems.append(f"the check said:\n{output}")
    for problem in problems:
        print(f"FAIL: {problem}")
    if problems:
        return 1
    print(f"The layer check found the planted file's {len(calls)} file calls and nothing else.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
