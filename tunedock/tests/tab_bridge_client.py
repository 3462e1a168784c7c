#!/usr/bin/env python3
"""A stand-in for the bridge program on the tab link, written with the standard library
only, so that the server is checked against a WebSocket client other than its own.

Usage: tab_bridge_client.py PORT BROWSER TAB_ID ANSWER
  ANSWER: "ok", "error:<code>", or "none" (read the request, answer nothing, then drop).

It connects without an Origin header, announces itself, reports one tab, prints every
text frame it receives on its own line ("FRAME <text>"), answers the first
`media.control` request as told, and ends when the server closes the connection (or
when it is signalled).
"""
import base64
import json
import os
import socket
import struct
import sys


def send_frame(sock, text, opcode=0x1):
    data = text.encode()
    head = bytes([0x80 | opcode])
    n = len(data)
    if n < 126:
        head += bytes([0x80 | n])
    elif n < 65536:
        head += bytes([0x80 | 126]) + struct.pack("!H", n)
    else:
        head += bytes([0x80 | 127]) + struct.pack("!Q", n)
    mask = os.urandom(4)
    sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))


def read_exact(sock, n):
    buf = b""
    while len(buf) < n:
        chunk = sock.recv(n - len(buf))
        if not chunk:
            raise EOFError
        buf += chunk
    return buf


def read_frame(sock):
    b0, b1 = read_exact(sock, 2)
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack("!H", read_exact(sock, 2))[0]
    elif n == 127:
        n = struct.unpack("!Q", read_exact(sock, 8))[0]
    if b1 & 0x80:
        raise ValueError("the server masked a frame")
    return b0 & 0x0F, read_exact(sock, n)


def main():
    port, browser, tab_id, answer = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
    sock = socket.create_connection(("127.0.0.1", port))
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall(
        (
            f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
            f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n"
        ).encode()
    )
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = sock.recv(1)
        if not chunk:
            print("HANDSHAKE closed", flush=True)
            return 1
        head += chunk
    print("HANDSHAKE " + head.split(b"\r\n")[0].decode(), flush=True)

    send_frame(sock, json.dumps({"v": 1, "type": "presence.status", "payload": {
        "sidecar": "online", "timestamp": 1, "connectionId": "py", "browser": browser}}))
    tab = {"tabId": tab_id, "url": "https://m.example/w", "title": "Song", "playing": True,
           "positionMs": 1000, "durationMs": 200000, "updatedAt": 1, "canSeek": True,
           "canNext": True, "canPrev": True}
    send_frame(sock, json.dumps({"v": 1, "type": "media.tabs",
                                 "payload": {"browser": browser, "tabs": [tab]}}))
    print("REPORTED", flush=True)
    answered = False
    while True:
        try:
            opcode, payload = read_frame(sock)
        except EOFError:
            print("CLOSED", flush=True)
            return 0
        if opcode == 0x8:
            print("CLOSED", flush=True)
            return 0
        if opcode != 0x1:
            continue
        text = payload.decode()
        print("FRAME " + text, flush=True)
        frame = json.loads(text)
        if frame.get("type") != "media.control" or answered:
            continue
        answered = True
        if answer == "none":
            sock.close()
            print("DROPPED", flush=True)
            return 0
        if answer == "ok":
            send_frame(sock, json.dumps({"v": 1, "type": "ok", "id": frame["id"]}))
        else:
            code = answer.split(":", 1)[1]
            send_frame(sock, json.dumps({"v": 1, "type": "error", "id": frame["id"],
                                         "payload": {"error": code}}))


if __name__ == "__main__":
    sys.exit(main())
