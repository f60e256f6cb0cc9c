#!/usr/bin/env python3
"""Writes em_cases.txt: decimal arithmetic cases checked against exact decimal arithmetic.

Run once, offline: python3 gen_em_cases.py > em_cases.txt
Each line: op capacity a b expected
  op        add, sub, mul, div, mod, imod (result cut to `capacity` digits) or cmp
  a, b      operands as text, read into 38-digit records
  expected  the result as <sign><digits>E<exponent> in normal form ("0" for zero),
            or -1, 0, 1 for cmp
Results are exact values cut (never rounded) to the capacity, with the addition shortcut: a
smaller operand whose exponent lies 38 or more places, or more places than the capacity, below
the larger one's is ignored.
"""
import random
from decimal import Decimal, Context, ROUND_DOWN, ROUND_FLOOR, setcontext

EXACT = Context(prec=400, rounding=ROUND_DOWN, Emax=10**6, Emin=-10**6)
# Every operation not given its own context (negation, abs, scaleb) must be exact too.
setcontext(EXACT)


def cut(x, cap):
    """x truncated towards zero to cap significant digits."""
    if x == 0:
        return Decimal(0)
    return Context(prec=cap, rounding=ROUND_DOWN, Emax=10**6, Emin=-10**6).plus(x)


def exp_of(x):
    return x.adjusted()


def add(a, b, cap):
    if a == 0:
        return cut(b, cap)
    if b == 0:
        return cut(a, cap)
    big, small = (a, b) if abs(a) >= abs(b) else (b, a)
    d = exp_of(big) - exp_of(small)
    if d >= 38 or d > cap:
        return cut(big, cap)
    return cut(EXACT.add(a, b), cap)


def floor38(q):
    # q is a non-negative 38-digit value: its integer part
    return q.to_integral_value(rounding=ROUND_FLOOR)


def mod(a, b, cap):
    if b == 0 or a == b:
        return Decimal(0)
    ua, ub = abs(a), abs(b)
    q = Context(prec=38, rounding=ROUND_DOWN).divide(ua, ub)
    q = floor38(q)
    q = cut(EXACT.multiply(q, ub), 38)
    r = add(ua, -q, cap)
    return -r if a < 0 else r


def imod(a, b, cap):
    if b == 0 or a == b:
        return Decimal(0)
    ua = abs(a).to_integral_value(rounding=ROUND_DOWN)
    ub = abs(b).to_integral_value(rounding=ROUND_DOWN)
    if ub == 0:
        return Decimal(0)
    q = Context(prec=38, rounding=ROUND_DOWN).divide(ua, ub).to_integral_value(rounding=ROUND_DOWN)
    p = cut(EXACT.multiply(q, ub), 38)
    r = add(ua, -p, 38)
    r = cut(r, cap)
    return -r if a < 0 else r


def fmt(x):
    if x == 0:
        return "0"
    sign, digits, _ = x.as_tuple()
    ds = "".join(map(str, digits)).rstrip("0")
    return ("-" if sign else "") + ds + "E" + str(x.adjusted())


def text(x):
    """Operand text as a user would write it: d.ddde<exp>, with varied forms."""
    if x == 0:
        return "0"
    sign, digits, _ = x.as_tuple()
    ds = "".join(map(str, digits)).rstrip("0")
    s = ("-" if sign else "") + ds[0] + ("." + ds[1:] if len(ds) > 1 else "")
    return s + "e" + str(x.adjusted())


def operand(rng, exps=(-12, 12)):
    n = rng.choice([1, 1, 2, 3, 5, 8, 12, 15, 20, 30, 37, 38])
    ds = str(rng.randint(1, 9)) + "".join(str(rng.randint(0, 9)) for _ in range(n - 1))
    ds = ds.rstrip("0") or "1"
    e = rng.randint(*exps)
    v = Decimal(("-" if rng.random() < 0.4 else "") + ds[0] + "." + ds[1:] + "e" + str(e)) if len(ds) > 1 \
        else Decimal(("-" if rng.random() < 0.4 else "") + ds + "e" + str(e))
    return v


def pair(rng):
    kind = rng.random()
    a = operand(rng)
    if kind < 0.15:      # same magnitude, maybe opposite sign: cancellation
        b = a if rng.random() < 0.5 else -a
    elif kind < 0.35:    # close values: long borrows and carries
        b = EXACT.add(a, Decimal(rng.choice([1, -1])).scaleb(exp_of(a) - rng.randint(1, 40)))
        b = cut(b, 38)
    elif kind < 0.45:    # far apart: the addition shortcut
        b = operand(rng, (exp_of(a) - 45, exp_of(a) - 3))
    elif kind < 0.5:
        b = Decimal(0)
    elif kind < 0.55:    # digit string "1"
        b = Decimal(rng.choice(["1", "-1", "1e5", "1e-3", "-1e2"]))
    elif kind < 0.6:     # all nines
        b = Decimal("9" * rng.randint(1, 38)).scaleb(rng.randint(-20, 5))
    else:
        b = operand(rng)
    if rng.random() < 0.5:
        a, b = b, a
    return a, b


def main():
    rng = random.Random(20240611)
    caps = [1, 5, 10, 16, 38]
    lines = []
    for op in ["add", "sub", "mul", "div", "mod", "imod"]:
        for cap in caps:
            count = 0
            while count < (24 if op in ("mod", "imod") else 40):
                a, b = pair(rng)
                if op in ("div", "mod", "imod") and b == 0:
                    continue
                if op == "add":
                    r = add(a, b, cap)
                elif op == "sub":
                    r = add(a, -b, cap)
                elif op == "mul":
                    r = cut(EXACT.multiply(a, b), cap)
                elif op == "div":
                    r = Context(prec=cap, rounding=ROUND_DOWN).divide(a, b)
                elif op == "mod":
                    r = mod(a, b, cap)
                else:
                    r = imod(a, b, cap)
                lines.append(f"{op} {cap} {text(a)} {text(b)} {fmt(r)}")
                count += 1
    for _ in range(120):
        a, b = pair(rng)
        lines.append(f"cmp 38 {text(a)} {text(b)} {(a > b) - (a < b)}")
    # Divisors about the longest the division by machine words takes (17 digits), and beyond
    # it, of long dividends: the quotient's last kept digit depends on the remainder carried
    # from word to word.
    for nb in (15, 16, 17, 18, 19):
        for cap in (1, 17, 38):
            for _ in range(4):
                da = str(rng.randint(1, 9)) + "".join(str(rng.randint(0, 9)) for _ in range(37))
                db = "9" * nb if rng.random() < 0.25 else \
                    str(rng.randint(1, 9)) + "".join(str(rng.randint(0, 9)) for _ in range(nb - 2)) + \
                    str(rng.randint(1, 9))
                a = Decimal(("-" if rng.random() < 0.4 else "") + da).scaleb(rng.randint(-40, 0))
                b = Decimal(db).scaleb(rng.randint(-20, 0))
                r = Context(prec=cap, rounding=ROUND_DOWN).divide(a, b)
                lines.append(f"div {cap} {text(a)} {text(b)} {fmt(r)}")
    print("# generated by gen_em_cases.py; op capacity a b expected")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
