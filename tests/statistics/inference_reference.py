#!/usr/bin/env python3
"""Reference figures of tst_inference.cpp, computed apart from the C++ code (plain Python 3, no packages).

Fisher: every table with the margins listed, in exact fractions; the 4x4 Job table column by column with
exact integer weights (takes minutes: run with --job).  Ranks, scores and intervals by the textbook
formulas; the t quantile by integrating the density and bisecting.
"""
import sys
from fractions import Fraction
from math import comb, factorial, sqrt, erfc, exp, log, lgamma, pi
import itertools

def tables(rows, cols):
    # every table of non-negative integers with these margins
    if len(rows) == 1:
        yield [list(cols)]
        return
    r0 = rows[0]
    def first_rows(i, left, caps):
        if i == len(caps) - 1:
            if left <= caps[i]:
                yield [left]
            return
        for v in range(0, min(left, caps[i]) + 1):
            for rest in first_rows(i + 1, left - v, caps):
                yield [v] + rest
    for first in first_rows(0, r0, cols):
        rest_cols = [c - f for c, f in zip(cols, first)]
        for t in tables(rows[1:], rest_cols):
            yield [first] + t

def prob(t, rows, cols, n):
    num = 1
    for r in rows: num *= factorial(r)
    for c in cols: num *= factorial(c)
    den = factorial(n)
    for row in t:
        for x in row: den *= factorial(x)
    return Fraction(num, den)

def fisher(t):
    rows = [sum(r) for r in t]; cols = [sum(c) for c in zip(*t)]; n = sum(rows)
    po = prob(t, rows, cols, n)
    tot = Fraction(0); p = Fraction(0); count = 0
    for u in tables(rows, cols):
        q = prob(u, rows, cols, n); tot += q; count += 1
        if q <= po * (1 + Fraction(1, 10**7)): p += q
    assert tot == 1
    return p, count

print("# Fisher, by listing every table")
for t in ([[3,1],[1,3]], [[1,9],[11,3]], [[2,10],[15,3]], [[3,1,4],[0,5,2]], [[2,0,3],[1,4,0],[0,2,5]],
          [[1,2,1,0],[3,3,6,1]], [[4,0,2],[1,3,1],[0,2,4]]):
    p, count = fisher(t)
    print(t, repr(float(p)), "over", count, "tables")

from math import sqrt, erfc, exp, log, comb, lgamma, pi
import itertools
def ncdf_upper(z): return 0.5*erfc(z/sqrt(2))
def midranks(vals):
    s = sorted(vals); r = {}
    i = 0
    while i < len(s):
        k = i
        while k < len(s) and s[k] == s[i]: k += 1
        r[s[i]] = (i + 1 + k) / 2; i = k
    return r
def ties(vals):
    from collections import Counter
    return sum(t**3 - t for t in Counter(vals).values())
# Hollander & Wolfe permeability constants (R's wilcox.test example)
x = [0.80, 0.83, 1.89, 1.04, 1.45, 1.38, 1.91, 1.64, 0.73, 1.46]
y = [1.15, 0.88, 0.90, 0.74, 1.21]
U = sum(1 for a in x for b in y if a > b)
print("U", U)
# exact by enumerating every split of the 15 ranks
allv = sorted(x + y); m = len(x)
cnt_ge = cnt_le = tot = 0
for comb_ in itertools.combinations(range(15), m):
    rs = sum(i + 1 for i in comb_); u = rs - m*(m+1)//2
    tot += 1; cnt_ge += u >= U; cnt_le += u <= U
print("exact upper", cnt_ge/tot, "lower", cnt_le/tot, "two-sided", min(1, 2*min(cnt_ge, cnt_le)/tot))
def mw(x, y):
    v = x + y; r = midranks(v); n1, n2 = len(x), len(y); n = n1 + n2
    u = sum(r[a] for a in x) - n1*(n1+1)/2
    var = n1*n2/12*((n+1) - ties(v)/(n*(n-1)))
    d = u - n1*n2/2; cc = 0.5 if d > 0 else (-0.5 if d < 0 else 0)
    z = (d - cc)/sqrt(var)
    return u, z, 2*ncdf_upper(abs(z))
print("mw normal permeability", mw(x, y))
# a tied five-point scale: counts per category 1..5 for two groups
g1 = [3, 5, 8, 2, 1]; g2 = [1, 2, 6, 7, 4]
xs = [c for c, k in zip(range(1, 6), g1) for _ in range(k)]
ys = [c for c, k in zip(range(1, 6), g2) for _ in range(k)]
print("mw tied", mw(xs, ys))
def kw(groups):
    v = [a for g in groups for a in g]; r = midranks(v); n = len(v)
    s = sum(sum(r[a] for a in g)**2/len(g) for g in groups if g)
    h = 12/(n*(n+1))*s - 3*(n+1)
    h /= 1 - ties(v)/(n**3 - n)
    return h
hx = [2.9, 3.0, 2.5, 2.6, 3.2]; hy = [3.8, 2.7, 4.0, 2.4]; hz = [2.8, 3.4, 3.7, 2.2, 2.0]
h = kw([hx, hy, hz]); print("kw", h, exp(-h/2))
g3 = [0, 1, 3, 5, 6]
zs = [c for c, k in zip(range(1, 6), g3) for _ in range(k)]
h = kw([xs, ys, zs]); print("kw tied", h, exp(-h/2))
# Agresti, alcohol and malformation
tab = [[17066, 14464, 788, 126, 37], [48, 38, 5, 1, 1]]
cs = [0, 0.5, 1.5, 4.0, 7.0]; rs = [0, 1]
n = sum(map(sum, tab))
mu = sum(tab[i][j]*rs[i] for i in range(2) for j in range(5))/n
mv = sum(tab[i][j]*cs[j] for i in range(2) for j in range(5))/n
suu = sum(tab[i][j]*(rs[i]-mu)**2 for i in range(2) for j in range(5))
svv = sum(tab[i][j]*(cs[j]-mv)**2 for i in range(2) for j in range(5))
suv = sum(tab[i][j]*(rs[i]-mu)*(cs[j]-mv) for i in range(2) for j in range(5))
r = suv/sqrt(suu*svv); M2 = (n-1)*r*r
print("lbl", n, r, M2, erfc(sqrt(M2/2)))
# default scores 1..5 on the tied scale: groups as rows (1, 2)
tab2 = [g1, g2]
rs = [1, 2]; cs = [1,2,3,4,5]; n = sum(map(sum, tab2))
mu = sum(tab2[i][j]*rs[i] for i in range(2) for j in range(5))/n
mv = sum(tab2[i][j]*cs[j] for i in range(2) for j in range(5))/n
suu = sum(tab2[i][j]*(rs[i]-mu)**2 for i in range(2) for j in range(5))
svv = sum(tab2[i][j]*(cs[j]-mv)**2 for i in range(2) for j in range(5))
suv = sum(tab2[i][j]*(rs[i]-mu)*(cs[j]-mv) for i in range(2) for j in range(5))
r = suv/sqrt(suu*svv); M2 = (n-1)*r*r
print("lbl default", n, r, M2, erfc(sqrt(M2/2)))
# Wilson
z = 1.959963984540054
def wilson(k, n):
    p = k/n; c = (p + z*z/(2*n))/(1 + z*z/n); h = z/(1 + z*z/n)*sqrt(p*(1-p)/n + z*z/(4*n*n))
    return c - h, c + h
for k, n in ((81, 263), (15, 148), (0, 20), (1, 29), (29, 29)):
    print("wilson", k, n, wilson(k, n))
# t quantile by integrating the density (Simpson) and bisection
def tdens(t, v): return exp(lgamma((v+1)/2) - lgamma(v/2))/sqrt(v*pi)*(1 + t*t/v)**(-(v+1)/2)
def tcdf(t, v, steps=200000):
    h = t/steps; s = tdens(0, v) + tdens(t, v)
    for i in range(1, steps): s += (4 if i % 2 else 2)*tdens(i*h, v)
    return 0.5 + s*h/3
def tq(p, v):
    lo, hi = 0.0, 50.0
    for _ in range(60):
        mid = (lo + hi)/2
        if tcdf(mid, v, 20000) < p: lo = mid
        else: hi = mid
    return (lo + hi)/2
for v in (1, 2, 7, 9, 30, 120):
    print("t", v, tq(0.975, v))
vals = [2, 4, 4, 4, 5, 5, 7, 9]
m = sum(vals)/8; sd = sqrt(sum((a-m)**2 for a in vals)/7)
print("mean", m, sd, tq(0.975, 7)*sd/sqrt(8))
# Agresti's party identification by gender: Pearson's X², Cramer's V, adjusted residuals
t = [[762, 327, 468], [484, 239, 477]]
R = [sum(r) for r in t]; C = [sum(c) for c in zip(*t)]; n = sum(R)
chi = 0
for i in range(2):
    for j in range(3):
        e = R[i]*C[j]/n; chi += (t[i][j] - e)**2/e
        print("residual", i, j, (t[i][j] - e)/sqrt(e*(1 - R[i]/n)*(1 - C[j]/n)))
print("X2", chi, "V", sqrt(chi/n), "p (df 2)", exp(-chi/2))

if "--job" in sys.argv:
    print("# Job 4x4, column by column")
    from math import factorial
    from collections import defaultdict
    from fractions import Fraction
    t = [[1,2,1,0],[3,3,6,1],[10,10,14,9],[6,7,12,11]]
    rows = [sum(r) for r in t]; cols = [sum(c) for c in zip(*t)]; n = sum(rows)
    def fills(key, total):
        def rec(i, left):
            if i == len(key) - 1:
                if left <= key[i]: yield (left,)
                return
            for v in range(0, min(left, key[i]) + 1):
                for rest in rec(i + 1, left - v): yield (v,) + rest
        yield from rec(0, total)
    obs = 1
    for r in t:
        for x in r: obs *= factorial(x)
    layer = {tuple(rows): {1: 1}}   # key -> {product of factorials: paths}
    for c in cols:
        nxt = defaultdict(lambda: defaultdict(int))
        for key, ws in layer.items():
            for f in fills(key, c):
                w = 1
                for x in f: w *= factorial(x)
                child = tuple(k - x for k, x in zip(key, f))
                d = nxt[child]
                for pw, cnt in ws.items(): d[pw * w] += cnt
        layer = nxt
    (ws,) = layer.values()
    K = Fraction(1)
    for r in rows: K *= factorial(r)
    for c in cols: K *= factorial(c)
    K /= factorial(n)
    tot = sum(Fraction(cnt) / w for w, cnt in ws.items())
    p = sum(Fraction(cnt) / w for w, cnt in ws.items() if Fraction(1, w) <= Fraction(1, obs) * (1 + Fraction(1, 10**7)))
    print(float(K * tot), float(K * p), len(ws))
