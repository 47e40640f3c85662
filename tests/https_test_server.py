#!/usr/bin/env python3
"""A local HTTPS server for the tests: python3 https_test_server.py DIR

Makes a throw-away certificate for 127.0.0.1 in DIR (cert.pem, key.pem), listens on a free port of
127.0.0.1 and prints "PORT <n>". Answers come from DIR/routes.json, read anew for every request:

    {"/path": {"status": 200, "body": "text" | "body_file": "file", "headers": {"Name": "value"},
               "mode": "normal" | "silent" | "stall_body" | "cut" | "no_length" | "flood",
               "length": n, "flood_bytes": n}}

"silent" sends nothing at all; "stall_body" sends the head and part of the body, then nothing;
"cut" announces 100 bytes more than the body and closes the connection after the body;
"no_length" sends no Content-Length and closes the connection after the body.
"flood" announces "length" bytes (no Content-Length without it) and sends "flood_bytes" zero bytes,
or until the client hangs up.
Every request is appended to DIR/requests.jsonl as {"path": ..., "headers": {...}}. The server ends
when its standard input closes, so it never outlives the test that started it.
"""
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time

DIR = sys.argv[1]
CERT = os.path.join(DIR, "cert.pem")
KEY = os.path.join(DIR, "key.pem")
LOCK = threading.Lock()


def make_certificate():
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", KEY, "-out", CERT, "-days", "1", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with LOCK:
            with open(os.path.join(DIR, "requests.jsonl"), "a") as f:
                f.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")
        try:
            with open(os.path.join(DIR, "routes.json")) as f:
                routes = json.load(f)
        except FileNotFoundError:
            routes = {}
        route = routes.get(self.path.split("?", 1)[0])
        if route is None:
            route = {"status": 404, "body": "no route"}
        mode = route.get("mode", "normal")
        if mode == "silent":
            time.sleep(60)
            return
        if "body_file" in route:
            with open(os.path.join(DIR, route["body_file"]), "rb") as f:
                body = f.read()
        else:
            body = route.get("body", "").encode()
        self.send_response(route.get("status", 200))
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if mode == "stall_body":
            self.send_header("Content-Length", str(len(body) + 100))
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            time.sleep(60)
            return
        if mode == "no_length":
            self.end_headers()
            self.wfile.write(body)
            return
        if mode == "flood":
            if "length" in route:
                self.send_header("Content-Length", str(route["length"]))
            self.end_headers()
            left = route["flood_bytes"]
            block = bytes(1 << 16)
            try:
                while left > 0:
                    self.wfile.write(block[:min(left, len(block))])
                    left -= len(block)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
            return
        self.send_header("Content-Length", str(len(body) + (100 if mode == "cut" else 0)))
        self.end_headers()
        self.wfile.write(body)


def main():
    make_certificate()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT, KEY)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT", server.server_address[1], flush=True)
    sys.stdin.read()
    os._exit(0)


main()
