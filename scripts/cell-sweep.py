#!/usr/bin/env python3
"""Random schemas and values, converted by BRENNOCK and compared cell by cell
with the server's own text of them (the mariadb client, --batch --raw).

For each seed: a database of random tables of number, date and time columns
(every integer type, FLOAT and DOUBLE plain and (M,D), DECIMAL, UNSIGNED and
ZEROFILL, BIT, YEAR, temporal types with fraction digits), random values
(random bit patterns, few-digit decimals, powers of ten, edge values) in
tables of 1 to 3,000 rows (the small ones are read in batches) and
random stored queries that compute from those columns. The files are read
with Python's csv module.

  python3 scripts/cell-sweep.py --brennock build/agent/BRENNOCK \\
      --host 127.0.0.1 --port PORT --user USER --password PW --seeds 1-50 [--text]

--text refuses prepared statements server-wide while BRENNOCK runs (it sets
max_prepared_stmt_count to 0 and back), so that the tables are read by the
text protocol; stored queries cannot run then and are left out.

Prints one line per seed and the differences found; exits 1 when any cell
differs. Talks only to the server it is given (start one with
tests/server/mariadb-test-server.sh).
"""
import argparse
import csv
import os
import random
import struct
import subprocess
import sys
import tempfile


def sql(args, statement, database=None):
    cmd = ["mariadb", "--no-defaults", "--protocol=TCP", "-h", args.host, "-P", str(args.port), "-u", args.user,
           "--password=" + args.password, "--default-character-set=utf8mb4", "--batch", "--raw", "--skip-column-names"]
    if database:
        cmd.append(database)
    r = subprocess.run(cmd, input=statement.encode(), capture_output=True)
    if r.returncode != 0:
        raise RuntimeError(r.stderr.decode(errors="replace") + "\n" + statement[:500])
    return r.stdout


def random_column(rng, i):
    kind = rng.choice(["int", "int", "float", "double", "fixed", "fixed", "decimal", "bit", "year", "time"])
    name = "c%d" % i
    if kind == "int":
        t = rng.choice(["TINYINT", "SMALLINT", "MEDIUMINT", "INT", "BIGINT"])
        if rng.random() < 0.3:
            t += "(%d)" % rng.randint(1, 40)
        if rng.random() < 0.4:
            t += " UNSIGNED"
        if rng.random() < 0.3:
            t += " ZEROFILL"
        return name, t, "number"
    if kind in ("float", "double"):
        t = kind.upper()
        if rng.random() < 0.2:
            t += " UNSIGNED"
        if rng.random() < 0.2:
            t += " ZEROFILL"
        return name, t, "number"
    if kind == "fixed":
        d = rng.randint(0, 30)
        m = rng.randint(max(d, 1), 255)
        t = "%s(%d,%d)" % (rng.choice(["FLOAT", "DOUBLE"]), m, d)
        if rng.random() < 0.2:
            t += " UNSIGNED ZEROFILL"
        return name, t, "number"
    if kind == "decimal":
        m = rng.randint(1, 65)
        d = rng.randint(0, min(m, 30))
        t = "DECIMAL(%d,%d)" % (m, d)
        if rng.random() < 0.25:
            t += " ZEROFILL"
        return name, t, "number"
    if kind == "bit":
        return name, "BIT(%d)" % rng.randint(1, 64), "bit"
    if kind == "year":
        return name, "YEAR", "year"
    t = rng.choice(["DATE", "DATETIME", "TIME", "TIMESTAMP"])
    if t != "DATE":
        t += "(%d)" % rng.randint(0, 6)
    if t.startswith("TIMESTAMP"):
        t += " NULL"
    return name, t, "time"


def random_number(rng):
    r = rng.random()
    if r < 0.3:
        bits = rng.getrandbits(64)
        v = struct.unpack("<d", struct.pack("<Q", bits))[0]
        if v != v or v in (float("inf"), float("-inf")):
            v = 0.0
        return repr(v)
    if r < 0.45:
        bits = rng.getrandbits(32)
        v = struct.unpack("<f", struct.pack("<I", bits))[0]
        if v != v or v in (float("inf"), float("-inf")):
            v = 0.0
        return repr(v)
    if r < 0.75:
        return "%d.%0*d" % (rng.randint(-10 ** rng.randint(0, 12), 10 ** rng.randint(0, 12)), 3,
                            rng.randint(0, 999))
    if r < 0.9:
        return rng.choice(["1", "1.5", "9.999999999999999", "1.2345678901234567", "2.5", "4.35"]) + \
            "e%d" % rng.randint(-40, 40)
    return rng.choice(["0", "-0e0", "16777217", "9007199254740993", "18446744073709551615",
                       "-9223372036854775808", "3.4028235e38", "1.7976931348623157e308", "5e-324",
                       "1e15", "1e16", "123456789012345.67", "0.1", "-0.004"])


def random_value(rng, cls):
    if rng.random() < 0.05:
        return "NULL"
    if cls == "number":
        return random_number(rng)
    if cls == "bit":
        return str(rng.getrandbits(rng.randint(1, 64)))
    if cls == "year":
        return str(rng.randint(0, 2200))
    y, mo, d = rng.randint(1000, 9999), rng.randint(0, 12), rng.randint(0, 31)
    return "'%04d-%02d-%02d %02d:%02d:%02d.%06d'" % (y, mo, d, rng.randint(0, 23), rng.randint(0, 59),
                                                   rng.randint(0, 59), rng.randint(0, 999999))


def run_seed(args, seed):
    rng = random.Random(seed)
    db = "sweep_%d" % seed
    sql(args, "DROP DATABASE IF EXISTS %s; CREATE DATABASE %s" % (db, db))
    tables, queries = [], []
    script = ["SET SESSION sql_mode = ''"]
    for t in range(rng.randint(2, 5)):
        cols = [random_column(rng, i) for i in range(rng.randint(2, 12))]
        name = "t%d" % t
        tables.append((name, cols))
        script.append("CREATE TABLE %s (id INT PRIMARY KEY, %s)" % (name, ", ".join(c[0] + " " + c[1] for c in cols)))
        rows = []
        # Small tables too: those are read in batches, by the text protocol.
        for r in range(rng.randint(1, 200) if rng.random() < 0.4 else rng.randint(10, 3000)):
            rows.append("(%d, %s)" % (r, ", ".join(random_value(rng, c[2]) for c in cols)))
        for at in range(0, len(rows), 500):
            script.append("INSERT IGNORE INTO %s VALUES %s" % (name, ", ".join(rows[at:at + 500])))
        numbers = [c[0] for c in cols if c[2] in ("number", "year")]
        if numbers:
            exprs = []
            for k in range(rng.randint(1, 6)):
                a, b = rng.choice(numbers), rng.choice(numbers)
                exprs.append(rng.choice(["%s * %s", "%s + %s", "%s - %s", "%s / 3", "%s * 1.5", "%s + 0",
                                         "-%s", "%s * 1e0", "CAST(%s AS DOUBLE)", "CAST(%s AS FLOAT)"])
                             .replace("%s", a, 1).replace("%s", b, 1) + " AS e%d" % k)
            queries.append(("q%d" % t, "SELECT id, %s FROM %s ORDER BY id" % (", ".join(exprs), name)))
            aggs = ", ".join("%s(%s) AS a%d" % (rng.choice(["SUM", "AVG", "STD", "MAX", "MIN", "VARIANCE"]),
                                               rng.choice(numbers), k) for k in range(rng.randint(1, 4)))
            queries.append(("g%d" % t, "SELECT id %% 7 AS g, %s FROM %s GROUP BY id %% 7 ORDER BY g" % (aggs, name)))
    # Errors of single rows (a value a column cannot take at all) are
    # skipped by INSERT IGNORE.
    sql(args, ";\n".join(script) + ";", db)
    # Queries that the server refuses to finish (an overflow) are left out.
    kept = []
    for name, query in queries:
        try:
            sql(args, query, db)
            kept.append((name, query))
        except RuntimeError:
            pass
    queries = [] if args.text else kept

    with tempfile.TemporaryDirectory() as tmp:
        profile = os.path.join(tmp, "p.kvr")
        out = os.path.join(tmp, "out")
        entries = "".join(n + "\r\n" for n, _ in tables) + "".join(n + "=" + q + "\r\n" for n, q in queries)
        with open(profile, "w", newline="") as f:
            f.write("[Generic settings]\r\nsrc=%s\r\ndest=%s\r\nmode=0\r\n\r\n[MySQL settings]\r\nhost=%s\r\n"
                    "user=%s\r\npassword=%s\r\nport=%d\r\n\r\n[Selected Tables]\r\n%s\r\n"
                    % (db, out, args.host, args.user, args.password, args.port, entries))
        if args.text:
            saved = sql(args, "SELECT @@GLOBAL.max_prepared_stmt_count").decode().strip()
            sql(args, "SET GLOBAL max_prepared_stmt_count = 0")
        try:
            r = subprocess.run([args.brennock, "--profile=" + profile, "--n_delim=2", "--inc_fnames"],
                               capture_output=True)
        finally:
            if args.text:
                sql(args, "SET GLOBAL max_prepared_stmt_count = " + saved)
        if r.returncode != 0:
            print("seed %d: BRENNOCK exit %d\n%s%s" % (seed, r.returncode, r.stdout.decode(), r.stderr.decode()))
            return 1, 0
        differ = cells = 0
        # The server's rows; BIT columns as the number of their bits (the
        # file's form of them, and no raw bytes in the client's output).
        sources = [(n, "SELECT id, %s FROM `%s` ORDER BY id"
                    % (", ".join(c[0] + " + 0" if c[2] == "bit" else c[0] for c in cols), n)) for n, cols in tables]
        sources += queries
        for name, query in sources:
            want = sql(args, query, db).decode("utf-8").split("\n")[:-1]
            with open(os.path.join(out, name + ".csv"), encoding="utf-8-sig", newline="") as f:
                got = list(csv.reader(f))[1:]
            if len(got) != len(want):
                print("seed %d %s: %d records, the server %d" % (seed, name, len(got), len(want)))
                differ += 1
                continue
            for r_i, (g, w) in enumerate(zip(got, want)):
                for k, text in enumerate(w.split("\t")):
                    expect = "" if text == "NULL" else text
                    cells += 1
                    if g[k] != expect:
                        differ += 1
                        if differ <= 10:
                            print("seed %d %s row %d column %d: the server's '%s', the file's '%s'"
                                  % (seed, name, r_i, k, expect, g[k]))
    sql(args, "DROP DATABASE %s" % db)
    return differ, cells


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--brennock", required=True)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", default="")
    p.add_argument("--seeds", default="1-10")
    p.add_argument("--text", action="store_true")
    args = p.parse_args()
    first, _, last = args.seeds.partition("-")
    total_differ = total_cells = 0
    for seed in range(int(first), int(last or first) + 1):
        differ, cells = run_seed(args, seed)
        print("seed %d: %d cells compared, %d differ" % (seed, cells, differ))
        total_differ += differ
        total_cells += cells
    print("all seeds: %d cells compared, %d differ" % (total_cells, total_differ))
    return 1 if total_differ else 0


if __name__ == "__main__":
    sys.exit(main())
