"""What the call panel's tests share: checks that collect failures, waits, a real bina-board on
a private port, users made with bina-history, the API over HTTP or HTTPS, the live stream, and
Debian's chromium through chromium-driver."""
import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import time
import wave

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

TIMEOUT = 60  # seconds for anything the board or the browser must do; generous under load
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FALHOU:", what, file=sys.stderr)
    return condition


def finish():
    print("%d falha(s)" % len(failures) if failures else "tudo certo")
    sys.exit(1 if failures else 0)


def wait_for(condition, seconds=TIMEOUT):
    end = time.monotonic() + seconds
    while True:
        try:
            value = condition()
        except (WebDriverException, OSError):
            value = None
        if value or time.monotonic() > end:
            return value
        time.sleep(0.1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def add_user(history, database, name, role, password):
    subprocess.run([history, "--database", database, "users", "add", name, "--papel", role],
                   input=(password + "\n").encode(), check=True)


def recording(linesim, folder, number, name=None):
    """A WAV of one Bell 202 call from `number` (named `name` on the line, when given), then
    silence so the call ends before a looping port plays it again."""
    raw = os.path.join(folder, "raw-%s.wav" % number)
    subprocess.run([linesim, "--signalling", "bell202", "--number", number, "--rings-after", "1", "-o", raw]
                   + (["--name", name] if name else []), check=True)
    path = os.path.join(folder, "chamada-%s.wav" % number)
    with wave.open(raw, "rb") as src, wave.open(path, "wb") as dst:
        dst.setparams(src.getparams())
        dst.writeframes(src.readframes(src.getnframes()))
        dst.writeframes(b"\0\0" * src.getframerate() * 12)
    return path


class Board:
    """bina-board on `settings`, its output in a file of the folder; stop() gives that output."""

    def __init__(self, program, folder, settings, speed):
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"),
                   XDG_DATA_HOME=os.path.join(folder, "data"))
        self.log = open(os.path.join(folder, "board.log"), "w+", encoding="utf-8")
        self.process = subprocess.Popen([program, "--settings", settings, "--speed", str(speed)],
                                        stdout=self.log, stderr=self.log, env=env)

    def running(self):
        return self.process.poll() is None

    def answers(self, api):
        """Waits until the panel answers /login through `api`; false when bina-board ended first."""
        return wait_for(lambda: api.request("GET", "/login")[0] == 200 if self.running() else None)

    def output(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read()

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        text = self.output()
        self.log.close()
        if failures:
            print(text[-4000:], file=sys.stderr)
        check(self.process.returncode == 0, "bina-board termina com 0 (deu %s)" % self.process.returncode)
        return text


class Api:
    """Plain HTTP (or HTTPS with `tls`, an ssl.SSLContext) against the panel, for what the page is
    not needed for."""

    def __init__(self, port, tls=None):
        self.port = port
        self.tls = tls
        self.cookie = ""
        self.csrf = ""

    def connection(self):
        if self.tls:
            return http.client.HTTPSConnection("127.0.0.1", self.port, timeout=TIMEOUT, context=self.tls)
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=TIMEOUT)

    def request(self, method, path, body=None, headers=None):
        connection = self.connection()
        all_headers = dict(headers or {})
        if self.cookie:
            all_headers["Cookie"] = self.cookie
        data = None
        if body is not None:
            data = json.dumps(body).encode()
            all_headers["Content-Type"] = "application/json"
        connection.request(method, path, body=data, headers=all_headers)
        response = connection.getresponse()
        text = response.read().decode("utf-8", "replace")
        connection.close()
        return response.status, response.getheader("Location"), text

    def login(self, name, password):
        connection = self.connection()
        connection.request("POST", "/api/login", body=json.dumps({"usuario": name, "senha": password}),
                           headers={"Content-Type": "application/json"})
        response = connection.getresponse()
        body = json.loads(response.read())
        cookie = response.getheader("Set-Cookie") or ""
        connection.close()
        self.cookie = cookie.split(";")[0]
        self.csrf = body.get("csrf", "")
        return response.status, cookie

    def stream(self, last_event_id, seconds, enough=None):
        """What an EventSource-like client reads in `seconds` from /api/events (or until
        `enough(data)`), resuming after `last_event_id` as a reconnecting one does."""
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=TIMEOUT)
        if self.tls:
            sock = self.tls.wrap_socket(sock, server_hostname="127.0.0.1")
        sock.sendall(("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: %s\r\nLast-Event-ID: %d\r\n\r\n"
                      % (self.cookie, last_event_id)).encode())
        sock.settimeout(0.2)
        data = b""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                data += chunk
                if enough and enough(data):
                    break
            except socket.timeout:
                pass
        sock.close()
        return data

    def stream_ids(self, last_event_id, seconds):
        return [int(m) for m in re.findall(rb"^id: (\d+)$", self.stream(last_event_id, seconds), re.M)]


def start_browser(folder, driver_port, width, height):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                 "--user-data-dir=" + os.path.join(folder, "chromium-%d" % driver_port),
                 "--window-size=%d,%d" % (width, height)):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    if width < 500:
        # A window is never narrower than 500 pixels: a phone's screen is emulated instead.
        options.add_experimental_option("mobileEmulation", {
            "deviceMetrics": {"width": width, "height": height, "pixelRatio": 2, "touch": True}})
    service = Service(executable_path=shutil.which("chromedriver") or "/usr/bin/chromedriver", port=driver_port)
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_page_load_timeout(TIMEOUT)
    driver.set_script_timeout(TIMEOUT)
    return driver


def quit_browsers(browsers):
    for driver in browsers:
        try:
            driver.quit()
        except WebDriverException:
            pass


def log_in(driver, base, name, password):
    driver.get(base + "/")
    wait_for(lambda: driver.find_elements(By.NAME, "usuario"))
    driver.find_element(By.NAME, "usuario").send_keys(name)
    driver.find_element(By.NAME, "senha").send_keys(password)
    driver.find_element(By.CSS_SELECTOR, "form button[type=submit]").click()
    return wait_for(lambda: driver.find_elements(By.CSS_SELECTOR, "#portas .porta"))


def fetch(driver, method, path, body=None, csrf=True):
    """fetch() from inside the logged-in page; status and JSON."""
    return driver.execute_async_script("""
        const [method, path, body, csrf, done] = arguments;
        const headers = {'Content-Type': 'application/json'};
        if (csrf) headers['X-CSRF-Token'] = estado.sessao.csrf;
        fetch(path, {method, headers, body: body === null ? undefined : JSON.stringify(body)})
          .then(async r => done([r.status, await r.json().catch(() => null)]));
    """, method, path, body, csrf)


def digits(text):
    return re.sub(r"\D", "", text)


def cell(row, label):
    return row.find_element(By.CSS_SELECTOR, 'td[data-rotulo="%s"]' % label).text


def number_cell(row):
    return digits(cell(row, "Número"))


def card_text(driver, port):
    # Read in one step: the card is drawn again at every event of its line.
    return driver.execute_script(
        "const c = document.querySelector('#portas [data-porta=\"' + arguments[0] + '\"]');"
        " return c ? c.innerText : '';", port)


def no_alert(driver):
    try:
        driver.switch_to.alert
        return False
    except NoAlertPresentException:
        return True


def shoot(driver, folder, name):
    if folder:
        os.makedirs(folder, exist_ok=True)
        driver.save_screenshot(os.path.join(folder, name + ".png"))
