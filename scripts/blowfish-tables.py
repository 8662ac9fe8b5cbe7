#!/usr/bin/env python3
# Writes src/config/BlowTables.cpp: usage scripts/blowfish-tables.py > src/config/BlowTables.cpp
# Hex digits of pi's fraction, by Machin's formula in integer arithmetic.
N = 1042 * 8 + 16
bits = 4 * N + 64
one = 1 << bits
def arctan_inv(x):
    total = term = one // x
    x2 = x * x
    n = 1
    sign = -1
    while term:
        term //= x2
        total += sign * (term // (2 * n + 1))
        sign = -sign
        n += 1
    return total
pi = 16 * arctan_inv(5) - 4 * arctan_inv(239)
frac = pi - 3 * one
digits = frac >> (bits - 4 * N)
h = format(digits, 'x').rjust(N, '0')
words = [int(h[i*8:(i+1)*8], 16) for i in range(1042)]
out = []
out.append("// Blowfish initial tables: the hexadecimal digits of pi's fraction, in order,")
out.append("// 18 words for the P-array then 4 x 256 words for the S-boxes. Generated once by")
out.append("// scripts/blowfish-tables.py (Machin's formula in integers); do not edit by hand.")
out.append('#include "config/BlowTables.h"')
out.append("")
out.append("// clang-format off")
out.append("namespace kestrel::blowtables {")
out.append("")
def emit(name, ws):
    out.append(f"const std::uint32_t {name}[{len(ws)}] = {{")
    for i in range(0, len(ws), 6):
        out.append("    " + " ".join(f"0x{w:08X}," for w in ws[i:i+6]))
    out.append("};")
    out.append("")
emit("kInitialP", words[:18])
out.append("const std::uint32_t kInitialS[4][256] = {")
for b in range(4):
    ws = words[18 + 256*b: 18 + 256*(b+1)]
    out.append("    {")
    for i in range(0, 256, 6):
        out.append("        " + " ".join(f"0x{w:08X}," for w in ws[i:i+6]))
    out.append("    },")
out.append("};")
out.append("")
out.append("}  // namespace kestrel::blowtables")
out.append("// clang-format on")
print("\n".join(out))
