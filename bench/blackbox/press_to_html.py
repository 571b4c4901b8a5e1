#!/usr/bin/python3
"""Press to "tmp.html", measured from outside: the real program against the bare tools.

Starts the built QuarnPortalTester from a scratch directory under the display it is given (run
it under xvfb-run), against a loopback server that answers every call with a customer answer of
the sample order service of about 1, 10 or 100 MB. Each round presses Return in the window and
takes the time until "tmp.html" is complete (written after the press and no longer open in the
program). In the same round the bare tools do the same work in their own scratch directory:
curl posts the same envelope, xmllint copies the answer's text out of the envelope, xmllint
saves it as "tmp.xml" and xsltproc transforms it into "tmp.html" with the same stylesheet and
the same table description.

Memory is the peak of the resident set summed over each side's process tree: the program's
browser processes count with it. For the program, every process of its tree has its high-water
mark restarted before the press and read when "tmp.html" is complete; the sum of the marks is at
least the peak of the sum. The peak of the sum itself is sampled every 10 ms as well (a browser
process peaks while it parses the XML pane's page, long before the program's own process peaks
at the end of the transform). What each rose above the tree's resident set before the press is
what the call cost (the idle window and its browser processes are a fixed cost the tools do not
have). The tools run one after another, so theirs is the largest of their marks. Both are given
per byte of the answer document. Before each press the program is left to become idle (its panes
have shown the last call), as a user would see it before pressing again.

Rounds are paired (program, then tools, at the same moment of the machine's load), and the
median of the rounds is reported per size, with the load average seen, which says whether the
figures are provisional (above 1 on this 2-core machine). Growth: time at 10x the size against
time at the size.

    xvfb-run -a -s "-screen 0 1280x800x24 -noreset" /usr/bin/python3 bench/blackbox/press_to_html.py \\
        --bin-dir build/bin --rounds 5 --sizes 1,10,100
"""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import run_e2e as e2e  # noqa: E402

MEGABYTE = 1 << 20
REQUEST = "<OrderRequest><GetCustomer><CustomerId>C-1042</CustomerId></GetCustomer></OrderRequest>"
SOAP_ACTION = '"urn:UQuarnPortalIntf-IQuarnPortal#PrepareResponse"'


def customer_answer(size):
    """A customer answer of at least size bytes: master fields, a table of phone numbers that
    takes the size, and five orders."""
    head = ('<?xml version="1.0" encoding="UTF-8"?>\n<OrderResponse><Customer>'
            "<CustomerId>C-1042</CustomerId><Name>Ana Novak</Name><City>Ljubljana</City>")
    tail = "<Orders>" + "".join(
        "<Order><OrderNumber>N-%d</OrderNumber><OrderDate>2026-0%d-11</OrderDate>"
        "<Status>Open</Status><Total>12.50</Total></Order>" % (i, i) for i in range(1, 6))
    tail += "</Orders></Customer></OrderResponse>\n"
    parts = [head]
    length = len(head) + len(tail)
    n = 0
    while length < size:
        phone = "<Phone>0%d %d %d</Phone>" % (n % 9 + 1, n % 900 + 100, n % 1000 + 1000)
        parts.append(phone)
        length += len(phone)
        n += 1
    parts.append(tail)
    return "".join(parts).encode()


def escaped(data):
    return data.replace(b"&", b"&amp;").replace(b"<", b"&lt;").replace(b">", b"&gt;")


def envelope(answer):
    return (b'<?xml version="1.0" encoding="UTF-8"?>\n<SOAP-ENV:Envelope '
            b'xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"><SOAP-ENV:Body>'
            b'<NS1:PrepareResponseResponse xmlns:NS1="urn:UQuarnPortalIntf-IQuarnPortal">'
            b"<return>" + escaped(answer) + b"</return></NS1:PrepareResponseResponse>"
            b"</SOAP-ENV:Body></SOAP-ENV:Envelope>\n")


class AnswerServer:
    """Answers every POST with the envelope it currently holds; one connection at a time."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.body = b""
        self.posts = 0
        threading.Thread(target=self.serve, daemon=True).start()

    @property
    def url(self):
        return "http://127.0.0.1:%d/soap/IQuarnPortal" % self.port

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            try:
                self.answer(conn)
            except OSError:
                pass
            finally:
                conn.close()

    def answer(self, conn):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(65536)
            if not chunk:
                return
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        while len(body) < length:
            chunk = conn.recv(65536)
            if not chunk:
                return
            body += chunk
        self.posts += 1
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n"
                     b"Connection: close\r\nContent-Length: %d\r\n\r\n" % len(self.body))
        conn.sendall(self.body)


# --- The process tree and its memory ----------------------------------------------------------

def children_of():
    tree = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        tree.setdefault(int(fields[1]), []).append(int(entry))
    return tree


def process_tree(pid):
    tree = children_of()
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo += tree.get(p, [])
    return found


def status_kb(pid, field):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_seconds(pids):
    total = 0
    for p in pids:
        try:
            with open("/proc/%d/stat" % p) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            continue
    return total / os.sysconf("SC_CLK_TCK")


def wait_until_idle(pid, limit=180):
    """Waits until the tree has used less than a tenth of a core for half a second: the panes
    have shown the last call's pages, as they would have before a user pressed again."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        pids = process_tree(pid)
        before = cpu_seconds(pids)
        time.sleep(0.5)
        if cpu_seconds(pids) - before < 0.05:
            return


class TreeSampler:
    """The peak of the resident set summed over a process tree, sampled every few milliseconds
    while it runs: the marks' sum counts each process at its own worst moment, which for a
    browser process that peaks while it parses a page and then lets go is more than the tree
    ever held at once. The tree is listed again every fifth of a second, so that processes started
    during the call count too."""

    def __init__(self, pid, interval=0.01):
        self.pid, self.interval = pid, interval
        self.peak = 0
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        pids, listed = process_tree(self.pid), time.monotonic()
        while not self.stopping.is_set():
            if time.monotonic() - listed > 0.2:
                pids, listed = process_tree(self.pid), time.monotonic()
            self.peak = max(self.peak, sum(status_kb(p, "VmRSS") for p in pids))
            time.sleep(self.interval)

    def stop(self):
        self.stopping.set()
        self.thread.join()
        return self.peak


def restart_marks(pids):
    for p in pids:
        try:
            with open("/proc/%d/clear_refs" % p, "w") as f:
                f.write("5")
        except OSError:
            pass


def holds_open(pid, path):
    base = "/proc/%d/fd" % pid
    try:
        for fd in os.listdir(base):
            try:
                if os.readlink(os.path.join(base, fd)) == path:
                    return True
            except OSError:
                continue
    except OSError:
        pass
    return False


# --- The program ------------------------------------------------------------------------------

class Program:
    def __init__(self, bin_dir, schema, server):
        self.work = tempfile.mkdtemp(prefix="qpt_blackbox_tool_")
        for name in ("QuarnPortalTester", "quarnportal.xslt"):
            shutil.copy2(os.path.join(bin_dir, name), self.work)
        settings = ["[SETUP]", "ServerCall=" + server.url, "RequestPageIndex=0"]
        if schema:
            settings.append("SchemaFile=" + schema)
        settings += ["[TSCUSTOM]", "mCustom=" + REQUEST]
        with open(os.path.join(self.work, "QuarnPortalTester.boot"), "w", newline="") as f:
            f.write("\r\n".join(settings) + "\r\n")
        env = dict(os.environ)
        if os.geteuid() == 0:
            env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        env.setdefault("QTWEBENGINE_CHROMIUM_FLAGS",
                       "--disable-gpu --disable-background-networking")
        self.proc = subprocess.Popen([os.path.join(self.work, "QuarnPortalTester")], env=env)
        self.win = e2e.wait_until_settled(self.proc.pid)
        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.win)], check=True)
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(self.win)],
                                  capture_output=True, text=True).stdout
        at = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        # Return in the server field sends, as "Pošlji" does.
        e2e.click(int(at["X"]) + 221, int(at["Y"]) + 22)
        self.html = os.path.join(self.work, "tmp.html")

    def press(self, timeout):
        """Seconds from Return to a complete "tmp.html", the tree's peak in kB, and how far it
        rose above the tree's resident set before the press."""
        wait_until_idle(self.proc.pid)
        pids = process_tree(self.proc.pid)
        restart_marks(pids)
        resident = sum(status_kb(p, "VmRSS") for p in pids)
        own = status_kb(self.proc.pid, "VmRSS")
        before = os.stat(self.html).st_mtime_ns if os.path.exists(self.html) else 0
        sampler = TreeSampler(self.proc.pid)
        started = time.monotonic()
        subprocess.run(["xdotool", "key", "Return"], check=True)
        deadline = started + timeout
        while True:
            now = time.monotonic()
            if now > deadline:
                raise AssertionError("tmp.html never came")
            try:
                written = os.stat(self.html).st_mtime_ns
            except OSError:
                written = 0
            if written != before and not holds_open(self.proc.pid, self.html):
                break
            time.sleep(0.005)
        took = time.monotonic() - started
        self.sampled_rise = sampler.stop() - resident
        peak = sum(status_kb(p, "VmHWM") for p in process_tree(self.proc.pid))
        self.own_rise = status_kb(self.proc.pid, "VmHWM") - own
        return took, peak, peak - resident

    def close(self):
        if self.proc.poll() is None:
            try:
                e2e.close_window(self.win)
                self.proc.wait(timeout=10)
            except Exception:  # noqa: BLE001 - it is killed below
                pass
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)


# --- The bare tools ---------------------------------------------------------------------------

class Tools:
    def __init__(self, program_work, server):
        self.work = tempfile.mkdtemp(prefix="qpt_blackbox_bare_")
        self.server = server
        shutil.copy2(os.path.join(program_work, "quarnportal.xslt"), self.work)
        tables = os.path.join(program_work, "responsetables.xml")
        if os.path.exists(tables):
            shutil.copy2(tables, self.work)
        # The envelope the program posts, as any SOAP client would build it.
        self.request = os.path.join(self.work, "request.xml")
        with open(self.request, "wb") as f:
            f.write(b'<?xml version="1.0" encoding="UTF-8"?>\n<SOAP-ENV:Envelope '
                    b'xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"><SOAP-ENV:Body>'
                    b'<NS1:PrepareResponse xmlns:NS1="urn:UQuarnPortalIntf-IQuarnPortal">'
                    b"<ARequest>" + escaped(REQUEST.encode()) + b"</ARequest>"
                    b"</NS1:PrepareResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>")

    def run(self, args, stdout=None):
        proc = subprocess.Popen(args, cwd=self.work, stdout=stdout)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            raise AssertionError("%s failed with %d" % (args[0], proc.returncode))
        return usage.ru_maxrss

    def press(self):
        """Seconds for the same work, and the largest peak of the tools in kB."""
        started = time.monotonic()
        peaks = [self.run(["curl", "-s", "-f", "-o", "envelope.xml", "-H", "Content-Type: text/xml",
                           "-H", "SOAPAction: " + SOAP_ACTION, "-H", "Expect:",
                           "--data-binary", "@request.xml", self.server.url])]
        with open(os.path.join(self.work, "answer.xml"), "wb") as out:
            peaks.append(self.run(["xmllint", "--huge", "--xpath",
                                   "string(/*/*/*/*[local-name()='return'])", "envelope.xml"],
                                  stdout=out))
        peaks.append(self.run(["xmllint", "--huge", "--output", "tmp.xml", "answer.xml"]))
        peaks.append(self.run(["xsltproc", "--huge", "-o", "tmp.html", "quarnportal.xslt",
                               "tmp.xml"]))
        return time.monotonic() - started, max(peaks)

    def close(self):
        shutil.rmtree(self.work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--schema", default=os.path.join(SOURCE, "examples", "OrderRequest.xsd"),
                        help="request schema the program loads (empty: none)")
    parser.add_argument("--sizes", default="1,10,100", help="answer sizes in MB")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    server = AnswerServer()
    program = Program(os.path.abspath(args.bin_dir), args.schema, server)
    tools = Tools(program.work, server)
    rows = []
    try:
        # One call first, so that neither side pays for a cold start.
        server.body = envelope(customer_answer(MEGABYTE))
        program.press(600)
        tools.press()
        for size in [int(s) for s in args.sizes.split(",")]:
            answer = customer_answer(size * MEGABYTE)
            server.body = envelope(answer)
            results = []
            for _ in range(args.rounds):
                load = os.getloadavg()[0]
                took, peak, rise = program.press(1800)
                bare, bare_peak = tools.press()
                results.append((took, bare, took / bare, peak, bare_peak, load, rise,
                                program.sampled_rise))
                print("  %d MB: program %.2f s, tools %.2f s, %.2fx; program's peak %d MB "
                      "(%d MB above its idle tree, %d MB of it in its own process; sampled peak "
                      "of the sum %d MB above), tools' %d MB; load %.1f" % (
                          size, took, bare, took / bare, peak // 1024, rise // 1024,
                          program.own_rise // 1024, program.sampled_rise // 1024,
                          bare_peak // 1024, load),
                      flush=True)
            rows.append((size, len(answer), results))
    finally:
        program.close()
        tools.close()

    print("\n| answer | program | bare tools | ratio | program's rise per answer byte: "
          "marks' sum | sampled peak of the sum | tools' peak per answer byte | load average |")
    print("|---|---|---|---|---|---|---|---|")
    medians = {}
    for size, answer_bytes, results in rows:
        med = [statistics.median(r[i] for r in results) for i in range(8)]
        medians[size] = med[0]
        print("| %d MB | %.2f s | %.2f s | %.2f× | %.1f | %.1f | %.1f (%d MB) | %.1f |" % (
            size, med[0], med[1], statistics.median(r[2] for r in results),
            med[6] * 1024 / answer_bytes, med[7] * 1024 / answer_bytes,
            med[4] * 1024 / answer_bytes, med[4] // 1024, med[5]))
    sizes = sorted(medians)
    for small, large in zip(sizes, sizes[1:]):
        print("growth %d → %d MB: %.1f× the time for %.0f× the size" % (
            small, large, medians[large] / medians[small], large / small))
    return 0


if __name__ == "__main__":
    sys.exit(main())
