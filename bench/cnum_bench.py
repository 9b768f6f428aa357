#!/usr/bin/env python3
"""Times Python's decimal module on the operands bench_cnum writes.

Usage: cnum_bench.py OPERANDS_FILE. The file holds one operation per line:
a name and its operand texts ("add 12.5 -3.25", "exp 1.5"). The context is
52 significant digits, the normal precision of the engine decimal. Prints
"name nanoseconds-per-operation" per operation name: the best of a few
passes, less the same loop with no operation in it.
"""
import decimal
import sys
import time
from decimal import Decimal

CTX = decimal.Context(prec=52, Emax=125, Emin=-126)
decimal.setcontext(CTX)


def sin(x):
    # The recipe of the decimal documentation: Taylor series at two extra
    # digits (the module has no trigonometric functions).
    ctx = decimal.getcontext()
    ctx.prec += 2
    i, lasts, s, fact, num, sign = 1, 0, x, 1, x, 1
    while s != lasts:
        lasts = s
        i += 2
        fact *= i * (i - 1)
        num *= x * x
        sign *= -1
        s += num / fact * sign
    ctx.prec -= 2
    return +s


OPS = {
    "add": lambda a, b: a + b,
    "mul": lambda a, b: a * b,
    "div": lambda a, b: a / b,
    "sqrt": lambda a: a.sqrt(),
    "exp": lambda a: a.exp(),
    "ln": lambda a: a.ln(),
    "sin": sin,
}


def best_pass(fn, args, passes):
    best = None
    for _ in range(passes):
        t0 = time.perf_counter_ns()
        for a in args:
            fn(*a)
        t = time.perf_counter_ns() - t0
        best = t if best is None or t < best else best
    return best


def main():
    groups = {}
    with open(sys.argv[1]) as f:
        for line in f:
            parts = line.split()
            if parts:
                groups.setdefault(parts[0], []).append(tuple(Decimal(p) for p in parts[1:]))
    for name, args in groups.items():
        fn = OPS[name]
        # Best of many short passes: on a loaded machine the best pass is
        # the one that ran undisturbed, as for the compiled side's best run.
        passes = 25 if name in ("add", "mul", "div") else 5
        nothing = (lambda a, b: None) if len(args[0]) == 2 else (lambda a: None)
        t = best_pass(fn, args, passes) - best_pass(nothing, args, passes)
        print(f"{name} {max(t, 1) / len(args):.1f}")


if __name__ == "__main__":
    main()
