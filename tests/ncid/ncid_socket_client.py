"""What the NCID scripts share: a plain socket client that keeps every line it reads, and a
bounded wait."""
import socket
import time


def wait_for(condition, seconds=60):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return condition()


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.sock.settimeout(0.1)
        self.buffer = b""
        self.lines = []

    def pump(self):
        try:
            chunk = self.sock.recv(65536)
            if chunk:
                self.buffer += chunk
        except socket.timeout:
            pass
        while b"\r\n" in self.buffer:
            line, self.buffer = self.buffer.split(b"\r\n", 1)
            self.lines.append(line.decode("utf-8"))
        return self.lines

    def after_startup(self):
        end = "300 End of connection startup"
        return self.lines[self.lines.index(end) + 1:] if end in self.lines else []
