#!/usr/bin/env python3
"""Fails when a unit test ran in none of the given builds.

  tools/check_skipped.py BUILD_DIR...

Each build's CTest entries write GoogleTest's JSON results into
BUILD_DIR/test-results/. A test that one build skips (GTEST_SKIP) must run
in another: one that every build skips or leaves out is checked nowhere.
"""
import glob
import json
import os
import sys


def results(build):
    files = glob.glob(os.path.join(build, "test-results", "*.json"))
    if not files:
        sys.exit(f"check_skipped: no test results in {build}/test-results")
    for path in files:
        try:
            with open(path, encoding="utf-8") as f:
                document = json.load(f)
        except (OSError, ValueError) as error:
            sys.exit(f"check_skipped: {path}: {error}")
        for suite in document.get("testsuites", []):
            for test in suite.get("testsuite", []):
                if test.get("status") == "RUN":
                    yield f"{suite['name']}.{test['name']}", test.get("result")


def main(builds):
    if not builds:
        sys.exit(__doc__)
    ran, skipped = set(), {}
    for build in builds:
        for name, result in results(build):
            if result == "SKIPPED":
                skipped.setdefault(name, []).append(build)
            else:
                ran.add(name)
    nowhere = sorted(set(skipped) - ran)
    for name in nowhere:
        print(f"check_skipped: {name} is skipped in {', '.join(skipped[name])} and runs in no other build")
    if nowhere:
        print(f"check_skipped: {len(nowhere)} tests run in no build")
        return 1
    print(f"check_skipped: {len(ran)} tests ran, each skipped one runs in another build")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
