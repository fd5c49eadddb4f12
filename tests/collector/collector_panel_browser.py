"""The call panel of bina-collector in chromium, on calls of two boards the test put in the
central database: Agora live, Chamadas with the board filter, Relatórios per board.

Arguments: the panel's port, a user and its password, a file to write once Agora is shown (the
test then stores a new call), and a folder for screenshots (may be empty)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web"))

import tempfile  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

from panel_support import (card_text, cell, check, digits, finish, free_port, log_in, quit_browsers, shoot,  # noqa: E402
                           start_browser, wait_for)


def rows(driver, body):
    return driver.find_elements(By.CSS_SELECTOR, "#%s tr" % body)


def main():
    port, user, password, handshake, shots = sys.argv[1:6]
    base = "http://127.0.0.1:%s" % port
    with tempfile.TemporaryDirectory(prefix="pgreader_panel_") as folder:
        driver = start_browser(folder, free_port(), 1280, 900)
        try:
            check(log_in(driver, base, user, password), "Agora mostra a chamada em andamento de loja2")
            check("4133335555" in digits(card_text(driver, "loja2/3")),
                  "o cartão de loja2 · Porta 3 tem o número: %r" % card_text(driver, "loja2/3"))
            check("loja2 · Porta 3" in card_text(driver, "loja2/3"), "o cartão diz a placa e a porta")
            with open(handshake, "w") as f:
                f.write("agora\n")
            live = wait_for(lambda: "3333-4444" in card_text(driver, "loja1/2"))
            check(live, "uma chamada gravada pelo coletor aparece ao vivo em Agora (%r)" % card_text(driver, "loja1/2"))
            shoot(driver, shots, "coletor-agora")

            driver.get(base + "/#chamadas")
            check(wait_for(lambda: len(rows(driver, "lista-chamadas")) == 5), "Chamadas lista as 5 chamadas das duas placas")
            where = [cell(r, "Porta") for r in rows(driver, "lista-chamadas")]
            check(any(w.startswith("loja1 · ") for w in where) and any(w.startswith("loja2 · ") for w in where),
                  "cada chamada diz a sua placa: %r" % where)
            board = driver.find_element(By.CSS_SELECTOR, "#filtros select[name=board]")
            check(board.is_displayed(), "o filtro de placa aparece com duas placas")
            Select(board).select_by_value("loja2")
            driver.find_element(By.CSS_SELECTOR, "#filtros button[type=submit]").click()
            check(wait_for(lambda: len(rows(driver, "lista-chamadas")) == 2
                           and all(cell(r, "Porta").startswith("loja2 · ") for r in rows(driver, "lista-chamadas"))),
                  "o filtro de placa deixa só as 2 chamadas de loja2")
            shoot(driver, shots, "coletor-chamadas-loja2")

            driver.get(base + "/#relatorios")
            check(wait_for(lambda: len(rows(driver, "lista-placas")) == 2), "Relatórios tem uma linha por placa")
            counts = {cell(r, "Placa"): cell(r, "Chamadas") for r in rows(driver, "lista-placas")}
            check(counts == {"loja1": "3", "loja2": "2"}, "chamadas por placa: %r" % counts)
            Select(driver.find_element(By.CSS_SELECTOR, "#periodo select[name=board]")).select_by_value("loja1")
            driver.find_element(By.CSS_SELECTOR, "#periodo button[type=submit]").click()
            check(wait_for(lambda: [cell(r, "Placa") for r in rows(driver, "lista-placas")] == ["loja1"]),
                  "o relatório de uma placa conta só ela")
            total = driver.find_element(By.CSS_SELECTOR, "#resumo .cartao .valor").text
            check(total == "3", "o resumo de loja1 diz 3 chamadas (diz %r)" % total)
            shoot(driver, shots, "coletor-relatorios-loja1")
        finally:
            quit_browsers([driver])
    finish()


main()
