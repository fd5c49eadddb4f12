#!/usr/bin/env python3
"""Call panel: board event -> live stream client, with 1, 100 and 1000 panels connected, and
bina-board's memory per connected panel. A real bina-board on simulated lines, its record and
its panel on private ports; the panels are plain socket clients of /api/events (what a browser's
EventSource reads). Latency is the time a client reads an event minus the event's own time (the
board's clock, the same machine). Never asserted; prints a table.

Usage: web_panel.py BINA_BOARD BINA_HISTORY [SECONDS_PER_ROUND]"""
import http.client
import json
import os
import re
import resource
import selectors
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from datetime import datetime

BOARD, HISTORY = sys.argv[1:3]
SECONDS = float(sys.argv[3]) if len(sys.argv) > 3 else 20.0
PORTS = 8


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def login(port):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    c.request("POST", "/api/login", body=json.dumps({"usuario": "bench", "senha": "bench"}),
              headers={"Content-Type": "application/json"})
    r = c.getresponse()
    r.read()
    return r.getheader("Set-Cookie").split(";")[0]


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


def round_with(port, cookie, panels, seconds):
    selector = selectors.DefaultSelector()
    socks = []
    for _ in range(panels):
        s = socket.create_connection(("127.0.0.1", port), timeout=30)
        s.sendall(("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: %s\r\n\r\n" % cookie).encode())
        s.setblocking(False)
        selector.register(s, selectors.EVENT_READ, [b""])
        socks.append(s)
    latencies = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for key, _ in selector.select(timeout=0.2):
            now = time.time()
            try:
                chunk = key.fileobj.recv(65536)
            except BlockingIOError:
                continue
            if not chunk:
                selector.unregister(key.fileobj)
                continue
            key.data[0] += chunk
            *lines, key.data[0] = key.data[0].split(b"\n")
            for line in lines:
                if line.startswith(b"data: "):
                    event = json.loads(line[6:])
                    stamp = datetime.fromisoformat(event["time"].replace("Z", "+00:00")).timestamp()
                    latencies.append((now - stamp) * 1000.0)
    return socks, selector, latencies


def main(folder):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 8192), hard))
    database = os.path.join(folder, "calls.sqlite")
    subprocess.run([HISTORY, "--database", database, "users", "add", "bench", "--papel", "recepcao"],
                   input=b"bench\n", check=True)
    web = free_port()
    ini = os.path.join(folder, "softboard.ini")
    with open(ini, "w") as f:
        f.write("[board]\nports=%d\n" % PORTS + "".join("[port%d]\nsource=sim\n" % p for p in range(1, PORTS + 1)) +
                "[record]\ndatabase=%s\n[web]\nlisten=127.0.0.1:%d\n" % (database, web))
    env = dict(os.environ, XDG_CONFIG_HOME=folder, XDG_DATA_HOME=folder)
    board = subprocess.Popen([BOARD, "--settings", ini, "--speed", "4"], stderr=subprocess.DEVNULL, env=env)
    try:
        for _ in range(200):
            try:
                cookie = login(web)
                break
            except OSError:
                time.sleep(0.1)
        time.sleep(2)
        idle = rss_kib(board.pid)
        print("| panels | events read | median ms | p99 ms | bina-board RSS | RSS per panel |")
        print("|---:|---:|---:|---:|---:|---:|")
        for panels in (1, 100, 1000):
            socks, selector, latencies = round_with(web, cookie, panels, SECONDS)
            rss = rss_kib(board.pid)
            print("| %d | %d | %.2f | %.2f | %.1f MiB | %.1f KiB |" % (
                panels, len(latencies), statistics.median(latencies), percentile(latencies, 99), rss / 1024.0,
                (rss - idle) / panels))
            sys.stdout.flush()
            selector.close()
            for s in socks:
                s.close()
            time.sleep(1)
    finally:
        board.terminate()
        board.wait(timeout=30)


with tempfile.TemporaryDirectory(prefix="bina-web-bench-") as work:
    main(work)
