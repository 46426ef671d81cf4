#!/usr/bin/env python3
"""The Linux-side network peers of the Windows tests.

The Windows build has no TLS server of its own (its test servers speak plain HTTP), so the
tests that need TLS, a proxy or the storage service ask this process for them, all on
127.0.0.1:

  GET  /ca                    the test CA's certificate (PEM), made at start
  POST /relay?to=PORT&cert=K  a TLS front on a new port for the plain server on PORT; answers
                              that port. K: "localhost" (a certificate for localhost from the
                              CA), "wrong-host" (from the CA, for another name), "self-signed"
                              (for localhost, from no CA), "unreachable-crl" (from the CA, for
                              localhost, naming a revocation list nobody serves)
  GET  /proxy                 the port of a tinyproxy;  GET /proxy-log  what it logged
  GET  /storage               the base URL of the block storage service below
  POST /storage/hold?after=N  holds the put-chunk request after the first N (once, at most a
                              minute, then 503);  GET /storage/held  "1" once it is held
  GET  /storage/object?key=K  an assembled object;  GET /storage/requests  one line per request

The storage service takes the block protocol of the library's resumable upload (POST
/mkblk/SIZE, /bput/CTX/OFFSET, /mkfile/SIZE/key/KEY) with the token given below.

  network_peers.py WORKDIR    writes WORKDIR/peers.url once every peer listens, then serves
                              until it is terminated
"""

import base64
import http.server
import json
import os
import secrets
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
import zlib

TOKEN = "test-token:c2VjcmV0"
HOLD_LIMIT_SECONDS = 60


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def make_certificates(work):
    """Throw-away keys and certificates, made at every start. Returns the CA's PEM path and a
    map from certificate kind to (certificate, key) paths."""
    def path(name):
        return os.path.join(work, name)

    def write(name, text):
        with open(path(name), "w", encoding="ascii") as out:
            out.write(text)

    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-subj", "/CN=Quarn Windows test CA", "-keyout", path("ca.key"),
            "-out", path("ca.pem"),
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    crl_url = "http://127.0.0.1:%d/ca.crl" % closed.getsockname()[1]
    closed.close()
    leaf = ("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
            "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:%s\n")
    kinds = {
        "localhost": ("localhost", leaf % "localhost"),
        "wrong-host": ("wrong.invalid", leaf % "wrong.invalid"),
        "unreachable-crl": ("localhost",
                            leaf % "localhost" + "crlDistributionPoints=URI:%s\n" % crl_url),
    }
    certificates = {}
    for kind, (name, extensions) in kinds.items():
        write(kind + ".ext", extensions)
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name,
                "-keyout", path(kind + ".key"), "-out", path(kind + ".csr"))
        openssl("x509", "-req", "-in", path(kind + ".csr"), "-CA", path("ca.pem"),
                "-CAkey", path("ca.key"), "-CAcreateserial", "-days", "2",
                "-extfile", path(kind + ".ext"), "-out", path(kind + ".pem"))
        certificates[kind] = (path(kind + ".pem"), path(kind + ".key"))
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
            "-keyout", path("self-signed.key"), "-out", path("self-signed.pem"))
    certificates["self-signed"] = (path("self-signed.pem"), path("self-signed.key"))
    return path("ca.pem"), certificates


def pump(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    for sock in (sink, source):
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class TlsRelay:
    """Ends TLS on its own port and passes the bytes on to a plain server on 127.0.0.1."""

    def __init__(self, upstream_port, certificate):
        self.upstream_port = upstream_port
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(*certificate)
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.accept_loop, daemon=True).start()

    def accept_loop(self):
        while True:
            client, _ = self.listener.accept()
            threading.Thread(target=self.serve, args=(client,), daemon=True).start()

    def serve(self, client):
        try:
            client.settimeout(30)
            secure = self.context.wrap_socket(client, server_side=True)
            secure.settimeout(None)
            upstream = socket.create_connection(("127.0.0.1", self.upstream_port), timeout=30)
            upstream.settimeout(None)
        except (OSError, ssl.SSLError):
            client.close()  # a client that refused the certificate ends here
            return
        threading.Thread(target=pump, args=(secure, upstream), daemon=True).start()
        pump(upstream, secure)


class Storage:
    """The block protocol: a ctx is a snapshot of its block, so a put with an older ctx goes
    on from that ctx's offset; make-file takes the newest ctx of each complete block."""

    def __init__(self):
        self.lock = threading.Condition()
        self.blocks = {}  # ctx -> (block id, size, data so far)
        self.newest = {}  # block id -> its newest ctx
        self.objects = {}
        self.requests = []
        self.puts = 0
        self.hold_after = None
        self.held = False
        self.next_block = 0

    def answer_chunk(self, block, size, data, chunk, port):
        ctx = secrets.token_hex(16)
        self.blocks[ctx] = (block, size, data)
        self.newest[block] = ctx
        return 200, {"ctx": ctx, "checksum": "x", "crc32": zlib.crc32(chunk),
                     "offset": len(data), "host": "http://127.0.0.1:%d" % port}

    def handle(self, path, body, port):
        parts = path.strip("/").split("/")
        with self.lock:
            if parts[0] == "mkblk" and len(parts) == 2 and parts[1].isdigit():
                self.next_block += 1
                return self.answer_chunk(self.next_block, int(parts[1]), body, body, port)
            if parts[0] == "bput" and len(parts) == 3 and parts[2].isdigit():
                self.puts += 1
                if self.hold_after is not None and self.puts == self.hold_after + 1:
                    self.held = True
                    self.lock.notify_all()
                    self.lock.wait_for(lambda: self.hold_after is None, HOLD_LIMIT_SECONDS)
                    return 503, {"error": "held"}
                known = self.blocks.get(parts[1])
                if not known or len(known[2]) != int(parts[2]):
                    return 400, {"error": "invalid ctx or offset"}
                block, size, data = known
                if len(data) + len(body) > size:
                    return 400, {"error": "chunk beyond block"}
                return self.answer_chunk(block, size, data + body, body, port)
            if parts[0] == "mkfile" and len(parts) == 4 and parts[2] == "key":
                pieces = []
                for ctx in body.decode("ascii", "replace").split(","):
                    known = self.blocks.get(ctx)
                    if not known or self.newest.get(known[0]) != ctx or len(known[2]) != known[1]:
                        return 400, {"error": "invalid or incomplete block"}
                    pieces.append(known[2])
                whole = b"".join(pieces)
                if len(whole) != int(parts[1]):
                    return 400, {"error": "size mismatch"}
                key = base64.urlsafe_b64decode(parts[3]).decode("utf-8", "replace")
                self.objects[key] = whole
                return 200, {"hash": "peer", "key": parts[3]}
        return 404, {"error": "unknown request"}


class Peers:
    def __init__(self, work):
        self.work = work
        self.ca_file, self.certificates = make_certificates(work)
        self.relays = []
        self.storage = Storage()
        self.storage_server = serve(self.storage_handler())
        self.proxy_port, self.proxy_log = self.start_proxy()

    def start_proxy(self):
        for _ in range(3):
            probe = socket.socket()
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
            probe.close()
            config = os.path.join(self.work, "tinyproxy.conf")
            log = os.path.join(self.work, "tinyproxy.log")
            with open(config, "w", encoding="ascii") as out:
                out.write("Port %d\nListen 127.0.0.1\nTimeout 60\nMaxClients 64\n"
                          "LogLevel Info\nAllow 127.0.0.1\n" % port)
            self.proxy = subprocess.Popen(
                ["tinyproxy", "-d", "-c", config], stdin=subprocess.DEVNULL,
                stdout=open(log, "ab"), stderr=subprocess.STDOUT)
            for _ in range(200):
                if self.proxy.poll() is not None:
                    break
                try:
                    socket.create_connection(("127.0.0.1", port), timeout=1).close()
                    return port, log
                except OSError:
                    time.sleep(0.05)
            self.proxy.kill()
        raise SystemExit("tinyproxy did not start; see " + log)

    def storage_handler(peers):
        class Handler(QuietHandler):
            def do_POST(self):
                body = self.read_body()
                if self.headers.get("Authorization") != "UpToken " + TOKEN:
                    status, answer = 401, {"error": "bad token"}
                else:
                    status, answer = peers.storage.handle(self.path, body,
                                                          self.server.server_address[1])
                with peers.storage.lock:
                    peers.storage.requests.append("%s %d %d" % (self.path, len(body), status))
                self.reply(status, json.dumps(answer, separators=(",", ":")).encode(),
                           "application/json")
        return Handler

    def control_handler(peers):
        class Handler(QuietHandler):
            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                query = dict(urllib.parse.parse_qsl(url.query))
                storage = peers.storage
                if url.path == "/ca":
                    with open(peers.ca_file, "rb") as ca:
                        return self.reply(200, ca.read())
                if url.path == "/proxy":
                    return self.reply(200, str(peers.proxy_port).encode())
                if url.path == "/proxy-log":
                    with open(peers.proxy_log, "rb") as log:
                        return self.reply(200, log.read())
                if url.path == "/storage":
                    port = peers.storage_server.server_address[1]
                    return self.reply(200, ("http://127.0.0.1:%d/" % port).encode())
                if url.path == "/storage/held":
                    with storage.lock:
                        return self.reply(200, b"1" if storage.held else b"0")
                if url.path == "/storage/requests":
                    with storage.lock:
                        return self.reply(200, "".join(r + "\n" for r in storage.requests)
                                          .encode())
                if url.path == "/storage/object":
                    with storage.lock:
                        data = storage.objects.get(query.get("key", ""))
                    return self.reply(200, data) if data is not None else self.reply(404, b"")
                return self.reply(404, b"")

            def do_POST(self):
                self.read_body()
                url = urllib.parse.urlsplit(self.path)
                query = dict(urllib.parse.parse_qsl(url.query))
                storage = peers.storage
                if url.path == "/relay" and query.get("cert") in peers.certificates:
                    relay = TlsRelay(int(query.get("to", "0")),
                                     peers.certificates[query["cert"]])
                    peers.relays.append(relay)
                    return self.reply(200, str(relay.port).encode())
                if url.path == "/storage/hold":
                    with storage.lock:
                        storage.hold_after = int(query.get("after", "0"))
                        storage.puts = 0
                        storage.held = False
                    return self.reply(200, b"")
                if url.path == "/storage/release":
                    with storage.lock:
                        storage.hold_after = None
                        storage.lock.notify_all()
                    return self.reply(200, b"")
                return self.reply(404, b"")
        return Handler


class QuietHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_body(self):
        return self.rfile.read(int(self.headers.get("Content-Length", "0")))

    def reply(self, status, body, content_type="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def serve(handler):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: network_peers.py WORKDIR")
    work = sys.argv[1]
    peers = Peers(work)
    control = serve(peers.control_handler())
    url_file = os.path.join(work, "peers.url")
    with open(url_file + ".tmp", "w", encoding="ascii") as out:
        out.write("http://127.0.0.1:%d\n" % control.server_address[1])
    os.replace(url_file + ".tmp", url_file)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        while peers.proxy.poll() is None:
            time.sleep(1)
    finally:
        peers.proxy.kill()
    raise SystemExit("tinyproxy ended")


if __name__ == "__main__":
    main()
