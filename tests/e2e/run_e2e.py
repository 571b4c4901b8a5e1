#!/usr/bin/python3
"""End-to-end check of the real program as a user drives it.

Runs the built QuarnPortalTester from a scratch directory under the current X display (the
test runs under xvfb-run), with the demo service on a free loopback port. For each sample
operation it starts the tool with settings that select that operation's page, clicks "Pošlji",
waits for "tmp.xml" and
"tmp.html", closes the window the way a window manager would and checks the files and the
settings the tool wrote. The first run's window is photographed for the README.
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from Xlib import X, display, protocol


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_for(predicate, timeout, what, interval=0.1):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(interval)
    raise AssertionError("timed out waiting for " + what)


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
        return True
    except OSError:
        return False


SHOT_AREA = "970x720+48+25"


def grab():
    """The window's area of the screen as raw pixels."""
    return subprocess.run(["import", "-window", "root", "-crop", SHOT_AREA, "-depth", "8", "rgb:-"],
                          capture_output=True, check=True).stdout


def wait_until_drawn(timeout):
    """Waits until the window has drawn what it shows after a send: its pixels have changed since
    the answer's files appeared and then stay the same for two grabs in a row. A window that had
    already drawn everything when the wait began counts as drawn once it stays the same."""
    first = previous = grab()
    changed = False
    deadline = time.time() + timeout
    while time.time() < deadline:
        current = grab()
        changed = changed or current != first
        if current == previous and (changed or time.time() > deadline - timeout / 2):
            return
        previous = current
    raise AssertionError("the window never settled after the send")


def find_window(pid, visible_only=False):
    out = subprocess.run(["xdotool", "search"] + (["--onlyvisible"] if visible_only else []) +
                         ["--pid", str(pid), "--name", "^Quarn Portal Tester"],
                         capture_output=True, text=True).stdout.split()
    return int(out[0]) if out else None


def click(x, y):
    """Clicks at a point of the screen. The pointer goes to the corner first: --sync waits until
    the pointer has moved, and one that is already there (the last program's window stood in
    the same place) holds xdotool for 15 seconds."""
    subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)


def wait_until_settled(pid, timeout=60):
    """The program's window that stays: one shown and seen twice, a second apart. A window being
    set up may be replaced by its final one, and a click on a window still being mapped is lost."""
    seen = []

    def settled():
        seen.append(find_window(pid, visible_only=True))
        if seen[-1] is None:
            return False
        time.sleep(1.0)
        return find_window(pid, visible_only=True) == seen[-1]

    wait_for(settled, timeout, "the window")
    return seen[-1]


def close_window(win):
    d = display.Display()
    w = d.create_resource_object("window", win)
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=w, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    w.send_event(event, event_mask=X.NoEventMask)
    d.flush()
    d.close()


def press_send(win, html):
    """Clicks "Pošlji" (at 353, 10, 75 x 25 in the tool row) the way a user would. A window
    still starting up may miss the click: click again only when nothing was sent after a while."""
    for attempt in range(5):
        if attempt:
            print("nothing was sent after the click: clicking again", flush=True)
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(win())],
                                  capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        if "X" not in values:
            time.sleep(1)
            continue
        x, y = int(values["X"]) + 353 + 37, int(values["Y"]) + 10 + 12
        click(x, y)
        deadline = time.time() + 10
        while time.time() < deadline:
            if os.path.exists(html):
                return
            time.sleep(0.1)
    raise AssertionError("clicking Pošlji never started a send")


def close_and_wait(tool, win):
    """Asks the window to close, as a window manager would, until the program has ended."""
    for _ in range(6):
        # A window that has already gone (the program is ending, slowly under load) needs no
        # second request: wait for the program instead.
        window = win()
        if window is not None:
            close_window(window)
        try:
            tool.wait(timeout=10)
            return
        except subprocess.TimeoutExpired:
            pass
    raise AssertionError("the window did not close")


def stop_demo(demo):
    """Stops the demo service and returns what it logged (its calls) on stderr."""
    demo.send_signal(signal.SIGTERM)
    try:
        return demo.communicate(timeout=10)[1].decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        demo.kill()
        return ""


def read(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace")


def settings_text(schema, server, page_index, pages):
    lines = ["[SETUP]", "ServerCall=" + server, "SchemaFile=" + schema,
             "RequestPageIndex=%d" % page_index, "ResponsePageIndex=1"]
    for section, values in pages.items():
        lines.append("[%s]" % section)
        lines += ["%s=%s" % kv for kv in values.items()]
    return "\r\n".join(lines) + "\r\n"


# One row per sample operation: its page index, the stored field values, what the answer
# document must hold, and a caption the HTML rendering must show.
OPERATIONS = [
    (1, "TSGETCUSTOMER", {"edtGetCustomer_CustomerId": "C-1001", "edtGetCustomer_IncludeOrders": "1"},
     "<Customer>", "Customer number"),
    (2, "TSPLACEORDER", {"edtPlaceOrder_CustomerId": "C-2002", "edtPlaceOrder_OrderDate": "46371",
                         "edtPlaceOrder_Priority": "2", "edtPlaceOrder_Article": "Pen%0D%0AInk",
                         "edtPlaceOrder_PaymentMethod": "1"},
     "<OrderConfirmation>", "Order lines"),
    (3, "TSLISTORDERS", {"edtListOrders_CustomerId": "C-3003"}, "<OrderList>", "Number of orders"),
    # No order number: the demo service answers with a fault, shown as the error box.
    (4, "TSCANCELORDER", {"edtCancelOrder_OrderNumber": ""}, "<ResponseError>", "OrderNumber is required"),
]


def run_once(args, work, server, index, section, values, screenshot):
    settings = os.path.join(work, "QuarnPortalTester.boot")
    with open(settings, "w", newline="") as f:
        f.write(settings_text(args.schema, server, index, {section: values}))
    for name in ("tmp.xml", "tmp.html"):
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))

    env = dict(os.environ)
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    env.setdefault("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking")
    tool = subprocess.Popen([os.path.join(work, "QuarnPortalTester")], env=env)
    try:
        wait_until_settled(tool.pid)

        def win():
            found = None
            deadline = time.time() + 30
            while found is None and time.time() < deadline:
                found = find_window(tool.pid)
                if found is None:
                    time.sleep(0.2)
            if found is None:
                raise AssertionError("the window went away")
            return found

        html = os.path.join(work, "tmp.html")
        press_send(win, html)
        wait_for(lambda: os.path.exists(html) and os.path.getsize(html) > 0, 30, "tmp.html")
        if screenshot:
            wait_until_drawn(30)
            subprocess.run(["import", "-window", "root", "-crop", SHOT_AREA, screenshot], check=True)
        close_and_wait(tool, win)
    except AssertionError:
        failure_shot = os.path.join(os.path.dirname(args.screenshot), "e2e-failure.png")
        subprocess.run(["import", "-window", "root", failure_shot], check=False)
        raise
    finally:
        if tool.poll() is None:
            tool.kill()
            tool.wait()
    assert tool.returncode == 0, "the tool ended with %s" % tool.returncode
    return read(os.path.join(work, "tmp.xml")), read(os.path.join(work, "tmp.html")), read(settings)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--schema", required=True)
    parser.add_argument("--screenshot", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="qpt_e2e_")
    for name in ("QuarnPortalTester", "quarnportal.xslt"):
        shutil.copy2(os.path.join(args.bin_dir, name), work)

    port = free_port()
    demo = subprocess.Popen([os.path.join(args.bin_dir, "quarn_demo_service"), "--port", str(port)],
                            stderr=subprocess.PIPE)
    failures = 0
    try:
        wait_for(lambda: listening(port), 10, "the demo service")
        server = "http://127.0.0.1:%d/soap/IQuarnPortal" % port
        for index, section, values, answer_mark, caption in OPERATIONS:
            shot = args.screenshot if index == 1 else None
            try:
                xml, html, settings = run_once(args, work, server, index, section, values, shot)
                assert answer_mark in xml, "tmp.xml lacks %s:\n%s" % (answer_mark, xml)
                assert caption in html, "tmp.html lacks %r:\n%s" % (caption, html[:2000])
                assert "RequestPageIndex=%d" % index in settings, settings
                assert "ServerCall=" + server in settings, settings
                for key in ("Left=", "Top=", "Height=", "Width=", "WindowState=0", "RequestHeight=",
                            "XSLFile=", "CustomFileDir=", "[TSCUSTOM]"):
                    assert key in settings, "settings lack %s:\n%s" % (key, settings)
                for key in values:
                    assert key + "=" in settings, "settings lack %s:\n%s" % (key, settings)
                print("ok %s" % section)
            except AssertionError as e:
                failures += 1
                shot = os.path.join(os.path.dirname(args.screenshot), "e2e-failure-%s.png" % section)
                subprocess.run(["import", "-window", "root", shot], check=False)
                print("FAILED %s: %s" % (section, e))
        assert os.path.exists(os.path.join(work, "responsetables.xml")), "no responsetables.xml"
    finally:
        log = stop_demo(demo)
        shutil.rmtree(work, ignore_errors=True)
    calls = log.count("PrepareResponse")
    if calls != len(OPERATIONS):
        failures += 1
        print("FAILED: the demo service logged %d calls, not %d:\n%s" % (calls, len(OPERATIONS), log))
    print("%d passed, %d failed" % (len(OPERATIONS) + 1 - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
