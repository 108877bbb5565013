#!/usr/bin/env python3
"""Lists every skipped test of a test run with the reason it gave.

Usage: tools/list-skips.py RESULTS.xml   (the JUnit file that `ctest --output-junit` wrote)

GoogleTest prints a skip as "<file>:<line>: Skipped", then the reason, then "[  SKIPPED ] <name>"; the
reason is what stands between the two.
"""

import re
import sys
import xml.etree.ElementTree as ElementTree

SKIPPED = re.compile(r"^.*: Skipped\s*$")
END = re.compile(r"^\[  SKIPPED \]")


def reason_of(output):
    """The reason of the first skip in `output`, on one line; empty when none is given."""
    lines = output.splitlines()
    for index, line in enumerate(lines):
        if SKIPPED.match(line):
            reason = []
            for following in lines[index + 1:]:
                if END.match(following):
                    break
                if following.strip():
                    reason.append(following.strip())
            return " / ".join(reason)
    return ""


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    try:
        root = ElementTree.parse(sys.argv[1]).getroot()
    except (OSError, ElementTree.ParseError) as error:
        print(f"No test results to list skips from: {error}", file=sys.stderr)
        return 1
    skipped = []
    for case in root.iter("testcase"):
        if case.find("skipped") is None and case.get("status") not in ("notrun", "skipped"):
            continue
        output = "".join(node.text or "" for node in case.iter("system-out"))
        skipped.append((case.get("name", "?"), reason_of(output) or "no reason given"))
    if skipped:
        print(f"Skipped tests ({len(skipped)}):")
        for name, reason in sorted(skipped):
            print(f"  {name}: {reason}")
    else:
        print("No test was skipped.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
