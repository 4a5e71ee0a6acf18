"""A small client of the language server protocol for the tests: starts `quillforge lsp`, frames
messages, and reads the server's messages with a deadline, so a server that hangs fails the test
instead of stopping it."""
import json
import os
import select
import subprocess
import time


class ServerGone(Exception):
    pass


class Client:
    def __init__(self, program, cwd=None, env=None):
        self.process = subprocess.Popen([program, "lsp"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        cwd=cwd, env=env)
        self.buffer = b""
        self.next_id = 0
        self.notifications = []

    # Sending -----------------------------------------------------------------------------
    def send_raw(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def send(self, message):
        body = json.dumps(message).encode()
        self.send_raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def request(self, method, params=None, timeout=30):
        self.next_id += 1
        message = {"jsonrpc": "2.0", "id": self.next_id, "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)
        return self.response(self.next_id, timeout)

    def notify(self, method, params=None):
        message = {"jsonrpc": "2.0", "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)

    # Receiving ---------------------------------------------------------------------------
    def read_message(self, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            header_end = self.buffer.find(b"\r\n\r\n")
            if header_end >= 0:
                length = None
                for line in self.buffer[:header_end].split(b"\r\n"):
                    name, _, value = line.partition(b":")
                    if name.strip().lower() == b"content-length":
                        length = int(value)
                assert length is not None, "a frame without Content-Length: %r" % self.buffer[:200]
                if len(self.buffer) >= header_end + 4 + length:
                    body = self.buffer[header_end + 4:header_end + 4 + length]
                    self.buffer = self.buffer[header_end + 4 + length:]
                    return json.loads(body)
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no message from the server in %s s" % timeout)
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk:
                    raise ServerGone("the server closed its output")
                self.buffer += chunk

    def response(self, id, timeout=30):
        while True:
            message = self.read_message(timeout)
            if "method" not in message and message.get("id") == id:
                return message
            self.notifications.append(message)

    def notification(self, method, match=lambda params: True, timeout=30):
        """The first notification of `method` whose params match, kept or still to come."""
        for index, message in enumerate(self.notifications):
            if message.get("method") == method and match(message.get("params")):
                return self.notifications.pop(index)["params"]
        while True:
            message = self.read_message(timeout)
            if message.get("method") == method and match(message.get("params")):
                return message["params"]
            self.notifications.append(message)

    def diagnostics(self, uri, timeout=30, version=None):
        def matches(params):
            return params["uri"] == uri and (version is None or params.get("version") == version)
        return self.notification("textDocument/publishDiagnostics", matches, timeout)["diagnostics"]

    def last_diagnostics(self, uri, wait=0.5):
        """The diagnostics last published for `uri` once the server has gone quiet."""
        self.drain(wait)
        published = [n for n in self.notifications if n.get("method") ==
                     "textDocument/publishDiagnostics" and n["params"]["uri"] == uri]
        assert published, "no diagnostics for %s" % uri
        for message in published:
            self.notifications.remove(message)
        return published[-1]["params"]["diagnostics"]

    def drain(self, wait=0.2):
        """Every message that arrives within `wait` seconds of quiet."""
        while True:
            try:
                self.notifications.append(self.read_message(wait))
            except TimeoutError:
                return

    # Life cycle --------------------------------------------------------------------------
    def initialize(self, root, options=None):
        params = {"processId": os.getpid(), "rootUri": uri_of(root), "capabilities": {}}
        if options is not None:
            params["initializationOptions"] = options
        reply = self.request("initialize", params)
        self.notify("initialized", {})
        return reply

    def open(self, path, text=None, version=1):
        if text is None:
            with open(path, encoding="utf-8", newline="") as source:
                text = source.read()
        self.notify("textDocument/didOpen", {"textDocument": {
            "uri": uri_of(path), "languageId": "krell", "version": version, "text": text}})
        return uri_of(path)

    def wait_exit(self, timeout=30):
        try:
            return self.process.wait(timeout)
        finally:
            if not self.process.stdin.closed:
                try:
                    self.process.stdin.close()
                except BrokenPipeError:
                    pass
            self.process.stdout.close()
            self.process.stderr.close()

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.wait_exit()


def uri_of(path):
    from urllib.parse import quote
    return "file://" + quote(os.path.abspath(path))


def position(line, character):
    return {"line": line, "character": character}


def text_at(uri, line, character):
    return {"textDocument": {"uri": uri}, "position": position(line, character)}
