#!/usr/bin/python3
"""Canned-reply HTTP server for the tests.

Listens on 127.0.0.1 (port 0: the system picks a free one) and prints {"port": N} as its first
line on stdout. Afterwards it reads one JSON command per line on stdin and answers each with one
JSON line on stdout:

  {"cmd": "reply", "path": "/x", "query": "a=1" | null, "status": 200, "body": "<base64>",
   "headers": {"Name": "value"}, "delay_ms": 0, "pause_after": -1, "pause_ms": 0, "truncate_after": -1}
      registers a reply for GET/POST/... of the path; with a query, only for requests whose
      decoded query items equal it; later registrations win.
  {"cmd": "requests"}   -> {"requests": [...]} every request received so far
  {"cmd": "clear"}      forgets the recorded requests
  {"cmd": "quit"}       stops the server

With the arguments --tls CERT KEY it speaks HTTPS with that certificate instead.

It also stops when stdin closes, so it never outlives the test program. Requests in absolute form
("GET http://host/path HTTP/1.1") are accepted too, which lets the server stand in for a proxy.
"""

import base64
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
replies = []     # list of (path, query_items or None, spec), newest last
recorded = []


def query_items(query):
    return urllib.parse.parse_qsl(query, keep_blank_values=True, encoding="utf-8", errors="replace")


def find_reply(path, query):
    items = query_items(query)
    with lock:
        for reg_path, reg_items, spec in reversed(replies):
            if reg_path == path and reg_items is not None and reg_items == items:
                return spec
        for reg_path, reg_items, spec in reversed(replies):
            if reg_path == path and reg_items is None:
                return spec
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def handle_any(self):
        target = self.path
        split = urllib.parse.urlsplit(target)
        path = split.path or "/"
        query = split.query
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        with lock:
            recorded.append({
                "method": self.command,
                "target": target,
                "path": path,
                "query": query,
                "items": [[k, v] for k, v in query_items(query)],
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body": base64.b64encode(body).decode("ascii"),
            })
        spec = find_reply(path, query)
        if spec is None:
            spec = {"status": 404, "body": base64.b64encode(b"no canned reply").decode("ascii")}
        if spec.get("delay_ms", 0) > 0:
            time.sleep(spec["delay_ms"] / 1000.0)
        payload = base64.b64decode(spec.get("body", ""))
        truncate = spec.get("truncate_after", -1)
        pause_after = spec.get("pause_after", -1)
        try:
            self.send_response(spec.get("status", 200))
            for name, value in spec.get("headers", {}).items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(payload)))
            if truncate >= 0 or pause_after >= 0:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            if self.command == "HEAD":
                return
            if truncate >= 0:
                self.wfile.write(payload[:truncate])
                self.wfile.flush()
                return
            if pause_after >= 0:
                self.wfile.write(payload[:pause_after])
                self.wfile.flush()
                time.sleep(spec.get("pause_ms", 0) / 1000.0)
                self.wfile.write(payload[pause_after:])
            else:
                self.wfile.write(payload)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    do_GET = handle_any
    do_POST = handle_any
    do_PUT = handle_any
    do_DELETE = handle_any
    do_HEAD = handle_any


def answer(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if len(sys.argv) == 4 and sys.argv[1] == "--tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    answer({"port": server.server_address[1]})
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            command = json.loads(line)
            cmd = command.get("cmd")
            if cmd == "reply":
                query = command.get("query")
                items = None if query is None else query_items(query)
                with lock:
                    replies.append((command["path"], items, command))
                answer({"ok": True})
            elif cmd == "requests":
                with lock:
                    answer({"requests": list(recorded)})
            elif cmd == "clear":
                with lock:
                    recorded.clear()
                answer({"ok": True})
            elif cmd == "quit":
                answer({"ok": True})
                break
            else:
                answer({"error": "unknown command"})
        except Exception as error:  # a bad command must not kill the server
            answer({"error": str(error)})
    os._exit(0)  # handler threads may sit in a delay; no need to wait for them


if __name__ == "__main__":
    main()
