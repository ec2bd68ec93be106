#!/usr/bin/env python3
"""Sums up a ctest run from its JUnit report: each skipped test with the
reason it gave, each failed test, then one line of counts.

    test-summary.py LABEL JUNIT_XML

ctest itself says only "***Skipped": the reason is in the test's output,
where GoogleTest writes what GTEST_SKIP() was given.
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

# GoogleTest writes "file:line: Skipped", the message, then the verdict.
GTEST_SKIP = re.compile(r": Skipped\n(.*?)\[  SKIPPED \]", re.DOTALL)


def skip_reason(case):
    output = case.findtext("system-out") or ""
    found = GTEST_SKIP.search(output)
    if found and found.group(1).strip():
        return " ".join(line.strip() for line in found.group(1).splitlines()
                        if line.strip())
    # A test that is no GoogleTest program gives its reason as the last line
    # it prints before it exits with its SKIP_RETURN_CODE.
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    if lines:
        return lines[-1]
    skipped = case.find("skipped")
    message = skipped.get("message", "") if skipped is not None else ""
    return message or "no reason given"


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: test-summary.py LABEL JUNIT_XML")
    label, report = sys.argv[1:]
    try:
        suite = ElementTree.parse(report).getroot()
    except (OSError, ElementTree.ParseError) as error:
        sys.exit("%s: no test report (%s)" % (label, error))
    passed, skipped, failed = [], [], []
    for case in suite.iter("testcase"):
        status = case.get("status")
        if status == "run":
            passed.append(case)
        elif status in ("notrun", "disabled"):
            skipped.append(case)
        else:
            failed.append(case)
    print()
    for case in skipped:
        print("Skipped %s: %s" % (case.get("name"), skip_reason(case)))
    for case in failed:
        print("Failed  %s" % case.get("name"))
    seconds = float(suite.get("time", "0"))
    print("%s: %d tests in %.0f s: %d passed, %d skipped, %d failed"
          % (label, len(passed) + len(skipped) + len(failed), seconds,
             len(passed), len(skipped), len(failed)))


if __name__ == "__main__":
    main()
