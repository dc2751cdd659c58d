"""Stand-ins for the assistant services on their real host names, served over HTTPS
on loopback inside the bench's network namespace, and the control-center listener.

Pages are files under tests/fixtures/sites/<host>/. A request is answered by the first
route in ROUTES whose host and path match; anything else is served as a static file
(<path>.html, or <path>/index.html) from the host's folder. Every request is recorded.
To add a page: drop an HTML file in the host's folder, and add a route only when the
answer depends on the request (cookies, query, method).
"""
import http.server
import json
import os
import re
import socket
import ssl
import threading
import time
import urllib.parse
import uuid

FIXTURES = os.environ.get("VIRI_FIXTURES", os.path.join(os.path.dirname(__file__), "..", "..", "fixtures", "sites"))
DOT_AUTH_COOKIE = "__Secure-next-auth.session-token"
DEFAULT_AGENT_PATH = "/ravo/3f6c2a1e-8b4d-4e5f-9a7c-1d2e3f4a5b6c~9e1f4c7a2b8d0e3f5a6c1b9d7e2f4a08"


class Request:
    def __init__(self, handler, body):
        url = urllib.parse.urlsplit(handler.path)
        self.method = handler.command
        self.host = (handler.headers.get("Host") or "").split(":")[0].lower()
        self.path = url.path
        self.query = urllib.parse.parse_qs(url.query)
        self.headers = {k.lower(): v for k, v in handler.headers.items()}
        self.cookies = {}
        for part in (self.headers.get("cookie") or "").split(";"):
            if "=" in part:
                k, v = part.strip().split("=", 1)
                self.cookies[k] = v
        self.body = body
        self.time = time.monotonic()

    def form(self):
        return {k: v[0] for k, v in urllib.parse.parse_qs(self.body.decode("utf-8", "replace")).items()}


class Response:
    def __init__(self, status=200, body=b"", content_type="text/html; charset=utf-8", headers=None):
        self.status = status
        self.body = body if isinstance(body, bytes) else body.encode("utf-8")
        self.content_type = content_type
        self.headers = list(headers or [])


def page(host, name):
    with open(os.path.join(FIXTURES, host, name), "rb") as f:
        return f.read()


def static(req):
    host = req.host[4:] if req.host.startswith("www.") else req.host
    folder = os.path.realpath(os.path.join(FIXTURES, host))
    rel = req.path.strip("/") or "index"
    for candidate in (rel + ".html", os.path.join(rel, "index.html"), rel):
        path = os.path.realpath(os.path.join(folder, candidate))
        if path.startswith(folder + os.sep) and os.path.isfile(path):
            with open(path, "rb") as f:
                kind = "text/html; charset=utf-8" if path.endswith(".html") else "application/octet-stream"
                return Response(200, f.read(), kind)
    return Response(404, "not found")


# --- ChatGPT and its Dot agent -------------------------------------------------

def dot_logged_in(req):
    return DOT_AUTH_COOKIE in req.cookies


def chatgpt_home(req):
    return Response(200, page("chatgpt.com", "home.html" if dot_logged_in(req) else "logged-out.html"))


def chatgpt_agent(req):
    if dot_logged_in(req) and req.query.get("force") != ["login"]:
        return Response(200, page("chatgpt.com", "agent.html"))
    return Response(200, page("chatgpt.com", "logged-out.html"))


def chatgpt_login(req):
    if req.method == "GET":
        return Response(200, page("chatgpt.com", "login.html"))
    target = req.form().get("next") or DEFAULT_AGENT_PATH
    if not target.startswith("/"):
        target = DEFAULT_AGENT_PATH
    cookie = f"{DOT_AUTH_COOKIE}={uuid.uuid4().hex}; Path=/; Secure; HttpOnly; Max-Age=86400; SameSite=Lax"
    return Response(302, "", headers=[("Set-Cookie", cookie), ("Location", target)])


def grok_any(req):
    lower = req.path.lower()
    name = "companion.html" if lower.startswith("/virirodad") or lower.startswith("/agents") else "index.html"
    if lower.startswith("/embed"):
        name = "embed.html"
    return Response(200, page("grok.com", name), headers=[("Set-Cookie", "grok-visit=1; Path=/; Secure; Max-Age=86400")])


# --- The program's own release feed and downloads --------------------------------
# A test sets RELEASES["feed"] (the feed's answer), RELEASES["files"] (download
# name to bytes) and RELEASES["redirects"] (a name under /go/ to the address it
# redirects to).

RELEASE_HOST = "releases.virirodad.test"
RELEASES = {"feed": [], "files": {}, "redirects": {}}


def release_feed(req):
    return Response(200, json.dumps(RELEASES["feed"]), "application/json")


def release_file(req):
    body = RELEASES["files"].get(req.path[len("/r/"):])
    return Response(404, "not found") if body is None else Response(200, body, "application/octet-stream")


def release_redirect(req):
    location = RELEASES["redirects"].get(req.path[len("/go/"):])
    return Response(404, "not found") if location is None else Response(302, "", headers=[("Location", location)])


ROUTES = [
    (RELEASE_HOST, r"^/rest/v1/releases$", release_feed),
    (RELEASE_HOST, r"^/r/", release_file),
    (RELEASE_HOST, r"^/go/", release_redirect),
    ("chatgpt.com", r"^/$", chatgpt_home),
    ("chatgpt.com", r"^/ravo/", chatgpt_agent),
    ("chatgpt.com", r"^/auth/login$", chatgpt_login),
    ("grok.com", r"^/", grok_any),
]

# Cookies every answer of a host sets when the browser does not have them yet.
DEVICE_COOKIES = {"chatgpt.com": "oai-did", "manus.im": "manus-did", "claude.ai": "claude-did"}


class FixtureServer:
    """HTTPS on 127.0.0.1:443 and [::1]:443 for every service host."""

    def __init__(self, cert, key, port=443):
        self.requests = []
        self.lock = threading.Lock()
        self.servers = []
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def handle_any(self):
                length = int(self.headers.get("Content-Length") or 0)
                req = Request(self, self.rfile.read(length) if length else b"")
                with owner.lock:
                    owner.requests.append(req)
                route = next((fn for host, pattern, fn in ROUTES
                              if host == req.host and re.search(pattern, req.path)), static)
                try:
                    res = route(req)
                except Exception as error:  # A broken fixture must show, not hang the test.
                    res = Response(500, f"fixture error: {error!r}")
                cookie_name = DEVICE_COOKIES.get(req.host)
                if cookie_name and cookie_name not in req.cookies:
                    res.headers.append(("Set-Cookie", f"{cookie_name}={uuid.uuid4().hex}; Path=/; Secure; Max-Age=86400"))
                self.send_response(res.status)
                self.send_header("Content-Type", res.content_type)
                self.send_header("Content-Length", str(len(res.body)))
                self.send_header("Cache-Control", "no-store")
                for name, value in res.headers:
                    self.send_header(name, value)
                self.end_headers()
                self.wfile.write(res.body)

            do_GET = do_POST = do_HEAD = handle_any

        class V4(http.server.ThreadingHTTPServer):
            daemon_threads = True

        class V6(V4):
            address_family = socket.AF_INET6

        for cls, address in ((V4, "127.0.0.1"), (V6, "::1")):
            server = cls((address, port), Handler)
            server.socket = context.wrap_socket(server.socket, server_side=True)
            self.servers.append(server)
            threading.Thread(target=server.serve_forever, daemon=True).start()

    def find(self, host, path_prefix="/", method=None):
        with self.lock:
            return [r for r in self.requests if r.host == host and r.path.startswith(path_prefix)
                    and (method is None or r.method == method)]

    def close(self):
        for server in self.servers:
            server.shutdown()
            server.server_close()


class ControlCenter:
    """The local control center on 127.0.0.1:4201: records every POST it receives."""

    def __init__(self, port=4201):
        self.messages = []
        self.lock = threading.Lock()
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                try:
                    parsed = json.loads(body)
                except ValueError:
                    parsed = None
                with owner.lock:
                    owner.messages.append({"path": self.path, "body": parsed, "raw": body, "time": time.time(),
                                           "headers": {k.lower(): v for k, v in self.headers.items()}})
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def received(self, path):
        with self.lock:
            return [m for m in self.messages if m["path"] == path]

    def close(self):
        self.server.shutdown()
        self.server.server_close()
