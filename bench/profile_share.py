#!/usr/bin/env python3
"""Splits a callgrind profile of a whole run into input/output work and the rest.

Reads a callgrind.out file and charges every call that enters the input/output code from outside
it (the record reader, the field readers, the report writer's entry points, the output channels)
with that call's inclusive instruction count, so nothing is counted twice. The report writer's
share is split into formatting (render_records) and writing (console and report file buffers).
Everything else is the arithmetic of the run, listed by its largest inclusive entries.

Usage: profile_share.py CALLGRIND_OUT
"""

import re
import sys
from collections import defaultdict

# Entry points of the input/output code, matched against demangled names, with their category.
ENTRIES = [
    # the record reader converts plain observation records while it reads them: their fields are
    # parsed inside it and counted here, with the reading
    (re.compile(r"quillmere::RecordReader::"), "reading"),
    (re.compile(r"quillmere::read_header_fields\("), "parsing"),
    (re.compile(r"quillmere::read_observation_fields\("), "parsing"),
    (re.compile(r"quillmere::FieldCursor::"), "parsing"),
    (re.compile(r"quillmere::ReportWriter::"), "report writer"),
    (re.compile(r"quillmere::ConsoleWriter::"), "writing"),
    (re.compile(r"quillmere::OutputChannel::"), "writing"),
]
RENDER = re.compile(r"quillmere::render_records[(<]")
# The arithmetic routines shown in the breakdown of the rest: inclusive counts (a routine that writes
# report lines includes them), and the math library's own instructions from every caller.
ARITHMETIC = [
    ("fit_beta_binomial (with its few report lines)", re.compile(r"quillmere::fit_beta_binomial\(")),
    ("  evaluate_derivatives", re.compile(r"quillmere::evaluate_derivatives\(")),
    ("  evaluate_log_likelihood", re.compile(r"quillmere::evaluate_log_likelihood\(")),
    ("  estimate_moments", re.compile(r"quillmere::estimate_moments\(")),
    ("  build_tail_counts", re.compile(r"quillmere::build_tail_counts\(")),
    ("  compute_variance_tests", re.compile(r"quillmere::compute_variance_tests\(")),
    ("bbd_expected_frequencies", re.compile(r"quillmere::bbd_expected_frequencies\((?!.*BbdScratch)")),
    ("binomial_expected_frequencies", re.compile(r"quillmere::binomial_expected_frequencies\(")),
    ("compute_binomial_log_likelihood", re.compile(r"quillmere::compute_binomial_log_likelihood\(")),
    ("chi_square_fit", re.compile(r"quillmere::chi_square_fit\(")),
    ("unit_size_means", re.compile(r"quillmere::unit_size_means\(")),
    ("libm log (all callers, self)", re.compile(r"^(__ieee754_log|log@|__log)")),
    ("libm pow (all callers, self)", re.compile(r"^(__ieee754_pow|pow@|__pow)")),
    ("libm exp (all callers, self)", re.compile(r"^(__ieee754_exp|exp@|__exp)")),
]


def category(name):
    for pattern, what in ENTRIES:
        if pattern.search(name):
            return what
    return None


def parse(path):
    names = {}
    self_cost = defaultdict(int)
    calls = defaultdict(lambda: defaultdict(int))  # caller -> callee -> inclusive
    total = None
    current = None
    callee = None
    pending_call = False

    def name_of(reference):
        m = re.match(r"\((\d+)\)(?:\s+(.*))?$", reference.strip())
        if not m:
            return reference.strip()
        if m.group(2) is not None:
            names[m.group(1)] = m.group(2)
        return names.get(m.group(1), m.group(1))

    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            if line.startswith("summary:") or line.startswith("totals:"):
                total = int(line.split()[1])
                continue
            head = line[0]
            if head.isdigit() or head in "+-*":
                fields = line.split()
                cost = int(fields[1]) if len(fields) > 1 else 0
                if pending_call:
                    calls[current][callee] += cost
                    pending_call = False
                else:
                    self_cost[current] += cost
                continue
            key, _, value = line.partition("=")
            if key == "fn":
                current = name_of(value)
            elif key == "cfn":
                callee = name_of(value)
            elif key == "calls":
                pending_call = True
    return total, self_cost, calls


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    total, self_cost, calls = parse(sys.argv[1])
    shares = defaultdict(int)
    rendering = 0
    for caller, callees in calls.items():
        caller_is_io = category(caller) is not None or RENDER.search(caller)
        for callee, cost in callees.items():
            if caller_is_io:
                if category(caller) == "report writer" and RENDER.search(callee):
                    rendering += cost
                continue
            what = category(callee)
            if what:
                shares[what] += cost
    shares["formatting"] = rendering
    shares["writing"] += shares.pop("report writer", 0) - rendering
    io_total = sum(shares.values())

    def line(label, cost):
        print(f"  {label:<52} {cost:>15,} {100.0 * cost / total:6.2f}%")

    print(f"instructions of the whole run: {total:,}")
    print("input and output:")
    for what in ("reading", "parsing", "formatting", "writing"):
        line(what, shares.get(what, 0))
    line("together", io_total)
    print("the rest:")
    line("together", total - io_total)

    inclusive = defaultdict(int)
    for caller, callees in calls.items():
        for callee, cost in callees.items():
            if callee != caller:
                inclusive[callee] += cost
    for label, pattern in ARITHMETIC:
        if label.startswith("libm"):
            cost = sum(c for n, c in self_cost.items() if n and pattern.search(n))
        else:
            cost = sum(c for n, c in inclusive.items() if n and pattern.search(n))
        line(label, cost)


if __name__ == "__main__":
    main()
