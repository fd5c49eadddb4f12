#!/usr/bin/env python3
"""The call panel's API on a record of known calls, over HTTP from a real bina-board with silent
ports: /api/calls filtered by period (whole local days, a time of day), port and outcome, and
paged; /api/reports' exact counts; the login rate limit per address and its bound on password
checks at once. The calls are written into the record's file by SQL (bina-history makes the file,
so its schema is the board's own); the board runs in a zone three hours behind UTC, so a day's
end in local time and in UTC differ.

Usage: panel_record_api.py BINA_BOARD BINA_HISTORY"""
import datetime
import http.client
import json
import os
import sqlite3
import sys
import tempfile
import threading
import urllib.parse
import zoneinfo

from panel_support import TIMEOUT, Api, Board, add_user, check, finish, free_port

BOARD, HISTORY = sys.argv[1:3]
ZONE = "America/Sao_Paulo"  # UTC-3 all year since 2019
LOCAL = zoneinfo.ZoneInfo(ZONE)
NUMBERS = {"A": "1132001111", "B": "1132002222", "C": "1132003333", "D": "1132004444"}

# Call id (rows are written in this order, so ids are 1, 2, ...), local start, port, caller, outcome.
CALLS = [
    (1, "2026-03-09 23:50", 1, "A", "answered"),
    (2, "2026-03-10 00:10", 2, "A", "missed"),
    (3, "2026-03-10 08:00", 1, "B", "answered"),
    (4, "2026-03-10 08:30", 1, "A", "missed"),
    (5, "2026-03-10 08:30", 2, "C", "blocked"),  # the same start as 4: paging must keep both
    (6, "2026-03-10 23:30", 2, "B", "missed"),
    (7, "2026-03-11 00:30", 1, "A", "answered"),
    (8, "2026-03-11 10:00", 3, "D", "missed"),
]


def start_ms(local_text):
    moment = datetime.datetime.strptime(local_text, "%Y-%m-%d %H:%M").replace(tzinfo=LOCAL)
    return int(moment.timestamp() * 1000)


def fill(database):
    db = sqlite3.connect(database)
    for call_id, local_text, port, caller, outcome in CALLS:
        start = start_ms(local_text)
        sub = NUMBERS[caller][2:]
        db.execute("INSERT INTO calls(id, board_id, port, start_ms, end_ms, rings, number, number_key, e164,"
                   " national, kind, signalling, answered_ms, hung_up_ms, blocked_ms, block_rule)"
                   " VALUES(?, 'mesa', ?, ?, ?, 2, ?, ?, ?, ?, 'fixo', 'dtmf', ?, ?, ?, ?)",
                   (call_id, port, start, start + 30_000, NUMBERS[caller], "+5511" + sub, "+5511" + sub,
                    "(11) %s-%s" % (sub[:4], sub[4:]),
                    start + 9_000 if outcome == "answered" else None,
                    start + 1_000 if outcome == "blocked" else None,
                    start + 1_000 if outcome == "blocked" else None,
                    "bloqueado" if outcome == "blocked" else ""))
    db.commit()
    db.close()


def ids_where(test):
    """The ids of the calls `test` takes, newest first as the API gives them."""
    rows = [c for c in CALLS if test(c)]
    rows.sort(key=lambda c: (start_ms(c[1]), c[0]), reverse=True)
    return [c[0] for c in rows]


def on_day(day):
    return lambda c: c[1].startswith(day)


def get(api, path):
    status, _, body = api.request("GET", path)
    try:
        return status, json.loads(body)
    except ValueError:
        return status, body


def check_calls(api):
    # (query as the page sends it, the calls expected, newest first).
    cases = [
        ("", ids_where(lambda c: True)),
        ("since=2026-03-10&until=2026-03-10", ids_where(on_day("2026-03-10"))),
        ("until=2026-03-09", ids_where(on_day("2026-03-09"))),
        ("since=2026-03-11", ids_where(on_day("2026-03-11"))),
        ("since=2026-03-10T08:00&until=2026-03-10T08:30", [3]),
        ("since=2026-03-10T08:30&until=2026-03-10T09:00", [5, 4]),
        ("since=2026-03-10T23:00:00-03:00&until=2026-03-11T03:00:00Z", [6]),
        ("outcome=answered", ids_where(lambda c: c[4] == "answered")),
        ("outcome=missed", ids_where(lambda c: c[4] == "missed")),
        ("outcome=blocked", [5]),
        ("outcome=any", ids_where(lambda c: True)),
        ("outcome=missed&since=2026-03-10&until=2026-03-10", [6, 4, 2]),
        ("outcome=missed&port=2", [6, 2]),
        ("outcome=blocked&since=2026-03-11", []),
    ]
    for query, expected in cases:
        status, body = get(api, "/api/calls?" + query)
        got = [c["id"] for c in body["calls"]] if status == 200 else body
        check(status == 200 and got == expected and body["total"] == len(expected),
              "GET /api/calls?%s: %s (total %s), esperado %s" % (query, got, status == 200 and body["total"], expected))
    status, body = get(api, "/api/calls?outcome=blocked")
    check(status == 200 and body["calls"] and body["calls"][0]["missed"] is False and body["calls"][0]["answered"] is False,
          "uma chamada bloqueada não é perdida nem atendida: %s" % body)

    for query in ("outcome=bloqueada", "since=10/03/2026", "until=2026-13-01", "limit=0", "limit=501", "offset=-1",
                  "port=0"):
        status, body = get(api, "/api/calls?" + query)
        check(status == 400 and isinstance(body, dict) and body.get("erro"),
              "GET /api/calls?%s é recusado com 400 e o motivo: %d %s" % (query, status, body))

    # Pages of every size: each call once, in order, and the total on every page.
    everything = ids_where(lambda c: True)
    for limit in (1, 2, 3, 5, len(CALLS), len(CALLS) + 1):
        seen = []
        for offset in range(0, len(CALLS) + limit, limit):
            status, body = get(api, "/api/calls?limit=%d&offset=%d" % (limit, offset))
            check(status == 200 and body["total"] == len(CALLS) and body["limit"] == limit
                  and body["offset"] == offset and len(body["calls"]) <= limit,
                  "página limit=%d offset=%d: %d %s" % (limit, offset, status, body))
            seen += [c["id"] for c in body["calls"]] if status == 200 else []
        check(seen == everything, "as páginas de %d trazem cada chamada uma vez, em ordem: %s" % (limit, seen))
    # A filtered period paged too.
    seen = []
    for offset in (0, 2, 4):
        status, body = get(api, "/api/calls?since=2026-03-10&until=2026-03-10&limit=2&offset=%d" % offset)
        seen += [c["id"] for c in body["calls"]]
        check(body["total"] == 5, "o total de um período filtrado vale em toda página: %s" % body["total"])
    check(seen == ids_where(on_day("2026-03-10")), "páginas de um período: %s" % seen)


def check_reports(api):
    def local_start(c):
        return datetime.datetime.strptime(c[1], "%Y-%m-%d %H:%M")

    for query, test in (("", lambda c: True),
                        ("since=2026-03-10&until=2026-03-10", on_day("2026-03-10")),
                        ("port=1", lambda c: c[2] == 1),
                        ("outcome=missed", lambda c: c[4] == "missed"),
                        ("outcome=answered&port=1", lambda c: c[4] == "answered" and c[2] == 1),
                        ("outcome=blocked", lambda c: c[4] == "blocked")):
        calls = [c for c in CALLS if test(c)]
        answered = sum(c[4] == "answered" for c in calls)
        missed = sum(c[4] == "missed" for c in calls)
        status, body = get(api, "/api/reports?" + query)
        if not check(status == 200, "GET /api/reports?%s: %d %s" % (query, status, body)):
            continue
        hours = sorted({local_start(c).hour for c in calls})
        days = sorted({c[1][:10] for c in calls})
        ports = sorted({c[2] for c in calls})
        expected = {
            "total": len(calls), "answered": answered, "missed": missed,
            "missed_rate": missed / (answered + missed) if answered + missed else 0.0,
            "per_hour": [{"hour": h, "calls": sum(local_start(c).hour == h for c in calls)} for h in hours],
            "per_day": [{"day": d, "calls": sum(c[1].startswith(d) for c in calls)} for d in days],
            "per_port": [{"port": p,
                          "calls": sum(c[2] == p for c in calls),
                          "answered": sum(c[2] == p and c[4] == "answered" for c in calls),
                          "missed": sum(c[2] == p and c[4] == "missed" for c in calls)} for p in ports],
        }
        for entry in expected["per_port"]:
            ended = entry["answered"] + entry["missed"]
            entry["missed_rate"] = entry["missed"] / ended if ended else 0.0
        # Most calls first; equal counts, the latest caller first.
        callers = sorted({c[3] for c in calls},
                         key=lambda who: (-sum(c[3] == who for c in calls),
                                          -max(start_ms(c[1]) for c in calls if c[3] == who)))
        expected["top_callers"] = [(NUMBERS[who], sum(c[3] == who for c in calls)) for who in callers]
        got = {key: body.get(key) for key in expected}
        got["top_callers"] = [(t["number"], t["calls"]) for t in body.get("top_callers", [])]
        for key in expected:
            check(got[key] == expected[key],
                  "GET /api/reports?%s: %s = %s, esperado %s" % (query, key, got[key], expected[key]))


class From(Api):
    """The API from another loopback address: the limiter counts per address."""

    def __init__(self, port, source):
        super().__init__(port)
        self.source = source

    def connection(self):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=TIMEOUT, source_address=(self.source, 0))


def login_status(api, name, password):
    connection = api.connection()
    connection.request("POST", "/api/login", body=json.dumps({"usuario": name, "senha": password}),
                       headers={"Content-Type": "application/json"})
    response = connection.getresponse()
    response.read()
    connection.close()
    return response.status, response.getheader("Retry-After")


def peak_memory_kib(pid):
    with open("/proc/%d/status" % pid, encoding="ascii") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))


def check_login_limit(port, pid, peak_before):
    burst = 5  # LoginLimiter::kBurst
    guessing = From(port, "127.0.0.2")
    answers = [login_status(guessing, "rita", "errada %d" % i)[0] for i in range(burst)]
    check(answers == [401] * burst, "as primeiras %d senhas erradas de um endereço dão 401: %s" % (burst, answers))
    status, retry = login_status(guessing, "rita", "errada de novo")
    check(status == 429 and retry and int(retry) > 0,
          "depois delas, 429 com Retry-After: %s %s" % (status, retry))
    status, _ = login_status(guessing, "rita", "senha da rita")
    check(status == 429, "a senha certa também é recusada enquanto o endereço está limitado: %s" % status)
    other = From(port, "127.0.0.3")
    status, _ = other.login("rita", "senha da rita")
    check(status == 200 and other.cookie, "outro endereço entra normalmente: %s" % status)

    # Many addresses at once: each answer is a refusal or "busy", and the memory-hard checks
    # running together stay within the limiter's bound (2 at once, 64 MiB each), whatever the number
    # of clients.
    results = []

    def guess(n):
        try:
            results.append(login_status(From(port, "127.0.1.%d" % n), "rita", "errada")[0])
        except OSError as e:
            results.append(str(e))
    threads = [threading.Thread(target=guess, args=(n,)) for n in range(1, 25)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(TIMEOUT)
    check(set(results) <= {401, 503} and len(results) == len(threads),
          "tentativas ao mesmo tempo: só 401 ou 503 (%s)" % results)
    grown_mib = (peak_memory_kib(pid) - peak_before) / 1024
    check(grown_mib < 3 * 64, "o pico de memória cresceu %.0f MiB com %d tentativas ao mesmo tempo (até 2 de 64 MiB)"
          % (grown_mib, len(threads)))


def main(folder):
    database = os.path.join(folder, "calls.sqlite")
    add_user(HISTORY, database, "rita", "recepcao", "senha da rita")
    fill(database)
    port = free_port()
    settings = os.path.join(folder, "softboard.ini")
    with open(settings, "w", encoding="utf-8") as f:
        f.write("[board]\nports=3\nddd=11\n[port1]\nsource=none\n[port2]\nsource=none\n[port3]\nsource=none\n"
                "[record]\ndatabase=%s\nkeep_days=0\n[web]\nlisten=127.0.0.1:%d\n" % (database, port))
    os.environ["TZ"] = ZONE
    board = Board(BOARD, folder, settings, 1)
    try:
        api = Api(port)
        if not check(board.answers(api), "o painel responde em /login"):
            return
        peak_before = peak_memory_kib(board.process.pid)
        status, _ = api.login("rita", "senha da rita")
        if not check(status == 200, "login: %s" % status):
            return
        check_calls(api)
        check_reports(api)
        check_login_limit(port, board.process.pid, peak_before)
        check(board.running(), "bina-board segue depois de tudo")
    finally:
        board.stop()


with tempfile.TemporaryDirectory(prefix="bina-web-record-") as work:
    main(work)
finish()
