#!/usr/bin/python3
"""A throwaway RFC 3161 time-stamp authority for the tests: `openssl ts -reply`
behind an HTTP responder on 127.0.0.1 only.

  tsa_server.py DIR MODE REQUESTS WATCHED_PID

DIR holds tsa.cnf, tsa.crt, tsa.key and ca.crt (tests/support/tsa_files.sh
makes them); the chosen port is written to DIR/port once it listens. MODE:
"good" answers each request with a time-stamp reply, "garbage" with bytes that
are none, "silent" closes each connection without a word. The responder stops
after REQUESTS requests, when WATCHED_PID (the test) is gone, or after five
minutes, whichever comes first: a test that dies leaves nothing running.
"""
import http.server
import os
import subprocess
import sys
import tempfile
import time

directory, mode, requests, watched = os.path.abspath(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
LIFETIME = 300
served = 0


def reply(query):
    with tempfile.TemporaryDirectory(dir=directory) as scratch:
        request = os.path.join(scratch, "request.tsq")
        response = os.path.join(scratch, "reply.tsr")
        with open(request, "wb") as out:
            out.write(query)
        subprocess.run(["openssl", "ts", "-reply", "-config", os.path.join(directory, "tsa.cnf"),
                        "-queryfile", request, "-out", response],
                       check=True, cwd=directory, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(response, "rb") as answer:
            return answer.read()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        global served
        served += 1
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if mode == "silent":
            self.close_connection = True
            return
        body = reply(query) if mode == "good" else b"this is no time-stamp reply\n" * 8
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
server.timeout = 0.2
with open(os.path.join(directory, "port.tmp"), "w") as port:
    port.write(str(server.server_address[1]))
os.rename(os.path.join(directory, "port.tmp"), os.path.join(directory, "port"))
deadline = time.monotonic() + LIFETIME
while served < requests and alive(watched) and time.monotonic() < deadline:
    server.handle_request()  # returns after server.timeout when nobody calls
server.server_close()
