#!/usr/bin/python3
"""The real program during a call that stalls, driven as a user would under a virtual display.

Starts the built QuarnPortalTester from a scratch directory against a loopback server that
reads each request and then answers nothing. While the call waits it checks that the window
keeps painting (its status bar counts the time, also after a resize), that a second Return and
a second click on "Pošlji" send nothing, and that Esc ends the call with "The call was
cancelled". Then it starts another call and closes the window in the middle of it: the program
must end on its own, with its settings saved.

The times it takes are printed; the benchmarks, not this test, hold the goals for them.
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

from Xlib import X, display

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_e2e as e2e  # noqa: E402

STATUS_STRIP = 22  # the height of the bottom strip that holds the status bar


class StallingServer:
    """Reads each request whole and never answers; counts the requests it read."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.requests = 0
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
            threading.Thread(target=self.hold, args=(conn,), daemon=True).start()

    def hold(self, conn):
        conn.settimeout(0.2)
        data = b""
        counted = False
        while not self.stop.is_set():
            try:
                chunk = conn.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                break
            if not chunk:
                break  # the client closed the connection: the call was ended
            data += chunk
            head, sep, body = data.partition(b"\r\n\r\n")
            if sep and not counted:
                length = 0
                for line in head.split(b"\r\n")[1:]:
                    name, _, value = line.partition(b":")
                    if name.strip().lower() == b"content-length":
                        length = int(value.strip())
                if len(body) >= length:
                    counted = True
                    with self.lock:
                        self.requests += 1
        conn.close()

    def count(self):
        with self.lock:
            return self.requests

    def close(self):
        self.stop.set()
        self.sock.close()


def wait_for(predicate, timeout, what):
    e2e.wait_for(predicate, timeout, what, interval=0.05)


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True)


def status_strip(win):
    """The pixels of the window's bottom strip, where the status bar is."""
    d = display.Display()
    try:
        w = d.create_resource_object("window", win)
        g = w.get_geometry()
        return w.get_image(0, g.height - STATUS_STRIP, g.width // 2, STATUS_STRIP,
                           X.ZPixmap, 0xFFFFFFFF).data
    finally:
        d.close()


def painted(strip):
    """Whether a strip holds more than one colour: a painted status bar has text on it."""
    return len(set(strip[i:i + 4] for i in range(0, len(strip), 4))) > 1


def assert_status_counts(win, what):
    first = status_strip(win)
    assert painted(first), "the status bar is not painted " + what
    wait_for(lambda: status_strip(win) != first, 5, "the status bar to count on " + what)


close_window = e2e.close_window
read = e2e.read


def shown_error(work):
    path = os.path.join(work, "tmp.xml")
    return read(path) if os.path.exists(path) else ""


def run(args, work, server):
    settings = os.path.join(work, "QuarnPortalTester.boot")
    url = "http://127.0.0.1:%d/soap/IQuarnPortal" % server.port
    with open(settings, "w", newline="") as f:
        f.write("\r\n".join(["[SETUP]", "ServerCall=" + url, "RequestPageIndex=0",
                             "[TSCUSTOM]", "mCustom=<OrderRequest><GetCustomer/></OrderRequest>"])
                + "\r\n")

    env = dict(os.environ)
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    env.setdefault("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking")
    tool = subprocess.Popen([os.path.join(work, "QuarnPortalTester")], env=env)
    try:
        win = e2e.wait_until_settled(tool.pid)
        xdotool("windowfocus", "--sync", win)
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(win)],
                                  capture_output=True, text=True).stdout
        at = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        left, top = int(at["X"]), int(at["Y"])

        # Return in the server field sends, as "Pošlji" does.
        xdotool("mousemove", "--sync", left + 109 + 112, top + 11 + 11, "click", 1)
        xdotool("key", "Return")
        wait_for(lambda: server.count() == 1, 30, "the first request")
        assert_status_counts(win, "during the call")

        # A second Return and a second click send nothing while the call runs.
        xdotool("key", "Return")
        xdotool("mousemove", "--sync", left + 353 + 37, top + 10 + 12, "click", 1)
        time.sleep(1.5)
        assert server.count() == 1, "a second press sent %d requests" % server.count()

        # Resized, the window lays itself out again and goes on painting.
        xdotool("windowsize", "--sync", win, 1000, 760)
        time.sleep(0.5)
        assert_status_counts(win, "after a resize")

        started = time.time()
        xdotool("key", "Escape")
        wait_for(lambda: "The call was cancelled" in shown_error(work), 10, "the cancel to show")
        print("Esc to the error document in tmp.xml: %.0f ms" % ((time.time() - started) * 1000))
        wait_for(lambda: os.path.exists(os.path.join(work, "tmp.html")) and
                 "The call was cancelled" in read(os.path.join(work, "tmp.html")), 10, "tmp.html")

        # The window takes a new call at once; closing it in the middle ends the program.
        xdotool("mousemove", "--sync", left + 109 + 112, top + 11 + 11, "click", 1)
        xdotool("key", "Return")
        wait_for(lambda: server.count() == 2, 30, "the second request")
        before = os.path.getmtime(settings)
        # Under a bare X server a close request sent right after a key or a click now and then
        # goes unseen, with or without a call running; so it waits a moment, and asks again
        # every 2 s, as the other end-to-end test does.
        time.sleep(1.0)
        started = time.time()
        asks = 0
        while tool.poll() is None and asks < 5:
            close_window(win)
            asks += 1
            try:
                tool.wait(timeout=2)
            except subprocess.TimeoutExpired:
                pass
        assert tool.poll() is not None, "the program did not end after %d close requests" % asks
        print("close during a call to the end of the program: %.0f ms (%d close request%s)"
              % ((time.time() - started) * 1000, asks, "" if asks == 1 else "s"))
    except BaseException:
        failure_shot = os.path.join(args.shots, "e2e-live-send-failure.png")
        subprocess.run(["import", "-window", "root", failure_shot], check=False)
        raise
    finally:
        if tool.poll() is None:
            tool.kill()
            tool.wait()
    assert tool.returncode == 0, "the tool ended with %s" % tool.returncode
    saved = read(settings)
    assert os.path.getmtime(settings) >= before, "the settings were not saved at the close"
    assert "ServerCall=" + url in saved, saved
    assert "Width=1000" in saved and "Height=760" in saved, "the size was not saved:\n" + saved


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--shots", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="qpt_e2e_live_")
    for name in ("QuarnPortalTester", "quarnportal.xslt"):
        shutil.copy2(os.path.join(args.bin_dir, name), work)
    server = StallingServer()
    try:
        run(args, work, server)
    finally:
        server.close()
    shutil.rmtree(work, ignore_errors=True)
    print("live send: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
