#!/usr/bin/python3
"""Closes of the real program in the middle of its calls, under a virtual display.

Each run starts the built QuarnPortalTester from one scratch directory, sends a call (Return in
the server field) to a loopback server that answers it in its own way (at once, late, large
enough for the light page, or never), and closes the window at a random instant, as a window
manager does (WM_DELETE_WINDOW). The real close ends the process while an abandoned cycle may
still run, which a window made anew inside one process does not show.

The oracle: the program ends by itself with exit code 0 and no sanitizer report; each call is
in the history at most once, and a call the server had answered whole well before the close is
there exactly once; a light page left behind is whole. Prints the counts and close times.

  close_soak.py --bin-dir DIR [--runs N] [--seed S]
"""
import argparse
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import run_e2e as e2e  # noqa: E402

ENVELOPE = ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/">'
            '<SOAP-ENV:Body><NS1:PrepareResponseResponse '
            'xmlns:NS1="urn:UQuarnPortalIntf-IQuarnPortal"><return>%s</return>'
            '</NS1:PrepareResponseResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>\n')
SANITIZER_MARKS = ("AddressSanitizer", "LeakSanitizer", "ThreadSanitizer", "runtime error:",
                   "UndefinedBehaviorSanitizer")


class Server:
    """Answers each call as the run's plan says, and logs the request ids and when it had
    answered each one whole."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.plan = ("fast", 0)
        self.log = {}  # request id -> time the answer was written whole, or None
        self.lock = threading.Lock()
        self.stop = threading.Event()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        self.sock.settimeout(0.2)
        while not self.stop.is_set():
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            threading.Thread(target=self.answer, args=(conn, self.plan), daemon=True).start()

    def answer(self, conn, plan):
        kind, size = plan
        conn.settimeout(0.2)
        data = b""
        request_id = None
        try:
            while not self.stop.is_set():
                try:
                    chunk = conn.recv(65536)
                except socket.timeout:
                    continue
                if not chunk:
                    return
                data += chunk
                head, sep, body = data.partition(b"\r\n\r\n")
                if not sep:
                    continue
                length = 0
                for line in head.split(b"\r\n")[1:]:
                    name, _, value = line.partition(b":")
                    if name.strip().lower() == b"content-length":
                        length = int(value.strip())
                if len(body) >= length:
                    text = body.decode("utf-8", "replace")
                    at = text.find("soak-close-")
                    request_id = text[at:text.find("-", at + 11) + 1] if at >= 0 else "?"
                    break
            with self.lock:
                self.log[request_id] = None
            if kind == "stall":
                self.stop.wait(30)
                return
            if kind == "slow":
                time.sleep(random.uniform(0.2, 1.5))
            rows = "&lt;Customer&gt;Ana Novak&lt;/Customer&gt;" * max(1, size // 40)
            payload = (ENVELOPE % ("&lt;Response&gt;" + rows + "&lt;/Response&gt;")).encode()
            conn.settimeout(30)
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n"
                         b"Connection: close\r\n\r\n" % len(payload) + payload)
            with self.lock:
                self.log[request_id] = time.time()
        except OSError:
            pass
        finally:
            conn.close()

    def close(self):
        self.stop.set()
        self.sock.close()


def history_ids(work):
    found = {}
    root = os.path.join(work, "history")
    if not os.path.isdir(root):
        return found
    for folder in os.listdir(root):
        path = os.path.join(root, folder, "request.xml")
        if not os.path.exists(path):
            continue
        text = e2e.read(path)
        at = text.find("soak-close-")
        if at >= 0:
            request_id = text[at:text.find("-", at + 11) + 1]
            found[request_id] = found.get(request_id, 0) + 1
    return found


def one_run(work, server, index, rng, counts, times):
    request_id = "soak-close-%d-" % index
    settings = os.path.join(work, "QuarnPortalTester.boot")
    with open(settings, "w", newline="") as f:
        f.write("\r\n".join([
            "[SETUP]", "ServerCall=http://127.0.0.1:%d/soap/IQuarnPortal" % server.port,
            "RequestPageIndex=0",
            "[HISTORY]", "MaxCalls=100000", "MaxMegabytes=100000",
            "[TSCUSTOM]", "mCustom=%3COrderRequest%3E%3CGetCustomer%3E%3CCustomerId%3E" +
            request_id + "%3C%2FCustomerId%3E%3C%2FGetCustomer%3E%3C%2FOrderRequest%3E"]) + "\r\n")
    kind = rng.choice(["fast", "fast", "slow", "slow", "large", "stall"])
    size = rng.randint(2000, 3_000_000) if kind == "large" else rng.randint(100, 20000)
    server.plan = (kind, size)
    counts["server: " + kind] = counts.get("server: " + kind, 0) + 1

    env = dict(os.environ)
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    env.setdefault("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking")
    supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")
    env["LSAN_OPTIONS"] = ":".join(
        filter(None, [env.get("LSAN_OPTIONS", ""), "suppressions=" + supp]))
    errors_path = os.path.join(work, "stderr.txt")
    with open(errors_path, "wb") as errors:
        tool = subprocess.Popen([os.path.join(work, "QuarnPortalTester")], env=env,
                                stderr=errors)
    try:
        e2e.wait_for(lambda: e2e.find_window(tool.pid, visible_only=True) is not None, 60,
                     "the window")
        time.sleep(0.5)
        win = e2e.find_window(tool.pid, visible_only=True)
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(win)],
                                  capture_output=True, text=True).stdout
        at = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        for _ in range(5):
            e2e.click(int(at["X"]) + 221, int(at["Y"]) + 22)
            subprocess.run(["xdotool", "key", "Return"], check=True)
            try:
                e2e.wait_for(lambda: request_id in server.log, 10, "the request")
                break
            except AssertionError:
                pass
        else:
            raise AssertionError("run %d: the call never reached the server" % index)
        time.sleep(rng.uniform(0.0, 2.0))
        closed = time.time()
        asks = 0
        while tool.poll() is None and asks < 10:
            e2e.close_window(win)
            asks += 1
            try:
                tool.wait(timeout=3)
            except subprocess.TimeoutExpired:
                pass
        if tool.poll() is None:
            raise AssertionError("run %d: the program did not end after %d close requests"
                                 % (index, asks))
        times.append(time.time() - closed)
        if asks > 1:
            # Under a bare X server a close request now and then goes unseen: asked again.
            counts["closes asked again"] = counts.get("closes asked again", 0) + 1
    finally:
        if tool.poll() is None:
            tool.kill()
            tool.wait()
    said = e2e.read(errors_path)
    breaches = []
    if tool.returncode != 0:
        breaches.append("exit code %s" % tool.returncode)
    if any(mark in said for mark in SANITIZER_MARKS):
        breaches.append("a sanitizer report:\n" + said)
    answered_at = server.log.get(request_id)
    recorded = history_ids(work).get(request_id, 0)
    if recorded > 1:
        breaches.append("the call is in the history %d times" % recorded)
    # Answered whole a good while before the close: the call had ended by itself.
    if answered_at is not None and closed - answered_at > 1.0 and recorded != 1 and size < 100000:
        breaches.append("an answered call is missing from the history")
    page = os.path.join(work, "tmp.xml.html")
    if os.path.isfile(page) and not e2e.read(page).endswith("</pre></body></html>\n"):
        breaches.append("a partial tmp.xml.html")
    outcome = ("answered" if answered_at is not None and answered_at < closed else "cut short")
    counts["call " + outcome] = counts.get("call " + outcome, 0) + 1
    counts["recorded"] = counts.get("recorded", 0) + recorded
    for b in breaches:
        print("run %d (%s, %d bytes): %s" % (index, kind, size, b))
    return not breaches


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--seed", type=int, default=20261216)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    work = tempfile.mkdtemp(prefix="qpt_soak_close_")
    for name in ("QuarnPortalTester", "quarnportal.xslt"):
        shutil.copy2(os.path.join(args.bin_dir, name), work)
    server = Server()
    counts, times = {}, []
    failed = 0
    try:
        for index in range(args.runs):
            if not one_run(work, server, index, rng, counts, times):
                failed += 1
    finally:
        server.close()
    times.sort()
    print("close soak: %d runs, %d with a breach" % (args.runs, failed))
    for name in sorted(counts):
        print("  %-24s %5d" % (name, counts[name]))
    if times:
        print("  close to the end of the program: median %.0f ms, longest %.0f ms"
              % (times[len(times) // 2] * 1000, times[-1] * 1000))
    if failed == 0:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
