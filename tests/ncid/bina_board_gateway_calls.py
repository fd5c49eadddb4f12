#!/usr/bin/env python3
"""bina-board taking calls from another NCID gateway, seen as a user would: a second NCID client
gets the gateway's CALL: as CID:, bina-history lists the call on the gateway's line, and the web
panel shows the line's label where a port's would be (Agora while the call goes on, Chamadas
and Relatórios after). Usage: bina_board_gateway_calls.py BINA-BOARD BINA-HISTORY [SCREENSHOT-FOLDER]"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile

from ncid_socket_client import Client, wait_for

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))
from panel_support import fetch  # noqa: E402

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

BOARD, HISTORY = sys.argv[1], sys.argv[2]
SHOTS = sys.argv[3] if len(sys.argv) > 3 else None
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FALHOU:", what, file=sys.stderr)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def browser(folder):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-dev-shm-usage",
                 "--user-data-dir=" + os.path.join(folder, "chromium"), "--window-size=1200,800"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    service = Service(executable_path=shutil.which("chromedriver") or "/usr/bin/chromedriver", port=free_port())
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_page_load_timeout(60)
    return driver


def shoot(driver, name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        driver.save_screenshot(os.path.join(SHOTS, name + ".png"))


def main(folder):
    database = os.path.join(folder, "calls.sqlite")
    subprocess.run([HISTORY, "--database", database, "users", "add", "rita", "--papel", "recepcao"],
                   input=b"senha da rita\n", check=True, capture_output=True)
    web_port = free_port()
    settings = os.path.join(folder, "softboard.ini")
    with open(settings, "w", encoding="utf-8") as f:
        f.write("[board]\nports=1\n[port1]\nsource=none\nlabel=Recepção\n[record]\ndatabase=%s\n"
                "[ncid]\nlisten=0\n[web]\nlisten=127.0.0.1:%d\n" % (database, web_port))
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"), XDG_DATA_HOME=os.path.join(folder, "data"))
    log = open(os.path.join(folder, "board.log"), "w+", encoding="utf-8")
    board = subprocess.Popen([BOARD, "--settings", settings], stdout=log, stderr=log, env=env)
    driver = None

    def log_text():
        log.flush()
        log.seek(0)
        return log.read()

    try:
        found = wait_for(lambda: re.search(r"NCID: servidor escutando em 127\.0\.0\.1:(\d+)", log_text()))
        check(found, "bina-board diz a porta do servidor NCID")
        if not found:
            return
        ncid_port = int(found.group(1))
        client, gateway = Client(ncid_port), Client(ncid_port)
        for c in (client, gateway):
            check(wait_for(lambda: "300 End of connection startup" in c.pump()), "linhas de início")

        driver = browser(folder)
        base = "http://127.0.0.1:%d" % web_port
        driver.get(base + "/")
        wait_for(lambda: driver.find_elements(By.NAME, "usuario"))
        driver.find_element(By.NAME, "usuario").send_keys("rita")
        driver.find_element(By.NAME, "senha").send_keys("senha da rita")
        driver.find_element(By.CSS_SELECTOR, "form button[type=submit]").click()
        check(wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "#portas .porta")), "o painel abre em Agora")
        # The stream is open before the call comes.
        wait_for(lambda: driver.execute_script("return fonte && fonte.readyState === 1"))

        gateway.sock.sendall(b"CALL: ###DATE12251530...CALLIN...LINESIP 1...NMBR1133224455...NAMEANA LIMA+++\r\n")
        cid = wait_for(lambda: [l for l in client.pump() if l.startswith("CID: ")])
        check(cid and "*LINE*SIP 1*NMBR*1133224455*" in cid[0], "o outro cliente recebe CID: da linha: %r" % cid)
        card = wait_for(lambda: driver.execute_script(
            "const c = document.querySelector('#portas [data-porta=\"linha:SIP 1\"]'); return c ? c.innerText : '';"))
        check(card and "Linha SIP 1" in card and "3322-4455" in card, "Agora mostra a linha do gateway: %r" % card)
        check("Porta 0" not in driver.find_element(By.ID, "portas").text, "nenhuma 'Porta 0' em Agora")
        shoot(driver, "gateway-agora")

        # A panel opened or reloaded mid-call: /api/ports has the line's call, and Agora draws it.
        status, ports = fetch(driver, "GET", "/api/ports")
        lines = [p for p in (ports or {}).get("ports", []) if p.get("line") == "SIP 1"]
        check(status == 200 and len(lines) == 1 and "port" not in lines[0] and lines[0]["state"] == "ringing"
              and lines[0]["call"]["line"] == "SIP 1" and lines[0]["call"]["line_name"] == "ANA LIMA"
              and "3322-4455" in lines[0]["call"]["national"], "/api/ports lista a linha em chamada: %r" % ports)
        check([p["port"] for p in ports["ports"] if not p.get("line")] == [1], "as portas da placa: %r" % ports)
        driver.refresh()
        card = wait_for(lambda: driver.execute_script(
            "const c = document.querySelector('#portas [data-porta=\"linha:SIP 1\"]'); return c ? c.innerText : '';"))
        check(card and "Linha SIP 1" in card and "ANA LIMA" in card, "Agora recarregada mostra a linha: %r" % card)
        shoot(driver, "gateway-agora-recarregada")

        gateway.sock.sendall(b"CALLINFO: ###CANCEL...DATE12251530...SCALL12/25/2026 15:30:00...ECALL12/25/2026 15:30:20"
                             b"...CALLIN...LINESIP 1...NMBR1133224455...NAMEANA LIMA+++\r\n")
        check(wait_for(lambda: [l for l in client.pump() if re.match(r"CIDINFO: \*LINE\*SIP 1\*RING\*-1\*", l)]),
              "o fim da chamada (RING*-1)")

        def listed():
            out = subprocess.run([HISTORY, "--database", database, "list"], capture_output=True, env=env).stdout
            text = out.decode("utf-8")
            return text if "não atendida" in text else None
        text = wait_for(listed)
        check(text and re.search(r"\(Linha SIP 1\) - Número Identificado: \(11\) 3322-4455 .*- Nome:ANA LIMA", text),
              "bina-history list mostra a chamada na linha: %r" % text)

        driver.get(base + "/#chamadas")
        row = wait_for(lambda: [r.text for r in driver.find_elements(By.CSS_SELECTOR, "#lista-chamadas tr")])
        check(row and "Linha SIP 1" in row[0] and "perdida" in row[0], "Chamadas mostra a linha: %r" % row)
        shoot(driver, "gateway-chamadas")

        driver.get(base + "/#relatorios")
        places = wait_for(lambda: [r.text for r in driver.find_elements(By.CSS_SELECTOR, "#lista-portas tr")])
        # Calls, answered, missed and the missed rate of the line's one unanswered call.
        check(places and any(p.startswith("Linha SIP 1") and p.split()[-4:] == ["1", "0", "1", "100%"] for p in places),
              "Relatórios contam a linha: %r" % places)
        shoot(driver, "gateway-relatorios")
    finally:
        if driver:
            driver.quit()
        board.send_signal(signal.SIGTERM)
        check(board.wait(30) == 0, "bina-board sai com 0 no SIGTERM")
        if failures:
            print(log_text(), file=sys.stderr)


with tempfile.TemporaryDirectory(prefix="bina-gateway-calls-") as folder:
    main(folder)
if failures:
    sys.exit(1)
print("ok")
