#!/usr/bin/env python3
"""bina-board's NCID server seen by plain Python socket clients: a simulated call reaches a
client as CIDINFO and CID lines after the OPT: lines the settings make, the next client gets it
in the call log, a wrong [ncid] value
stops bina-board with one line. Usage: bina_board_ncid.py PATH/TO/bina-board"""
import os
import re
import signal
import subprocess
import sys
import tempfile

from ncid_socket_client import Client, wait_for

BOARD = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FALHOU:", what, file=sys.stderr)


def start_board(folder, ini):
    config = os.path.join(folder, "config")
    os.makedirs(os.path.join(config, "bina"), exist_ok=True)
    path = os.path.join(config, "bina", "softboard.ini")
    with open(path, "w", encoding="utf-8") as f:
        f.write(ini)
    env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_DATA_HOME=os.path.join(folder, "data"))
    log = open(os.path.join(folder, "board.log"), "w+", encoding="utf-8")
    process = subprocess.Popen([BOARD, "--settings", path, "--speed", "2"], stdout=log, stderr=log, env=env)
    return process, log


def log_text(log):
    log.flush()
    log.seek(0)
    return log.read()


with tempfile.TemporaryDirectory() as folder:
    process, log = start_board(folder, "[board]\nports=1\n[port1]\nsource=sim\nfsk=true\nlabel=Sala\nblock=hangup\n"
                                       "[ncid]\nlisten=0\nsend_log=true\n")
    try:
        found = wait_for(lambda: re.search(r"NCID: servidor escutando em 127\.0\.0\.1:(\d+)", log_text(log)), 30)
        check(found, "bina-board diz a porta do servidor NCID")
        if found:
            port = int(found.group(1))
            live = Client(port)
            check(wait_for(lambda: "300 End of connection startup" in live.pump(), 30), "linhas de início")
            check(live.lines[:2] == [live.lines[0], "210 API: 1.11 Feature Set 1 2 3 4"] and live.lines[0].startswith("200 Server: bina "),
                  "200 e 210: %r" % live.lines[:2])
            check(live.lines[2] == "252 Call log empty", "registro vazio: %r" % live.lines[2:3])
            # What it runs with: the port hangs up on blocked calls, numbers read as Brazil's.
            check(live.lines[3:6] == ["OPT: hangup-1", "OPT: country: BR", "300 End of connection startup"],
                  "linhas OPT: %r" % live.lines[3:6])
            cid = wait_for(lambda: [l for l in live.pump() if l.startswith("CID: ")], 60)
            check(cid, "uma linha CID: da chamada simulada")
            if cid:
                fields = cid[0].split("*")
                # Fourteen fields of API 1.0, then the number's facts (FNMBR, NTYPE, CTRY, LOCA).
                check(len(fields) == 22 and fields[5:7] == ["LINE", "Sala"] and fields[7] == "NMBR"
                      and fields[13:20:2] == ["FNMBR", "NTYPE", "CTRY", "LOCA"], "campos do CID: %r" % cid[0])
                number = fields[8]
                # The log line follows the record's commit on the board's own thread.
                check(wait_for(lambda: number in log_text(log), 30), "o número %s também está no log do bina-board" % number)
                check(wait_for(lambda: any(re.match(r"CIDINFO: \*LINE\*Sala\*RING\*-1\*TIME\*\d\d:\d\d:\d\d\*$", l) for l in live.pump()), 60),
                      "o fim da chamada não atendida (RING*-1)")
                rings = [l for l in live.after_startup() if l.startswith("CIDINFO: ") and "*RING*1*" in l]
                check(rings, "o primeiro toque (RING*1)")
                later = Client(port)
                check(wait_for(lambda: "300 End of connection startup" in later.pump(), 30), "segundo cliente: linhas de início")
                log_lines = [l for l in later.lines if l.startswith("CIDLOG: ")]
                check(len(log_lines) >= 1 and ("*NMBR*%s*" % number) in log_lines[-1], "a chamada no histórico: %r" % log_lines)
                check("250 End of call log" in later.lines, "250 depois do histórico")
    finally:
        process.send_signal(signal.SIGTERM)
        check(process.wait(30) == 0, "bina-board sai com 0 no SIGTERM")

    process, log = start_board(folder, "[ncid]\nlisten=banana\n")
    code = process.wait(30)
    text = log_text(log)
    check(code == 1 and "[ncid] listen=banana" in text, "valor errado em [ncid]: saída %d, %r" % (code, text))

if failures:
    sys.exit(1)
print("ok")
