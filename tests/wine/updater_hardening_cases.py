"""End-to-end cases of what a hostile update site must not achieve, registered by
updater_cases.run_cases after its own cases and run with the same harness and helpers.

DLLs planted in the package folder: tests/wine/planted.cpp, copied there under the names of the
system DLLs the updater uses, marks every load with a file beside itself. Wine is told to
prefer a DLL it finds over its own for those names (WINEDLLOVERRIDES n,b), as Windows prefers
the program's folder for any DLL that is not a known system DLL. A run must load none of them
and still end as usual.

Downloads that a site could stretch or swell, through qfupdate_check: a trickle, a file above
the limit with and without Content-Length, a name that does not resolve, TLS with a certificate
wine does not trust and a redirect from https to http. Each must end well within its deadline:
a hang is the fault these cases look for, so every one of them bounds its time.

For TLS the cases make their own certificates with openssl. One is made trusted in the wine
prefix for the time of a case (a root of the registry's certificate store, removed again
afterwards), so that a redirect can be seen refused for being a redirect, and a download from a
trusted server shows that TLS works at all; the other is never trusted.
"""
import contextlib
import copy
import hashlib
import http.server
import os
import shutil
import ssl
import subprocess
import threading
import time

import updater_cases as uc

# The harness module (run_tests.py), handed in by run_cases.
rt = None

# The system DLLs the updater uses, each planted under its name. user32 and comctl32 are among
# them: wine's own user32 imports version.dll, so a program that loaded user32 at its start
# would load a planted version.dll with it.
PLANTED_NAMES = ["version", "winhttp", "wintrust", "crypt32", "user32", "comctl32"]
MARKER_SUFFIX = ".loaded"

CONNECTION_TIMEOUT = 0x800C000B  # DownloadResult::kConnectionTimeout
INDEX_LIMIT = 4096  # kIndexDownloadLimit


# ---------------------------------------------------------------------------------------------
# Planted DLLs


def planted_package(harness, name, site=None):
    """A package folder with SFmpq.dll and a planted copy under every name of PLANTED_NAMES."""
    planted = uc.read_bytes(harness.find_file("planted.dll", "tests"))
    return uc.make_package(harness, name, site=site, with_sfmpq=True,
                           files={stem + ".dll": planted for stem in PLANTED_NAMES})


def launch_preferring_planted(harness, package, switch=None):
    """Starts the package's updater as uc.launch does, with wine preferring a DLL found in the
    package folder over its own for every planted name. Only this run sees the setting: the UI
    driver's own runs keep wine's DLLs."""
    wine = copy.copy(harness.wine)
    wine.env = dict(harness.wine.env)
    overrides = ",".join(PLANTED_NAMES) + "=n,b"
    wine.env["WINEDLLOVERRIDES"] = wine.env.get("WINEDLLOVERRIDES", "") + ";" + overrides
    command_line = '"' + rt.windows_path(package) + '\\QFupdate.exe"'
    if switch:
        command_line += " " + switch
    return rt.Run(wine, harness.driver.uidriver, os.path.join(package, "QFupdate.exe"),
                  command_line, package)


def check_nothing_planted_loaded(package, failure):
    """No planted DLL was loaded. `failure`, what went wrong in the run itself, is named
    together with the loads, since a loaded DLL is usually why the run went wrong."""
    loaded = {}
    for entry in sorted(os.listdir(package)):
        if entry.endswith(MARKER_SUFFIX):
            loaded[entry[:-len(MARKER_SUFFIX)]] = uc.read_bytes(
                os.path.join(package, entry)).decode("utf-8", "replace").strip()
    rt.check(not loaded, f"planted DLLs were loaded: {loaded}" +
             (f"; and the run failed: {failure}" if failure else ""))
    if failure:
        raise failure


def planted_loud_run(harness, name):
    """A loud run whose index comes over HTTP: the up-to-date box over the progress window,
    exit code 0, and no planted DLL loaded."""
    site = uc.Site({"/update.new": (200, bytes(uc.INDEX_SIZE))})
    failure = None
    try:
        package = planted_package(harness, name, site.url)
        run = launch_preferring_planted(harness, package)
        try:
            uc.drive_loud_run(harness, name, run, (uc.text(12, "en"), "information", 0),
                              uc.text(3, "en"), uc.full_bar(uc.INDEX_SIZE))
        except rt.CaseFailed as failed:
            failure = failed
    finally:
        site.stop()
    check_nothing_planted_loaded(package, failure)
    rt.check("/update.new" in site.requests, "the run did not download the index")


def planted_options(harness, name):
    """The options dialog opens and is cancelled (exit code 2) with no planted DLL loaded."""
    package = planted_package(harness, name)
    failure = None
    run = launch_preferring_planted(harness, package, "/options")
    try:
        harness.driver.window(uc.DIALOG_CLASS, "-")
        harness.screenshot(name)
        harness.driver("click", uc.ID_CANCEL)
        uc.ended_with(run, 2, "after Cancel")
    except rt.CaseFailed as failed:
        failure = failed
    finally:
        run.kill()
    check_nothing_planted_loaded(package, failure)


# ---------------------------------------------------------------------------------------------
# Sites that misbehave


class QuietServer(http.server.ThreadingHTTPServer):
    """A threaded HTTP server, with TLS when given a context. The handshake happens in the
    request's own thread, so a client that stalls it holds up nobody else; a client that gives
    up on it (an untrusted certificate) is no error here."""

    daemon_threads = True

    def __init__(self, handler, context=None):
        self.context = context
        super().__init__(("127.0.0.1", 0), handler)

    def finish_request(self, request, client_address):
        if self.context:
            request = self.context.wrap_socket(request, server_side=True)
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass


class Answers:
    """A site of {path: function(handler)} on a free local port, http or (given a certificate
    and key) https. It logs the paths asked for in `requests`, and stops by itself after
    `lifetime` seconds, so that a case that fails halfway leaves nothing serving; `stopping`
    is set then, which every slow answer watches. Routes may be added while it serves."""

    def __init__(self, routes, certificate=None, lifetime=180):
        self.routes = dict(routes)
        self.requests = []
        self.stopping = threading.Event()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                site.requests.append(self.path)
                answer = site.routes.get(self.path)
                try:
                    if answer:
                        answer(self)
                    else:
                        send_body(self, b"not here", status=404)
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    pass  # the client gave up, as it should
                self.close_connection = True

            def log_message(self, *_):
                pass

        context = None
        if certificate:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*certificate)
        self.server = QuietServer(Handler, context)
        self.server.stopping = self.stopping
        scheme = "https" if certificate else "http"
        self.url = f"{scheme}://127.0.0.1:{self.server.server_address[1]}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.timer = threading.Timer(lifetime, self.stop)
        self.timer.daemon = True
        self.timer.start()

    def stop(self):
        if self.stopping.is_set():
            return
        self.stopping.set()
        self.timer.cancel()
        self.server.shutdown()
        self.server.server_close()


def send_body(handler, body, status=200):
    handler.send_response(status)
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    handler.wfile.write(body)


def body(data):
    return lambda handler: send_body(handler, data)


def chunked(data, piece=1000):
    """The body in chunks, with no length announced: only counting what arrives can stop it."""
    def answer(handler):
        handler.send_response(200)
        handler.send_header("Transfer-Encoding", "chunked")
        handler.end_headers()
        for start in range(0, len(data), piece):
            part = data[start:start + piece]
            handler.wfile.write(b"%x\r\n" % len(part) + part + b"\r\n")
        handler.wfile.write(b"0\r\n\r\n")
    return answer


def drip(interval, announced):
    """One byte every `interval` seconds of a body announced as `announced` bytes."""
    def answer(handler):
        handler.send_response(200)
        handler.send_header("Content-Length", str(announced))
        handler.end_headers()
        for _ in range(announced):
            handler.wfile.write(b"x")
            handler.wfile.flush()
            if handler.server.stopping.wait(interval):
                return
    return answer


def redirect(location):
    def answer(handler):
        handler.send_response(302)
        handler.send_header("Location", location)
        handler.send_header("Content-Length", "0")
        handler.end_headers()
    return answer


# ---------------------------------------------------------------------------------------------
# Downloads through qfupdate_check


def timed_download(harness, url, local, limit=None):
    """Runs one download; returns (result, progress facts, seconds it took)."""
    arguments = ["download", url, rt.windows_path(local)] + ([str(limit)] if limit else [])
    started = time.time()
    facts = uc.checker(harness, *arguments)
    return int(facts["download"]["result"], 16), facts["progress"], time.time() - started


def check_download(harness, what, url, local, limit, wanted, bound, data=None, untouched=False):
    """A download of `url` gives `wanted` within `bound` seconds ("not done" for any failure);
    the file holds `data` after a success and is absent after a failure; `untouched`: the
    file was refused before anything was written (no progress was reported)."""
    result, progress, took = timed_download(harness, url, local, limit)
    rt.check(took < bound, f"{what}: took {took:.0f} s, more than {bound} s")
    if wanted == "not done":
        rt.check(result != uc.DONE, f"{what}: the download was done")
    else:
        rt.check(result == wanted, f"{what}: result {result:#010x}, not {wanted:#010x}")
    if data is None:
        rt.check(not os.path.exists(local), f"{what}: the failed download left a file")
    else:
        rt.check(os.path.exists(local) and uc.read_bytes(local) == data,
                 f"{what}: the file differs from the site's")
    if untouched:
        rt.check(progress["calls"] == "0", f"{what}: progress was reported ({progress}), so "
                 "the file was made before the size was refused")


# A file a little above the index's limit, and one exactly at it.
ABOVE_LIMIT = hashlib.sha256(b"limit").digest() * 160  # 5,120 bytes
AT_LIMIT = ABOVE_LIMIT[:INDEX_LIMIT]


def http_download(harness, name, answer, limit, wanted, bound, data=None, untouched=False):
    """A download of a file that the site answers with `answer`, checked by check_download."""
    folder = harness.case_folder(name)
    site = Answers({"/file": answer})
    try:
        check_download(harness, name, site.url + "file", os.path.join(folder, "file"), limit,
                       wanted, bound, data, untouched)
    finally:
        site.stop()


HTTP_DOWNLOAD_CASES = [
    # One byte every 20 s, as long as the receive timeout: such a site once held a download
    # for 85 s and then had it count as done.
    ("updater downloads: one byte every 20 s times out", drip(20, 1000), None,
     CONNECTION_TIMEOUT, 50),
    # Well inside the receive timeout, so that only the pace kept over the whole file ends it.
    ("updater downloads: one byte every 3 s times out", drip(3, 1000), None, CONNECTION_TIMEOUT,
     40),
    ("updater downloads: announced above the limit, refused unwritten", body(ABOVE_LIMIT),
     INDEX_LIMIT, uc.OBJECT_NOT_FOUND, 30, None, True),
    ("updater downloads: chunked above the limit, refused", chunked(ABOVE_LIMIT), INDEX_LIMIT,
     uc.OBJECT_NOT_FOUND, 30),
    ("updater downloads: announced at the limit, done", body(AT_LIMIT), INDEX_LIMIT, uc.DONE,
     30, AT_LIMIT),
    ("updater downloads: chunked at the limit, done", chunked(AT_LIMIT), INDEX_LIMIT, uc.DONE,
     30, AT_LIMIT),
]


def file_url_download(harness, name, data, limit, wanted, kept, untouched):
    """A file URL naming a file of `data`, downloaded with `limit`; `kept`: the copy is
    there afterwards."""
    folder = harness.case_folder(name)
    uc.write_bytes(os.path.join(folder, "site file"), data)
    check_download(harness, name, uc.file_url(folder) + "site%20file",
                   os.path.join(folder, "copy"), limit, wanted, 30, data if kept else None,
                   untouched)


FILE_URL_CASES = [
    ("updater downloads: file URL above the limit, refused unwritten", ABOVE_LIMIT, INDEX_LIMIT,
     uc.OBJECT_NOT_FOUND, False, True),
    ("updater downloads: file URL at the limit, done", AT_LIMIT, INDEX_LIMIT, uc.DONE, True,
     False),
]


def unresolved_name(harness, name):
    """A site whose name does not resolve is "cannot connect", as any site out of reach is
    (".invalid" never resolves)."""
    folder = harness.case_folder(name)
    check_download(harness, name, "http://nothing-here.invalid/update.new",
                   os.path.join(folder, "update.new"), None, uc.CANNOT_CONNECT, 40)


# ---------------------------------------------------------------------------------------------
# TLS


class Certificates:
    """Two self-signed server certificates for 127.0.0.1, made once per run: `trusted`, which
    cases make a root of the wine prefix while they run, and `untrusted`, which never is. Each
    is (certificate file, key file, DER bytes)."""

    def __init__(self, harness):
        rt.check(shutil.which("openssl"), "openssl is not installed (run scripts/bootstrap)")
        folder = os.path.join(harness.work, "tls")
        os.makedirs(folder, exist_ok=True)
        self.trusted = self.make(folder, "trusted")
        self.untrusted = self.make(folder, "untrusted")

    @staticmethod
    def make(folder, name):
        certificate = os.path.join(folder, name + ".pem")
        key = os.path.join(folder, name + ".key")
        result = subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
             f"/CN=127.0.0.1/O=Quillforge test site {name}", "-addext",
             "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1", "-keyout", key, "-out", certificate],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        rt.check(result.returncode == 0, "openssl: " + result.stdout.decode(errors="replace"))
        der = subprocess.run(["openssl", "x509", "-in", certificate, "-outform", "DER"],
                             stdout=subprocess.PIPE, check=True).stdout
        return certificate, key, der


def certificates(harness):
    if getattr(harness.updater, "tls", None) is None:
        harness.updater.tls = Certificates(harness)
    return harness.updater.tls


class TrustedRoot:
    """Makes a certificate a root of the wine prefix's machine store while the block runs, as
    the registry keeps it: a key named after its SHA-1 thumbprint whose Blob value holds the
    certificate as a stored property (id 32, encoding 1, length, DER)."""

    def __init__(self, harness, der):
        self.harness = harness
        self.key = ("HKLM\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\" +
                    hashlib.sha1(der).hexdigest().upper())
        self.blob = (32).to_bytes(4, "little") + (1).to_bytes(4, "little") + \
            len(der).to_bytes(4, "little") + der

    def __enter__(self):
        result = self.harness.wine.run(["reg", "add", self.key, "/v", "Blob", "/t",
                                        "REG_BINARY", "/d", self.blob.hex(), "/f"], timeout=60)
        rt.check(result.returncode == 0, "the test root could not be added to the prefix")
        return self

    def __exit__(self, *_):
        self.harness.wine.run(["reg", "delete", self.key, "/f"], timeout=60)


def tls_download(harness, name, trusted, path, wanted, kept, asked):
    """A download of `path` from an https site whose certificate is trusted or not. The site
    serves /file, /moved (a redirect to its own /file) and /to-http (a redirect to /file of a
    plain http site). `asked`: the paths the https site must have been asked for, in order;
    the plain site must never be asked."""
    folder = harness.case_folder(name)
    certificate, key, der = (certificates(harness).trusted if trusted
                             else certificates(harness).untrusted)
    data = hashlib.sha256(b"tls").digest() * 100
    plain = Answers({"/file": body(data)})
    secure = Answers({"/file": body(data)}, certificate=(certificate, key))
    secure.routes.update({"/moved": redirect(secure.url + "file"),
                          "/to-http": redirect(plain.url + "file")})
    try:
        with TrustedRoot(harness, der) if trusted else contextlib.nullcontext():
            check_download(harness, name, secure.url + path.lstrip("/"),
                           os.path.join(folder, "file"), None, wanted, 30,
                           data if kept else None)
    finally:
        plain.stop()
        secure.stop()
    rt.check(secure.requests == asked, f"the https site was asked for {secure.requests}, not "
             f"{asked}")
    rt.check(plain.requests == [], f"the plain site was asked for {plain.requests}")


TLS_CASES = [
    # Without the first two, the refusals below could be TLS failing under wine for any reason.
    ("updater downloads: https from a trusted site, done", True, "/file", uc.DONE, True,
     ["/file"]),
    ("updater downloads: https redirected to https, done", True, "/moved", uc.DONE, True,
     ["/moved", "/file"]),
    # Refused in the handshake: no request goes over the connection.
    ("updater downloads: https with an untrusted certificate, refused", False, "/file",
     "not done", False, []),
    ("updater downloads: https redirected to http, refused", True, "/to-http", "not done", False,
     ["/to-http"]),
]


# ---------------------------------------------------------------------------------------------


def run_cases(harness, harness_module, case):
    """Runs these cases through `case`, updater_cases' wrapper that ends any updater a case
    left running."""
    global rt
    rt = harness_module
    case("updater hardening: planted system DLLs, loud run over HTTP", planted_loud_run)
    case("updater hardening: planted system DLLs, options dialog", planted_options)
    for name, *arguments in HTTP_DOWNLOAD_CASES:
        case(name, http_download, *arguments)
    for name, *arguments in FILE_URL_CASES:
        case(name, file_url_download, *arguments)
    case("updater downloads: a name that does not resolve", unresolved_name)
    for name, *arguments in TLS_CASES:
        case(name, tls_download, *arguments)
