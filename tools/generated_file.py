"""Command line shared by the scripts that write checked-in generated files.

run(description, relative_output, generate, script) parses -o/--output and
--check, then writes the text that generate() returns to the output file, or
with --check fails (exit status 1) when the file differs from it.
"""

import argparse
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(description, relative_output, generate, script):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("-o", "--output", default=os.path.join(ROOT, *relative_output))
    parser.add_argument("--check", action="store_true", help="compare instead of writing")
    args = parser.parse_args()
    text = generate()
    if args.check:
        with open(args.output, encoding="utf-8") as f:
            if f.read() != text:
                print("%s is stale; rerun %s" % (args.output, script), file=sys.stderr)
                return 1
        print("%s is up to date" % args.output)
        return 0
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)
    print("wrote %s" % args.output)
    return 0
