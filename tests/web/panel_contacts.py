#!/usr/bin/env python3
"""Contatos of the call panel in a real browser (Debian's chromium through chromium-driver), on a
real bina-board whose two ports play recorded calls in a loop: a contact renamed on the page
names the next call from its number; a vCard and a CSV imported from the page, a hostile name
among them shown as text; "Adicionar aos contatos" on a call on Agora names that caller's next
call. Everything on private ports and folders, stopped even when a check fails.

Usage: panel_contacts.py BINA_BOARD BINA_HISTORY BINA_LINESIM [SCREENSHOT_FOLDER]"""
import os
import subprocess
import sys
import tempfile

from selenium.webdriver.common.by import By

from panel_support import (Api, Board, add_user, card_text, cell, check, digits, fetch, finish, free_port, log_in,
                           no_alert, quit_browsers, recording, shoot, start_browser, wait_for)

BOARD, HISTORY, LINESIM = sys.argv[1:4]
SHOTS = sys.argv[4] if len(sys.argv) > 4 else None
HOSTILE = "<img src=x onerror=alert(1)>"
KNOWN = "4830001111"    # port 1: a contact from the start, renamed on the page
STRANGER = "4830002222"  # port 2: added from its call

VCARD = """BEGIN:VCARD\r
VERSION:3.0\r
FN:Ana do vCard\r
TEL;TYPE=CELL:+55 11 98888-7777\r
END:VCARD\r
BEGIN:VCARD\r
VERSION:4.0\r
FN:%s\r
TEL:(21) 3333-4444\r
END:VCARD\r
""" % HOSTILE

CSV = """numero,nome
(51) 3222-1000,Bruno do CSV
"0xx61 3555-0000","Carla, do CSV"
sem número aqui
"""


def contact_rows(driver):
    """Name and number digits of each row of Contatos, read in one step."""
    return driver.execute_script("""
        return [...document.querySelectorAll('#lista-contatos tr')].map(r => [
          r.querySelector('td[data-rotulo="Nome"]').textContent,
          r.querySelector('td[data-rotulo="Número"]').textContent.replace(/\\D/g, '')]);""")


def import_file(driver, path):
    form = driver.find_element(By.ID, "importar")
    form.find_element(By.NAME, "arquivo").send_keys(path)
    form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()


def main(folder):
    database = os.path.join(folder, "calls.sqlite")
    add_user(HISTORY, database, "rita", "recepcao", "senha da rita")
    subprocess.run([HISTORY, "--database", database, "contacts", "add", "(48) 3000-1111", "Nome Antigo"], check=True)
    web_port = free_port()
    settings = os.path.join(folder, "softboard.ini")
    with open(settings, "w", encoding="utf-8") as f:
        f.write("[board]\nports=2\n[port1]\nsource=wav:%s\nloop=true\nfsk=true\n[port2]\nsource=wav:%s\nloop=true\n"
                "fsk=true\n[record]\ndatabase=%s\n[web]\nlisten=127.0.0.1:%d\n"
                % (recording(LINESIM, folder, KNOWN), recording(LINESIM, folder, STRANGER), database, web_port))
    board = Board(BOARD, folder, settings, 6)
    browsers = []
    try:
        api = Api(web_port)
        base = "http://127.0.0.1:%d" % web_port
        check(board.answers(api), "o painel responde em /login")
        driver = start_browser(folder, free_port(), 1280, 900)
        browsers.append(driver)
        check(log_in(driver, base, "rita", "senha da rita"), "rita entra")
        check(wait_for(lambda: "Nome Antigo" in card_text(driver, 1)), "a chamada da porta 1 vem com o contato")

        # Renamed on Contatos: the list and the record have the new name, once.
        driver.get(base + "/#contatos")

        def edit_known():
            row = [r for r in driver.find_elements(By.CSS_SELECTOR, "#lista-contatos tr")
                   if digits(cell(r, "Número")).endswith(KNOWN)][0]
            row.find_element(By.XPATH, ".//button[normalize-space()='Editar']").click()
            return wait_for(lambda: driver.find_element(By.CSS_SELECTOR, "#dialogo-contato[open] form"), 5)
        form = wait_for(edit_known)
        if check(form, "Editar abre o contato da porta 1"):
            check(driver.find_element(By.ID, "titulo-contato").text == "Editar contato", "o diálogo diz Editar contato")
            check(form.find_element(By.NAME, "name").get_attribute("value") == "Nome Antigo", "com o nome de agora")
            name = form.find_element(By.NAME, "name")
            name.clear()
            name.send_keys("Nome Editado")
            form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        check(wait_for(lambda: [n for n, d in contact_rows(driver) if d.endswith(KNOWN)] == ["Nome Editado"]),
              "Contatos mostra o nome novo, uma vez: %s" % contact_rows(driver))
        status, listed = fetch(driver, "GET", "/api/contacts", csrf=False)
        check(status == 200 and [c["name"] for c in listed["contacts"]] == ["Nome Editado"],
              "o registro tem só o contato renomeado: %s" % listed)

        # A vCard and a CSV from the page; the hostile name is text, a bad line is said.
        for name, text in (("agenda.vcf", VCARD), ("contatos.csv", CSV)):
            path = os.path.join(folder, name)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            import_file(driver, path)
            expected = "2 contato(s) importado(s)"
            check(wait_for(lambda: driver.find_element(By.ID, "aviso").text.startswith(expected)),
                  "%s: %s (o aviso diz: %s)" % (name, expected, driver.find_element(By.ID, "aviso").text))
        check("linha 4: 1 coluna em vez de 2" in driver.find_element(By.ID, "aviso").text,
              "o aviso diz qual linha do CSV foi pulada e por quê")
        # Each in its national form, whatever spelling the file had.
        wanted = {("Ana do vCard", "11988887777"), (HOSTILE, "2133334444"), ("Bruno do CSV", "5132221000"),
                  ("Carla, do CSV", "6135550000")}
        check(wait_for(lambda: wanted <= {(n, d) for n, d in contact_rows(driver)}),
              "os contatos importados aparecem com nome e número: %s" % contact_rows(driver))
        check(not driver.find_elements(By.CSS_SELECTOR, "#lista-contatos img"), "o nome hostil não vira imagem")
        check(no_alert(driver), "o nome hostil não executou nada")
        shoot(driver, SHOTS, "contatos-importados")

        # The next call from the renamed number has the new name.
        driver.get(base + "/#agora")
        check(wait_for(lambda: "Nome Editado" in card_text(driver, 1)),
              "a chamada seguinte da porta 1 vem com o nome editado")

        # Browser notifications: allowed, each caller ID is one (with the contact's name); refused,
        # the page says how to allow them; not asked yet, the button asks.
        driver.execute_cdp_cmd("Browser.grantPermissions", {"origin": base, "permissions": ["notifications"]})
        driver.refresh()
        wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "#portas .porta"))
        driver.execute_script("""
            const Real = window.Notification;
            window.avisosFeitos = [];
            window.Notification = class extends Real {
              constructor(titulo, opcoes) { window.avisosFeitos.push([titulo, opcoes.body]); super(titulo, opcoes); }
            };""")
        check(not driver.find_element(By.ID, "notificar").is_displayed(), "permitidos, o botão de pedir some")
        check(wait_for(lambda: ["Chamada na Porta 1", "(48) 3000-1111 — Nome Editado"]
                       in driver.execute_script("return window.avisosFeitos")),
              "um aviso do navegador no identificador: %s" % driver.execute_script("return window.avisosFeitos"))
        for setting, button, hint in (("denied", False, "bloqueados"), ("prompt", True, None)):
            driver.execute_cdp_cmd("Browser.setPermission", {"origin": base, "permission": {"name": "notifications"},
                                                             "setting": setting})
            driver.refresh()
            wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "#portas .porta"))
            shown = driver.find_element(By.ID, "dica-avisos")
            check(driver.find_element(By.ID, "notificar").is_displayed() == button,
                  "avisos %s: o botão de pedir %s" % (setting, "aparece" if button else "não aparece"))
            check((hint in shown.text) if hint else not shown.is_displayed(),
                  "avisos %s: a dica diz %s (diz: %s)" % (setting, hint, shown.text))
            if setting == "denied":
                shoot(driver, SHOTS, "avisos-bloqueados")

        # "Adicionar aos contatos" on the current call of port 2 names its next call.
        def add_from_card():
            driver.find_element(By.CSS_SELECTOR, '#portas [data-porta="2"]').find_element(
                By.XPATH, ".//button[normalize-space()='Adicionar aos contatos']").click()
            return wait_for(lambda: driver.find_element(By.CSS_SELECTOR, "#dialogo-contato[open] form"), 5)
        form = wait_for(add_from_card)
        if check(form, "o botão Adicionar aos contatos na chamada da porta 2"):
            check(digits(form.find_element(By.NAME, "number").get_attribute("value")) == STRANGER,
                  "o diálogo traz o número da chamada")
            shoot(driver, SHOTS, "adicionar-contato")
            name = form.find_element(By.NAME, "name")
            name.clear()
            name.send_keys("Cliente Novo")
            form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
            check(wait_for(lambda: not driver.find_elements(By.CSS_SELECTOR, "#dialogo-contato[open]")),
                  "o diálogo fecha ao gravar")
            # The call on the card may already be the next one: wait for a call of its own after.
            check(wait_for(lambda: "Cliente Novo" in card_text(driver, 2)),
                  "a chamada seguinte da porta 2 vem com o nome do contato novo")
    finally:
        quit_browsers(browsers)
        board.stop()


with tempfile.TemporaryDirectory(prefix="bina-web-contatos-") as work:
    main(work)
finish()
