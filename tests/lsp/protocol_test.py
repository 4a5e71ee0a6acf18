#!/usr/bin/env python3
"""The language server driven over its pipes as an editor drives it: every request it answers,
broken frames and messages, unknown documents, positions out of range, a burst of changes, the
included files read from the editor, shutdown and exit.

Usage: protocol_test.py QUILLFORGE"""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lsp_client import Client, ServerGone, position, text_at, uri_of  # noqa: E402

PROGRAM = None

MAIN = (
    'include "helpers.j"\r\n'
    "define GREETING = \"hi\"\r\n"
    "integer score = 0\r\n"
    "nothing Go() {\r\n"
    "    score = TWICE(LIMIT)\r\n"
    "}\r\n"
)
HELPERS = (
    "define LIMIT = 10\r\n"
    "define TWICE(x) = x * 2\r\n"
    "function Helper takes nothing returns integer\r\n"
    "    return LIMIT\r\n"
    "endfunction\r\n"
)


class ProtocolTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qf-lsp-")
        os.makedirs(os.path.join(self.root, "lib"))
        self.write("lib/helpers.j", HELPERS)
        self.write("main.j", MAIN)
        self.client = Client(PROGRAM, cwd=self.root)

    def tearDown(self):
        self.client.close()
        shutil.rmtree(self.root)

    def write(self, name, text):
        with open(os.path.join(self.root, name), "w", newline="") as out:
            out.write(text)

    def path(self, name):
        return os.path.join(self.root, name)

    def start(self, options=None):
        reply = self.client.initialize(self.root, options)
        self.assertIn("capabilities", reply["result"])
        return reply["result"]["capabilities"]

    def test_capabilities_name_what_the_server_answers(self):
        capabilities = self.start()
        self.assertEqual(capabilities["textDocumentSync"]["change"], 2)
        for provider in ("definitionProvider", "hoverProvider", "documentSymbolProvider",
                         "completionProvider"):
            self.assertIn(provider, capabilities)

    def test_requests_before_initialize_are_refused(self):
        reply = self.client.request("textDocument/hover", text_at("file:///x.j", 0, 0))
        self.assertEqual(reply["error"]["code"], -32002)
        self.start()
        self.assertEqual(self.client.request("initialize", {})["error"]["code"], -32600)

    def test_every_request_on_an_open_document(self):
        self.start()
        uri = self.client.open(self.path("main.j"))
        self.assertEqual(self.client.diagnostics(uri), [])
        # Definition of a define from an included file, of a global, of the include's file.
        reply = self.client.request("textDocument/definition", text_at(uri, 4, 19))["result"]
        self.assertEqual(reply["uri"], uri_of(self.path("lib/helpers.j")))
        self.assertEqual(reply["range"]["start"], position(0, 7))
        reply = self.client.request("textDocument/definition", text_at(uri, 4, 5))["result"]
        self.assertEqual((reply["uri"], reply["range"]["start"]), (uri, position(2, 8)))
        reply = self.client.request("textDocument/definition", text_at(uri, 0, 12))["result"]
        self.assertEqual(reply["uri"], uri_of(self.path("lib/helpers.j")))
        # Hover: a define's value and what its use expands to; a function's header.
        hover = self.client.request("textDocument/hover", text_at(uri, 4, 14))["result"]
        self.assertIn("define TWICE(x) = x * 2", hover["contents"]["value"])
        self.assertIn("10*2", hover["contents"]["value"])
        hover = self.client.request("textDocument/hover", text_at(uri, 3, 9))["result"]
        self.assertIn("nothing Go() {", hover["contents"]["value"])
        # Symbols of the document; completion with the included file's names.
        symbols = self.client.request("textDocument/documentSymbol",
                                      {"textDocument": {"uri": uri}})["result"]
        self.assertEqual([s["name"] for s in symbols], ["GREETING", "score", "Go"])
        items = self.client.request("textDocument/completion", text_at(uri, 4, 4))["result"]
        labels = {item["label"] for item in items["items"]}
        self.assertEqual(labels, {"GREETING", "score", "Go", "LIMIT", "TWICE", "Helper"})

    def test_unknown_documents_and_positions_out_of_range_get_empty_answers(self):
        self.start()
        uri = self.client.open(self.path("main.j"))
        unknown = uri_of(self.path("nowhere.j"))
        for method in ("textDocument/definition", "textDocument/hover"):
            for where in (text_at(unknown, 0, 0), text_at(uri, 99, 0), text_at(uri, 0, 999),
                          text_at(uri, 1, 0) | {"position": {"line": -1, "character": 0}}):
                reply = self.client.request(method, where)
                self.assertIsNone(reply.get("result"), (method, where, reply))
        for method, empty in (("textDocument/documentSymbol", []),
                              ("textDocument/completion", [])):
            reply = self.client.request(method, text_at(unknown, 0, 0))
            self.assertEqual(reply["result"], empty)
        self.client.notify("textDocument/didChange", {
            "textDocument": {"uri": unknown, "version": 2}, "contentChanges": [{"text": "x"}]})
        self.client.notify("textDocument/didClose", {"textDocument": {"uri": unknown}})
        self.assertEqual(self.client.request("shutdown")["result"], None)

    def test_malformed_messages_get_errors_and_the_server_goes_on(self):
        self.start()
        cases = [
            (b"{not json", -32700),
            (b"[1, 2]", -32600),
            (b'{"jsonrpc": "2.0", "id": 5}', -32600),
            (b'{"jsonrpc": "2.0", "id": {"a": 1}, "method": "x"}', -32600),
            (b'{"jsonrpc": "2.0", "id": 6, "method": 7}', -32600),
            (b'{"jsonrpc": "2.0", "id": 7, "method": "no/such"}', -32601),
            (b'{"jsonrpc": "2.0", "id": 8, "method": "textDocument/hover", "params": {"a": 1}}',
             -32602),
            (b'{"jsonrpc": "2.0", "id": 9, "method": "textDocument/hover",'
             b' "params": {"textDocument": {"uri": 3}, "position": {}}}', -32602),
        ]
        for body, code in cases:
            self.client.send_raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)
            message = self.client.read_message()
            while "method" in message:
                message = self.client.read_message()
            self.assertEqual(message["error"]["code"], code, body)
        # Broken frames are logged and passed over; the next message is answered.
        for frame in (b"Content-Type: x\r\n\r\n", b"Content-Length: abc\r\n\r\n",
                      b"Content-Length: 999999999999\r\n\r\n", b"x" * 9000):
            self.client.send_raw(frame)
            if frame.startswith(b"Content-Length: 9"):
                break  # the server now passes over that many bytes; nothing may follow it
            log = self.client.notification("window/logMessage")
            self.assertEqual(log["type"], 1)
        self.client.process.stdin.close()
        self.assertEqual(self.client.wait_exit(), 1)

    def test_notifications_with_bad_params_are_logged(self):
        self.start()
        self.client.notify("textDocument/didOpen", {"textDocument": {"uri": 5}})
        self.assertIn("invalid params", self.client.notification("window/logMessage")["message"])
        self.client.notify("textDocument/didChange", {"textDocument": {"uri": "file:///x"}})
        self.client.notify("$/cancelRequest", {"id": 1})
        self.assertEqual(self.client.request("shutdown")["result"], None)

    def test_incremental_changes_and_a_burst_answered_for_its_last_state(self):
        self.start()
        uri = self.client.open(self.path("main.j"))
        self.assertEqual(self.client.diagnostics(uri), [])
        # Line 5 "}" becomes "} }": an unopened block close. Then 200 edits in one write.
        frames = b""
        import json
        for version in range(2, 202):
            text = " }" if version % 2 == 0 else ""
            start = 1 if version > 2 else 1
            end = 1 if version == 2 else 3
            change = {"range": {"start": position(5, start), "end": position(5, end)},
                      "text": text}
            body = json.dumps({"jsonrpc": "2.0", "method": "textDocument/didChange", "params": {
                "textDocument": {"uri": uri, "version": version},
                "contentChanges": [change]}}).encode()
            frames += b"Content-Length: %d\r\n\r\n" % len(body) + body
        self.client.send_raw(frames)
        self.client.request("textDocument/documentSymbol", {"textDocument": {"uri": uri}})
        self.client.drain(1.0)
        published = [n["params"] for n in self.client.notifications
                     if n.get("method") == "textDocument/publishDiagnostics"]
        self.assertLess(len(published), 20, "each change of the burst was parsed")
        self.assertEqual(published[-1]["version"], 201)
        self.assertEqual(published[-1]["diagnostics"], [])
        self.client.notify("textDocument/didChange", {
            "textDocument": {"uri": uri, "version": 202},
            "contentChanges": [{"range": {"start": position(5, 1), "end": position(5, 1)},
                                "text": " }"}]})
        diagnostics = self.client.diagnostics(uri, version=202)
        self.assertEqual(len(diagnostics), 1)
        self.assertEqual(diagnostics[0]["range"]["start"]["line"], 5)

    def test_included_files_are_read_from_the_editor_first(self):
        self.start()
        uri = self.client.open(self.path("main.j"))
        self.assertEqual(self.client.diagnostics(uri), [])
        helpers = self.client.open(self.path("lib/helpers.j"),
                                   HELPERS.replace("endfunction", "}"))
        own = self.client.diagnostics(helpers)
        self.assertEqual(len(own), 1)
        main = self.client.diagnostics(uri)
        self.assertEqual(len(main), 1)
        self.assertEqual(main[0]["range"]["start"], position(0, 9))
        # The place the native tool names for the same text: after the brace.
        self.assertIn("lib/helpers.j:5:2", main[0]["message"])
        self.assertEqual(main[0]["relatedInformation"][0]["location"]["uri"], helpers)
        # Closing the included file: the disk's text is read again and the error is gone.
        self.client.notify("textDocument/didClose", {"textDocument": {"uri": helpers}})
        self.assertEqual(self.client.last_diagnostics(helpers), [])
        self.assertEqual(self.client.last_diagnostics(uri), [])

    def test_settings_from_options_and_the_settings_file(self):
        os.makedirs(self.path("other"))
        self.write("other/helpers.j", "define LIMIT = 77\r\ndefine TWICE(x) = x\r\n")
        self.write(".quillforge.json", '{"lib": "other", "war3ver": "23"}')
        self.start({"lib": "lib", "debug": True, "war3ver": 5})
        self.assertIn("war3ver", self.client.notification("window/logMessage")["message"])
        uri = self.client.open(self.path("main.j"), MAIN + "integer v = WAR3VER\r\n")
        hover = self.client.request("textDocument/hover", text_at(uri, 4, 19))["result"]
        self.assertIn("77", hover["contents"]["value"])
        hover = self.client.request("textDocument/hover", text_at(uri, 6, 14))
        self.assertIsNone(hover["result"])  # predefined: no declaration in the files

    def test_a_checker_that_cannot_run_is_logged_once(self):
        self.start({"pjass": self.path("no-such-pjass"), "sdk": self.path("no-sdk")})
        uri = self.client.open(self.path("main.j"))
        self.assertEqual(self.client.diagnostics(uri), [])
        log = self.client.notification("window/logMessage")
        self.assertIn("Error:", log["message"])
        self.client.notify("textDocument/didSave", {"textDocument": {"uri": uri}})
        self.assertEqual(self.client.diagnostics(uri), [])
        self.client.drain()
        self.assertFalse([n for n in self.client.notifications
                          if n.get("method") == "window/logMessage"], "logged at every change")

    def test_shutdown_then_exit_ends_with_zero(self):
        self.start()
        self.assertIsNone(self.client.request("shutdown")["result"])
        self.assertEqual(self.client.request("textDocument/hover",
                                             text_at("file:///x", 0, 0))["error"]["code"], -32600)
        self.client.notify("exit")
        self.assertEqual(self.client.wait_exit(), 0)

    def test_exit_without_shutdown_ends_with_one(self):
        self.start()
        self.client.notify("exit")
        self.assertEqual(self.client.wait_exit(), 1)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
