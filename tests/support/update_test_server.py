#!/usr/bin/env python3
"""Local HTTP(S) server for the update tests.

Usage: update_test_server.py ROOT [CERT KEY]
Binds 127.0.0.1 on a free port, prints "PORT <n>" and serves:
  /files/<name>      the file ROOT/<name> (404 when missing), declared as Latin-1 text
  /status/<code>     an empty answer with that status
  /ua                a manifest whose "download_url" is the request's User-Agent header
  /stall             accepts the request, appends a line to ROOT/stall.log, never answers;
                     with ?drop=MS it closes the connection unanswered after MS milliseconds
  /redirect?to=URL   302 to URL
  /drip/<name>       ROOT/<name> in 1 KiB pieces, 50 ms apart
"""
import http.server
import os
import shutil
import ssl
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=None):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def read_root_file(self, name):
        path = os.path.join(self.server.root, os.path.basename(name))
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.split("/", 2)
        kind = parts[1] if len(parts) > 1 else ""
        rest = parts[2] if len(parts) > 2 else ""
        if kind == "files":
            path = os.path.join(self.server.root, os.path.basename(rest))
            if not os.path.isfile(path):
                self.answer(404, b"not found")
                return
            self.send_response(200)
            self.send_header("Content-Length", str(os.path.getsize(path)))
            self.send_header("Content-Type", "text/plain; charset=iso-8859-1")
            self.end_headers()
            with open(path, "rb") as f:
                shutil.copyfileobj(f, self.wfile, 1 << 16)
        elif kind == "status":
            self.answer(int(rest), b"")
        elif kind == "ua":
            ua = self.headers.get("User-Agent", "")
            body = ('{"version": "1.0.2", "download_url": "%s"}' % ua).encode()
            self.answer(200, body)
        elif kind == "stall":
            with open(os.path.join(self.server.root, "stall.log"), "a") as f:
                f.write(self.path + "\n")
            drop = urllib.parse.parse_qs(url.query).get("drop")
            if drop:
                time.sleep(int(drop[0]) / 1000.0)
                self.close_connection = True
                return
            time.sleep(60)
        elif kind == "redirect":
            to = urllib.parse.parse_qs(url.query)["to"][0]
            self.answer(302, b"", {"Location": to})
        elif kind == "drip":
            data = self.read_root_file(rest) or b""
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            for i in range(0, len(data), 1024):
                self.wfile.write(data[i:i + 1024])
                self.wfile.flush()
                time.sleep(0.05)
        else:
            self.answer(404, b"")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that hangs up early (size cap, cancel) is expected


def main():
    server = Server(("127.0.0.1", 0), Handler)
    server.root = sys.argv[1]
    if len(sys.argv) >= 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    # Ends when the test closes our standard input or kills us.
    sys.stdin.read()


if __name__ == "__main__":
    main()
