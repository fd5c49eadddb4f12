#!/usr/bin/env python3
"""Call panel: GET /api/calls with a number filter on a record of a million calls, the number
written as people type it (national, E.164, with punctuation, its last digits). A real
bina-board serves the record; the calls are written straight into the record's file by one
SQL statement (bina-history makes the file first, so its schema is the board's own), which
takes seconds instead of the minutes the board's writer would. Every answer is checked against
the number of calls the fill gave that number. Never asserted; prints tables and the query
plans SQLite chose.

Usage: web_calls.py BINA_BOARD BINA_HISTORY [CALLS] [REQUESTS_PER_SPELLING]"""
import http.client
import json
import os
import random
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

BOARD, HISTORY = sys.argv[1:3]
CALLS = int(sys.argv[3]) if len(sys.argv) > 3 else 1_000_000
REQUESTS = int(sys.argv[4]) if len(sys.argv) > 4 else 200
NUMBERS = 100_000  # distinct callers; call i comes from number i % NUMBERS
FREQUENT_EVERY = 20  # and every 20th call from one frequent caller instead
FREQUENT = NUMBERS  # its index
# One call every 30 s up to an hour ago: a million is 347 days, inside the default keep_days=365.
FIRST_MS = int(time.time() * 1000) - CALLS * 30_000 - 3_600_000


def local(n):
    """Subscriber number n of area 11: 8 digits from 3200-0000 (a landline; 300x and 400x are numbers of their own)."""
    return "%d" % (32_000_000 + n)


# The fill: what the board's writer stores for a landline from area 11 (number as sent,
# its key and E.164 form, its national form), numbers drawn as above, one call in four missed.
FILL = """
WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i + 1 < :calls),
     c(i, n) AS (SELECT i, CASE WHEN i % :every = 0 THEN :frequent ELSE i % :numbers END FROM seq),
     d(i, sub) AS (SELECT i, printf('%d', 32000000 + n) FROM c)
INSERT INTO calls(board_id, port, start_ms, end_ms, rings, number, number_key, e164, national, kind, place,
                  signalling, answered_ms, contact_name)
SELECT 'bench', 1 + i % 8, :first + i * 30000, :first + i * 30000 + 20000, 1 + i % 5,
       '11' || sub, '+5511' || sub, '+5511' || sub, '(11) ' || substr(sub, 1, 4) || '-' || substr(sub, 5),
       'fixo', 'São Paulo - SP', 'dtmf', CASE WHEN i % 4 = 0 THEN NULL ELSE :first + i * 30000 + 9000 END, ''
FROM d
"""


# The statements CallRecord::findCalls and countCalls make of the panel's number filter (a whole
# number, the last digits, each with a port or a period), for SQLite's plan of each:
# record/record_queries.cpp builds them.
WHOLE = "number_key IN (:key, :digits)"
ENDING = "substr(number_key, -4) = :ending"
LONGER_ENDING = ENDING + " AND substr(number_key, -length(:digits)) = :digits"
PLANS = {}
for kind, where in (("whole number", WHOLE), ("last 4 digits", ENDING), ("last 5+ digits", LONGER_ENDING)):
    PLANS[kind] = where
    PLANS[kind + " and port"] = "+port = :port AND " + where
    PLANS[kind + " and period"] = where + " AND start_ms >= :since AND start_ms < :until"


def print_plans(database):
    db = sqlite3.connect(database)
    values = {"key": "+551132000005", "digits": "32000005", "ending": "0005", "port": 1, "since": 0, "until": 1}
    print("\nSQLite's plans:\n")
    for name, where in PLANS.items():
        for what, sql in (("page", "SELECT id FROM calls WHERE %s ORDER BY start_ms DESC, id DESC LIMIT 50" % where),
                          ("count", "SELECT count(*) FROM calls WHERE " + where)):
            used = {k: v for k, v in values.items() if ":" + k in sql}
            plan = [row[3] for row in db.execute("EXPLAIN QUERY PLAN " + sql, used)]
            print("- %s, %s: %s" % (name, what, "; ".join(plan)))
    db.close()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


def spellings(n):
    """The ways a receptionist types number n, by name."""
    sub = local(n)
    return {
        "national (11) 3NNN-NNNN": "(11) %s-%s" % (sub[:4], sub[4:]),
        "E.164 +55113NNNNNNN": "+5511" + sub,
        "punctuated 0xx11 3NNN.NNNN": "0xx11 %s.%s" % (sub[:4], sub[4:]),
        "digits 113NNNNNNN": "11" + sub,
        "last 8 digits 3NNN-NNNN": "%s-%s" % (sub[:4], sub[4:]),
        "last 6 digits": sub[2:],
        "last 4 digits": sub[4:],
    }


ENDINGS = {"last 6 digits": 6, "last 4 digits": 4}  # spellings that are no whole number


def calls_of(n):
    """How many calls of the fill come from number n."""
    if n == FREQUENT:
        return (CALLS + FREQUENT_EVERY - 1) // FREQUENT_EVERY
    return sum(1 for i in range(n, CALLS, NUMBERS) if i % FREQUENT_EVERY != 0)


def last_digits_calls(n, width):
    """Calls whose number ends with the last `width` digits of number n (other numbers share them)."""
    tail = local(n)[-width:]
    shared = [m for m in range(NUMBERS + 1) if local(m).endswith(tail)]
    return sum(calls_of(m) for m in shared)


class Panel:
    def __init__(self, port):
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
        self.cookie = ""

    def get(self, path):
        self.connection.request("GET", path, headers={"Cookie": self.cookie})
        response = self.connection.getresponse()
        return response.status, response.read()

    def login(self):
        self.connection.request("POST", "/api/login", body=json.dumps({"usuario": "bench", "senha": "bench"}),
                                headers={"Content-Type": "application/json"})
        response = self.connection.getresponse()
        response.read()
        self.cookie = response.getheader("Set-Cookie").split(";")[0]


def main(folder):
    database = os.path.join(folder, "calls.sqlite")
    subprocess.run([HISTORY, "--database", database, "users", "add", "bench", "--papel", "recepcao"],
                   input=b"bench\n", check=True, stdout=subprocess.DEVNULL)
    began = time.monotonic()
    db = sqlite3.connect(database)
    db.execute("PRAGMA journal_mode=WAL")
    with db:
        db.execute(FILL, {"calls": CALLS, "every": FREQUENT_EVERY, "frequent": FREQUENT, "numbers": NUMBERS,
                          "first": FIRST_MS})
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    db.close()
    print("fill: %d calls in %.1f s, file %.1f MB\n" % (CALLS, time.monotonic() - began,
                                                        os.path.getsize(database) / 1e6))

    web = free_port()
    ini = os.path.join(folder, "softboard.ini")
    with open(ini, "w") as f:
        f.write("[board]\nports=8\nddd=11\n" + "".join("[port%d]\nsource=none\n" % p for p in range(1, 9)) +
                "[record]\ndatabase=%s\n[web]\nlisten=127.0.0.1:%d\n" % (database, web))
    env = dict(os.environ, XDG_CONFIG_HOME=folder, XDG_DATA_HOME=folder)
    board = subprocess.Popen([BOARD, "--settings", ini], stderr=subprocess.DEVNULL, env=env)
    try:
        panel = None
        for _ in range(600):
            try:
                panel = Panel(web)
                panel.login()
                break
            except OSError:
                time.sleep(0.1)
        rng = random.Random(1)
        picks = [rng.randrange(NUMBERS) for _ in range(REQUESTS)]
        rows = [(name, name, picks) for name in spellings(0)]
        rows += [("frequent caller, " + name, name, [FREQUENT] * (REQUESTS // 4))
                 for name in ("national (11) 3NNN-NNNN", "last 4 digits")]
        print("| number typed as | requests | calls found per request | median ms | p99 ms | max ms | answers right |")
        print("|---|---:|---:|---:|---:|---:|---:|")
        for label, spelling, numbers in rows:
            times, found, right = [], [], 0
            for n in numbers:
                expected = last_digits_calls(n, ENDINGS[spelling]) if spelling in ENDINGS else calls_of(n)
                start = time.perf_counter()
                status, body = panel.get("/api/calls?number=" + urllib.parse.quote(spellings(n)[spelling]))
                times.append((time.perf_counter() - start) * 1000.0)
                answer = json.loads(body)
                found.append(expected)
                right += status == 200 and answer["total"] == expected and len(answer["calls"]) == min(expected, 50)
            print("| %s | %d | %.1f | %.2f | %.2f | %.2f | %d / %d |" % (
                label, len(numbers), statistics.mean(found), statistics.median(times), percentile(times, 99),
                max(times), right, len(numbers)))
            sys.stdout.flush()
    finally:
        board.terminate()
        board.wait(timeout=60)
    print_plans(database)


with tempfile.TemporaryDirectory(prefix="bina-web-calls-bench-") as work:
    main(work)
