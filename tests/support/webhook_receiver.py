#!/usr/bin/env python3
"""A webhook receiver for the tests: answers each POST as the plan file says and logs it.

Usage: webhook_receiver.py LOG PLAN [--cert CERT --key KEY]
Prints the port it listens on (127.0.0.1) as its first line. Each request is appended to LOG as
one JSON object (path, headers, body). PLAN holds the answer: a status code, optionally followed
by header lines "Name: value"; it is read again at every request, so a test changes it while the
receiver runs. Without PLAN (or empty), the answer is 200.
"""
import http.server
import json
import ssl
import sys
import time


def plan(path):
    try:
        with open(path) as f:
            lines = [line.strip() for line in f.read().splitlines() if line.strip()]
    except OSError:
        lines = []
    if not lines:
        return 200, []
    headers = [tuple(part.strip() for part in line.split(":", 1)) for line in lines[1:]]
    return int(lines[0]), headers


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        status, headers = plan(self.server.plan_path)
        entry = {
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": body.decode("utf-8", "replace"),
            "status": status,
            "time": time.time(),
        }
        with open(self.server.log_path, "a") as log:
            log.write(json.dumps(entry) + "\n")
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


def main():
    log_path, plan_path = sys.argv[1], sys.argv[2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.log_path, server.plan_path = log_path, plan_path
    if "--cert" in sys.argv:
        cert = sys.argv[sys.argv.index("--cert") + 1]
        key = sys.argv[sys.argv.index("--key") + 1]
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
