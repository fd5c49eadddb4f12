#!/usr/bin/env python3
"""A stand-in NCID server, written from the NCID API's grammar, run as a child process so that a
test can stop it (SIGSTOP) or kill it. Prints "PORT n" once listening, then "GOT <line>" for each
line a peer sends, except the REQ: lines it answers.
Usage: standin_ncid_server.py PORT [yo|ack]
  yo:  announces feature sets 1 2 and answers "REQ: YO" with "ACK: REQ: YO"
  ack: announces feature sets 1 2 4; after "REQ: ACK" echoes "ACK: <line>" for each line taken,
       and leaves REQ: YO unanswered (so only the per-line acknowledgement confirms anything)"""
import selectors
import socket
import sys

port = int(sys.argv[1])
mode = sys.argv[2] if len(sys.argv) > 2 else "yo"
sets = "1 2 4" if mode == "ack" else "1 2"

listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(16)
listener.setblocking(False)
print("PORT", listener.getsockname()[1], flush=True)

selector = selectors.DefaultSelector()
selector.register(listener, selectors.EVENT_READ)
peers = {}  # socket -> [unfinished bytes, acknowledging]


def answer(peer, state, line):
    if line == b"REQ: YO":
        if mode == "yo":
            peer.sendall(b"ACK: REQ: YO\r\n")
        return
    if line == b"REQ: ACK":
        state[1] = mode == "ack"
        return
    print("GOT", line.decode("utf-8", "replace"), flush=True)
    if state[1]:
        peer.sendall(b"ACK: " + line + b"\r\n")


while True:
    for key, _ in selector.select():
        if key.fileobj is listener:
            peer, _ = listener.accept()
            peer.sendall(("200 NCID Server: stand-in 1.0\r\n210 API: 1.11 Feature Set %s\r\n"
                          "252 Call log empty\r\n300 End of connection startup\r\n" % sets).encode())
            peers[peer] = [b"", False]
            selector.register(peer, selectors.EVENT_READ)
            continue
        peer = key.fileobj
        try:
            chunk = peer.recv(65536)
        except OSError:
            chunk = b""
        if not chunk:
            selector.unregister(peer)
            peer.close()
            del peers[peer]
            continue
        state = peers[peer]
        state[0] += chunk
        while b"\n" in state[0]:
            line, state[0] = state[0].split(b"\n", 1)
            answer(peer, state, line.rstrip(b"\r"))
