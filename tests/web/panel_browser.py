#!/usr/bin/env python3
"""The call panel of a real bina-board in a real browser (Debian's chromium through
chromium-driver): simulated lines and a recording with a hostile caller name, a real SQLite
record, users made with bina-history. Everything runs on private ports and folders and is
stopped even when a check fails.

Usage: panel_browser.py BINA_BOARD BINA_HISTORY BINA_LINESIM [SCREENSHOT_FOLDER]"""
import json
import os
import re
import sys
import tempfile
import time

from selenium.webdriver.common.by import By

from panel_support import (Api, Board, add_user, card_text, check, fetch, finish, free_port, log_in, no_alert,
                           number_cell, quit_browsers, recording, shoot, start_browser, wait_for)

BOARD, HISTORY, LINESIM = sys.argv[1:4]
SHOTS = sys.argv[4] if len(sys.argv) > 4 else None
HOSTILE = "<img src=x onerror=alert(1)>"
HOSTILE_NUMBER = "4730001234"


def main(folder):
    database = os.path.join(folder, "calls.sqlite")
    add_user(HISTORY, database, "rita", "recepcao", "senha da rita")
    add_user(HISTORY, database, "ana", "admin", "senha-da-ana")
    hostile = recording(LINESIM, folder, HOSTILE_NUMBER, HOSTILE)
    web_port = free_port()
    settings = os.path.join(folder, "softboard.ini")
    with open(settings, "w", encoding="utf-8") as f:
        f.write("[board]\nports=2\n[port1]\nsource=sim\nlabel=Recepção\nblock=hangup\n[port2]\nsource=wav:%s\nloop=true\nfsk=true\n"
                "[record]\ndatabase=%s\n[web]\nlisten=127.0.0.1:%d\n"
                "screen_pop_url=https://crm.example/clientes?tel={e164}&nome={nome}\n" % (hostile, database, web_port))
    board = Board(BOARD, folder, settings, 6)
    browsers = []
    try:
        api = Api(web_port)
        base = "http://127.0.0.1:%d" % web_port
        check(board.answers(api), "o painel responde em /login")

        # Without a login nothing answers but the login page.
        for method, path in (("GET", "/api/calls"), ("GET", "/api/ports"), ("GET", "/api/events"),
                             ("GET", "/api/session"), ("GET", "/api/contacts"), ("GET", "/api/reports"),
                             ("GET", "/api/users"), ("GET", "/api/calls/1"), ("POST", "/api/logout"),
                             ("POST", "/api/calls/1/returned"), ("POST", "/api/contacts"),
                             ("DELETE", "/api/contacts/1133224455"), ("POST", "/api/users")):
            status = api.request(method, path, body={} if method == "POST" else None)[0]
            check(status == 401, "%s %s sem sessão responde 401 (deu %d)" % (method, path, status))
        status, location, _ = api.request("GET", "/")
        check(status == 303 and location == "/login", "a página sem sessão leva ao login")
        check(api.login("rita", "errada")[0] == 401, "senha errada recusada")

        # The cookie: HttpOnly and SameSite=Strict.
        status, cookie = api.login("rita", "senha da rita")
        check(status == 200 and "HttpOnly" in cookie and "SameSite=Strict" in cookie,
              "login dá um cookie HttpOnly e SameSite=Strict: " + cookie)

        # The live stream, reconnected from an event id: every id after it once, in order.
        check(wait_for(lambda: json.loads(api.request("GET", "/api/ports")[2])["last_event_id"] >= 6),
              "a placa registra eventos")
        ids = api.stream_ids(2, 2.0)
        check(len(ids) >= 4 and ids == list(range(3, 3 + len(ids))),
              "o fluxo retomado do evento 2 traz 3, 4, ... uma vez cada: %s" % ids[:20])

        # A change without the CSRF token, with a wrong one, and from another site: refused.
        for headers, what in (({}, "sem token"), ({"X-CSRF-Token": "0" * 64}, "com token errado"),
                              ({"X-CSRF-Token": api.csrf, "Origin": "https://mal.example"}, "de outra origem")):
            status = api.request("POST", "/api/contacts", {"number": "1199", "name": "X"}, headers)[0]
            check(status == 403, "POST %s recusado (deu %d)" % (what, status))

        driver = start_browser(folder, free_port(), 1280, 900)
        browsers.append(driver)
        check(log_in(driver, base, "rita", "senha da rita"), "rita entra pelo formulário e vê as portas")
        check(wait_for(lambda: "Recepção" in card_text(driver, 1)), "a porta 1 tem o rótulo do softboard.ini")

        # A simulated call shows up on Agora without the page reloading.
        driver.execute_script("window.semRecarregar = 42;")
        check(wait_for(lambda: "tocando" in card_text(driver, 1).lower()
                       and driver.find_elements(By.CSS_SELECTOR, '#portas [data-porta="1"] .numero')),
              "uma chamada simulada aparece na porta 1")
        check(driver.execute_script("return window.semRecarregar") == 42, "sem recarregar a página")

        # The hostile caller name is text on the page, and nothing runs.
        check(wait_for(lambda: HOSTILE in card_text(driver, 2)), "o nome da gravação aparece como texto")
        check(not driver.find_elements(By.CSS_SELECTOR, "#portas img"), "nenhuma imagem criada pelo nome")
        check(no_alert(driver), "o nome não executou nada")
        expected = "https://crm.example/clientes?tel=%%2B55%s&nome=%s" % (
            HOSTILE_NUMBER, "%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E")
        check(wait_for(lambda: driver.find_element(By.CSS_SELECTOR, '#portas [data-porta="2"] a.botao')
                       .get_attribute("href") == expected),
              "o botão da ficha leva ao endereço com os campos codificados")
        shoot(driver, SHOTS, "agora")

        # A missed call marked returned leaves Perdidas, with who did it in the record.
        driver.get(base + "/#perdidas")
        check(wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "#lista-perdidas tr")),
              "uma chamada perdida aparece em Perdidas")
        shoot(driver, SHOTS, "perdidas")

        def click_returned():
            row = driver.find_elements(By.CSS_SELECTOR, "#lista-perdidas tr")[0]
            call = int(row.get_attribute("data-chamada"))
            row.find_element(By.CSS_SELECTOR, "button.retornei").click()
            return call
        call_id = wait_for(click_returned)
        check(wait_for(lambda: not driver.find_elements(By.CSS_SELECTOR, '#lista-perdidas tr[data-chamada="%d"]'
                                                        % call_id)), "a chamada retornada sai de Perdidas")
        status, call = fetch(driver, "GET", "/api/calls/%d" % call_id, csrf=False)
        check(status == 200 and call["returned_by"] == "rita" and call["returned_utc"],
              "o registro diz quem retornou e quando: %s" % call)
        driver.refresh()
        wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "#lista-perdidas tr, #sem-perdidas:not([hidden])"))
        check(not driver.find_elements(By.CSS_SELECTOR, '#lista-perdidas tr[data-chamada="%d"]' % call_id),
              "nem depois de recarregar")

        # Chamadas says who returned it.
        driver.get(base + "/#chamadas")
        check(wait_for(lambda: "retornada por rita em " in driver.find_element(
            By.CSS_SELECTOR, '#lista-chamadas tr[data-chamada="%d"] td[data-rotulo="Situação"]' % call_id).text),
              "Chamadas diz quem retornou a chamada e quando")

        # "Adicionar aos contatos" from a call in Chamadas names the next call from that number.
        number_field = wait_for(lambda: driver.find_element(By.CSS_SELECTOR, "#filtros input[name=number]"))
        number_field.send_keys(HOSTILE_NUMBER)
        driver.find_element(By.CSS_SELECTOR, "#filtros button[type=submit]").click()
        # The table is drawn again as calls end: every read of it is retried until it holds still.
        def only_that_number():
            rows = driver.find_elements(By.CSS_SELECTOR, "#lista-chamadas tr")
            return rows and all(number_cell(r) == HOSTILE_NUMBER for r in rows)
        check(wait_for(only_that_number), "o filtro por número mostra só as chamadas dele")
        shoot(driver, SHOTS, "chamadas")

        def open_dialog():
            driver.find_element(By.CSS_SELECTOR, "#lista-chamadas tr").find_element(
                By.XPATH, ".//button[normalize-space()='Adicionar aos contatos']").click()
            return True
        if check(wait_for(open_dialog), "o botão Adicionar aos contatos de uma chamada"):
            form = wait_for(lambda: driver.find_element(By.CSS_SELECTOR, "#dialogo-contato[open] form"))
            check(form.find_element(By.NAME, "number").get_attribute("value") == HOSTILE_NUMBER,
                  "o diálogo traz o número da chamada")
            name = form.find_element(By.NAME, "name")
            name.clear()
            name.send_keys("Cliente Teste")
            form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
            driver.get(base + "/#agora")
            check(wait_for(lambda: "Cliente Teste" in card_text(driver, 2)),
                  "a chamada seguinte do número vem com o nome do contato")

        # Pages as a user sees them.
        for page in ("contatos", "relatorios"):
            driver.get(base + "/#" + page)
            time.sleep(1.0)
            shoot(driver, SHOTS, page)

        # recepcao cannot change users; a change from the page without the token is refused.
        status, _ = fetch(driver, "POST", "/api/users", {"name": "intrusa", "role": "admin", "password": "x"})
        check(status == 403, "recepcao não cria usuários (deu %d)" % status)
        status, _ = fetch(driver, "POST", "/api/rules", {"list": "block", "value": "0303*"})
        check(status == 403, "recepcao não muda os bloqueios (deu %d)" % status)
        status, rules = fetch(driver, "GET", "/api/rules", csrf=False)
        check(status == 200 and rules["rules"] == [], "recepcao vê os bloqueios")
        check(not driver.find_elements(By.XPATH, "//button[normalize-space()='Bloquear']"),
              "recepcao não tem o botão Bloquear")
        status, _ = fetch(driver, "POST", "/api/contacts", {"number": "1133334444", "name": "Sem token"}, csrf=False)
        check(status == 403, "POST da página sem o token CSRF recusado (deu %d)" % status)
        csv_text = driver.execute_async_script("""
            const done = arguments[0];
            fetch('/api/calls?format=csv&number=4730001234').then(r => r.text()).then(done);""")
        csv_rows = csv_text.strip().split("\r\n")
        check(csv_rows[0].startswith("id,board_id,port,start_utc,") and len(csv_rows) > 1
              and all(HOSTILE_NUMBER in r for r in csv_rows[1:]),
              "a exportação CSV tem as colunas do bina-history e só as chamadas do filtro")

        # Logging out ends the session for the API too.
        driver.find_element(By.ID, "sair").click()
        check(wait_for(lambda: driver.find_elements(By.NAME, "usuario")), "Sair volta ao login")
        check(api.request("GET", "/api/calls")[0] == 200, "outra sessão da rita segue valendo")

        # An admin sees Usuários; a phone-sized window shows the same pages.
        phone = start_browser(folder, free_port(), 390, 844)
        browsers.append(phone)
        check(log_in(phone, base, "ana", "senha-da-ana"), "ana entra pelo formulário")
        check(wait_for(lambda: phone.find_element(By.ID, "menu-usuarios").is_displayed()), "admin vê Usuários")
        shoot(phone, SHOTS, "agora-celular")

        # A number blocked from the page is turned away (answered and hung up) at its next call.
        phone.get(base + "/#chamadas")
        port_field = wait_for(lambda: phone.find_element(By.CSS_SELECTOR, "#filtros select[name=port] option[value='1']"))
        port_field.click()
        phone.find_element(By.CSS_SELECTOR, "#filtros button[type=submit]").click()

        def block_first():
            row = [r for r in phone.find_elements(By.CSS_SELECTOR, "#lista-chamadas tr") if len(number_cell(r)) >= 10][0]
            number = number_cell(row)
            row.find_element(By.XPATH, ".//button[normalize-space()='Bloquear']").click()
            phone.switch_to.alert.accept()
            return number
        blocked = wait_for(block_first)
        check(blocked, "admin bloqueia um número de uma chamada")
        if blocked:
            def blocked_call():
                status, found = fetch(phone, "GET", "/api/calls?outcome=blocked&number=" + blocked, csrf=False)
                return found["calls"][0] if status == 200 and found["calls"] else None
            call = wait_for(blocked_call, 120)
            check(call and call["block_rule"] and not call["missed"], "a chamada seguinte dele é bloqueada: %s" % call)
            check(re.search(r"\(Porta 1\) - Chamada bloqueada: %s" % blocked, board.output()),
                  "bina-board diz que desligou a chamada bloqueada")
        phone.get(base + "/#bloqueios")
        time.sleep(1.0)
        shoot(phone, SHOTS, "bloqueios-celular")
        for page in ("chamadas", "perdidas", "relatorios", "usuarios"):
            phone.get(base + "/#" + page)
            time.sleep(1.0)
            shoot(phone, SHOTS, page + "-celular")
        phone.get(base + "/login")
        shoot(phone, SHOTS, "login-celular")
    finally:
        quit_browsers(browsers)
        board.stop()


with tempfile.TemporaryDirectory(prefix="bina-web-") as work:
    main(work)
finish()
