#!/usr/bin/env python3
"""The call panel over HTTPS ([web] cert_file= / key_file=): a real bina-board on simulated lines
with a throwaway self-signed certificate made by openssl, checked by the client as a browser
would (the certificate as the only authority, the address in its subject). Login, the API and
the live stream all over TLS; nothing answered in the clear; a key that is not the
certificate's stops bina-board with the reason.

Usage: panel_https.py BINA_BOARD BINA_HISTORY"""
import json
import os
import re
import ssl
import subprocess
import sys
import tempfile

from panel_support import TIMEOUT, Api, Board, add_user, check, finish, free_port, wait_for

BOARD, HISTORY = sys.argv[1:3]


def make_certificate(folder, name):
    """A self-signed certificate for 127.0.0.1 and its key, NAME.pem and NAME.key."""
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2", "-subj", "/CN=bina-board de teste",
                    "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", os.path.join(folder, name + ".key"), "-out", os.path.join(folder, name + ".pem")],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write_settings(folder, database, port, cert, key):
    # The files by their names alone: they are taken from the settings file's folder.
    path = os.path.join(folder, "softboard-%s.ini" % key)
    with open(path, "w", encoding="utf-8") as f:
        f.write("[board]\nports=1\n[port1]\nsource=sim\n[record]\ndatabase=%s\n"
                "[web]\nlisten=127.0.0.1:%d\ncert_file=%s\nkey_file=%s\n" % (database, port, cert, key))
    return path


def refused_in_the_clear(port):
    """A plain HTTP request to the HTTPS port gets no HTTP answer."""
    plain = Api(port)
    try:
        status = plain.request("GET", "/login")[0]
    except (OSError, ValueError) as e:  # the connection closed, or not HTTP at all
        return "sem resposta: %s" % type(e).__name__
    return status == 400 and "HTTP 400 (sem TLS)"


def main(folder):
    database = os.path.join(folder, "calls.sqlite")
    add_user(HISTORY, database, "rita", "recepcao", "senha da rita")
    make_certificate(folder, "painel")
    make_certificate(folder, "outro")

    # A key that is not the certificate's: bina-board does not start, and says why.
    port = free_port()
    try:
        wrong = subprocess.run([BOARD, "--settings", write_settings(folder, database, port, "painel.pem", "outro.key")],
                               capture_output=True, text=True, timeout=TIMEOUT,
                               env=dict(os.environ, XDG_CONFIG_HOME=folder, XDG_DATA_HOME=folder))
        said = wrong.stderr + wrong.stdout
        check(wrong.returncode == 1 and "não confere com o certificado" in said,
              "chave de outro certificado: bina-board sai com 1 e diz por quê (%d: %s)" % (wrong.returncode, said[-300:]))
    except subprocess.TimeoutExpired:  # run() has killed it
        check(False, "chave de outro certificado: bina-board não deveria começar")

    port = free_port()
    board = Board(BOARD, folder, write_settings(folder, database, port, "painel.pem", "painel.key"), 8)
    try:
        tls = ssl.create_default_context(cafile=os.path.join(folder, "painel.pem"))
        api = Api(port, tls)
        check(board.answers(api), "o painel responde em https://127.0.0.1/login com o certificado dado")
        status, cookie = api.login("rita", "senha da rita")
        check(status == 200 and "Secure" in cookie and "HttpOnly" in cookie,
              "login por HTTPS dá um cookie Secure e HttpOnly: %d %s" % (status, cookie))

        def ports():
            status, _, body = api.request("GET", "/api/ports")
            return status == 200 and json.loads(body)
        check(wait_for(lambda: (ports() or {}).get("last_event_id", 0) >= 2), "a API responde por HTTPS com eventos")
        state = ports()
        check(state and [p["port"] for p in state["ports"]] == [1], "GET /api/ports por HTTPS: %s" % state)

        # The stream from an event already in the record and then live: every id once, in order,
        # up to one the board made after the stream began.
        latest = state["last_event_id"]
        data = api.stream(0, TIMEOUT, lambda d: any(int(i) > latest for i in re.findall(rb"^id: (\d+)$", d, re.M)))
        ids = [int(i) for i in re.findall(rb"^id: (\d+)$", data, re.M)]
        check(data.startswith(b"HTTP/1.1 200") and b"text/event-stream" in data.split(b"\r\n\r\n")[0],
              "GET /api/events por HTTPS é um fluxo de eventos: %r" % data[:200])
        check(ids and ids == list(range(1, len(ids) + 1)) and ids[-1] > latest,
              "o fluxo por HTTPS traz 1, 2, ... e os eventos novos: %s (o último antes: %d)" % (ids[:20], latest))
        check(b'"port":1' in data, "os eventos trazem a porta")

        check(refused_in_the_clear(port), "o painel HTTPS não responde a HTTP sem TLS")
        # With another certificate as the authority the server is not trusted.
        other = Api(port, ssl.create_default_context(cafile=os.path.join(folder, "outro.pem")))
        try:
            other.request("GET", "/login")
            check(False, "um cliente que confia em outro certificado não deveria conectar")
        except ssl.SSLCertVerificationError:
            pass
        check(board.running(), "bina-board segue depois dos clientes recusados")
    finally:
        board.stop()


with tempfile.TemporaryDirectory(prefix="bina-web-https-") as work:
    main(work)
finish()
