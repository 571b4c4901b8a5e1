#!/usr/bin/python3
"""The window as a screen reader meets it, through the accessibility bus.

Runs inside dbus-run-session under a virtual display (see CMakeLists.txt): the built
QuarnPortalTester starts with the accessibility bridge on, against the demo service, with the
sample schema chosen. The test then
  1. walks the native controls of the window's accessibility tree: every control that takes the
     focus has a name, the name is never an internal component name, a field's name is its
     label's, and the fixed captions are there as the user reads them;
  2. makes one whole call with the keyboard alone (xdotool through XTEST): Tab to the request
     pages, Right to the "GetCustomer" page, Tab into its first field, type a customer number,
     Enter; it follows the focus through the bus on the way;
  3. reads the result from the status line and the answer from the "Response" pane, through
     the bus.
"""
import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import pyatspi
from Xlib import X, display, protocol

INTERNAL_NAME = re.compile(r"^(edt|lbl|ts|btn|cb|Memo|wb|Panel|pc|sp|e|m|od|sd|lbl)[A-Z0-9_]\w*$")
# Chromium's page inside a browser pane is the page's own tree, not the window's controls.
WEB_ROLES = {pyatspi.ROLE_DOCUMENT_WEB, pyatspi.ROLE_DOCUMENT_FRAME}


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_for(predicate, timeout, what, interval=0.2):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError("timed out waiting for " + what)


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
        return True
    except OSError:
        return False


def the_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "QuarnPortalTester":
            return app
    return None


def the_frame(app):
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child is not None and child.name.startswith("Quarn Portal Tester"):
            return child
    return None


def walk(node, showing_only=True):
    """Every node below node, depth first, leaving out what is not shown and web content."""
    stack = [node]
    while stack:
        n = stack.pop()
        if n is None:
            continue
        yield n
        if n.getRole() in WEB_ROLES:
            continue
        for i in reversed(range(n.childCount)):
            child = n.getChildAtIndex(i)
            if child is None:
                continue
            if showing_only and not child.getState().contains(pyatspi.STATE_SHOWING):
                continue
            stack.append(child)


def labelled_by(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            return [relation.getTarget(i) for i in range(relation.getNTargets())]
    return []


def check_names(frame, what):
    """Returns a list of faults in the focusable controls that are shown now."""
    faults = []
    seen = 0
    for n in walk(frame):
        state = n.getState()
        if not state.contains(pyatspi.STATE_FOCUSABLE):
            continue
        role = n.getRoleName()
        seen += 1
        name = n.name
        if not name:
            faults.append("%s: a %s has no name" % (what, role))
            continue
        if INTERNAL_NAME.match(name):
            faults.append("%s: a %s is named by its internal name %r" % (what, role, name))
        labels = labelled_by(n)
        if n.getRole() == pyatspi.ROLE_COMBO_BOX:
            # Qt reads a drop-down list's name on this desktop as its value and gives its label
            # through the relation, which is what a reader announces first.
            if not labels and INTERNAL_NAME.match(name or ""):
                faults.append("%s: a drop-down list %r has no label" % (what, name))
            continue
        if labels and name not in [label.name for label in labels]:
            faults.append("%s: %r is not the name of its label %r" %
                          (what, name, [label.name for label in labels]))
    if seen == 0:
        faults.append("%s: no focusable control in the tree" % what)
    return faults


def names_of(frame, role):
    return [n.name for n in walk(frame) if n.getRole() == role]


def focused(frame):
    """The control that has the keyboard. Qt also marks the current tab of every tab row, and
    the page set around a focused row, as focused: those count only when nothing else is."""
    marked = [n for n in walk(frame) if n.getState().contains(pyatspi.STATE_FOCUSED)]
    for n in marked:
        if n.getRole() not in (pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_FILLER):
            return n
    return marked[0] if marked else None


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "60"] + list(keys), check=True)
    time.sleep(0.3)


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


def find_window(pid):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid),
                          "--name", "^Quarn Portal Tester"],
                         capture_output=True, text=True).stdout.split()
    return int(out[0]) if out else None


def close_and_wait(tool):
    """Asks the window to close, as a window manager would, until the program has ended."""
    for _ in range(6):
        window = find_window(tool.pid)
        if window is not None:
            close_window(window)
        try:
            tool.wait(timeout=10)
            return
        except subprocess.TimeoutExpired:
            pass
    raise AssertionError("the window did not close")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--schema", required=True)
    parser.add_argument("--shots", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="qpt_a11y_")
    for name in ("QuarnPortalTester", "quarnportal.xslt"):
        shutil.copy2(os.path.join(args.bin_dir, name), work)
    port = free_port()
    server = "http://127.0.0.1:%d/soap/IQuarnPortal" % port
    with open(os.path.join(work, "QuarnPortalTester.boot"), "w", newline="") as f:
        f.write("[SETUP]\r\nServerCall=%s\r\nSchemaFile=%s\r\nRequestPageIndex=0\r\n"
                "ResponsePageIndex=2\r\n" % (server, args.schema))

    demo = subprocess.Popen([os.path.join(args.bin_dir, "quarn_demo_service"), "--port", str(port)],
                            stderr=subprocess.PIPE)
    env = dict(os.environ)
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    env.setdefault("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking")
    tool = None
    faults = []
    try:
        wait_for(lambda: listening(port), 10, "the demo service")
        tool = subprocess.Popen([os.path.join(work, "QuarnPortalTester")], env=env)
        win = wait_for(lambda: find_window(tool.pid), 60, "the window")
        app = wait_for(the_app, 30, "the program on the accessibility bus")
        frame = wait_for(lambda: the_frame(app), 30, "the window on the accessibility bus")

        # 1. Names, as the window opens.
        faults += check_names(frame, "at start")
        buttons = names_of(frame, pyatspi.ROLE_PUSH_BUTTON)
        for caption in ("Schema ...", "Pošlji", "Open", "Save"):
            if caption not in buttons:
                faults.append("no button %r in %r" % (caption, buttons))
        if "Shrani v Poljubno" not in names_of(frame, pyatspi.ROLE_CHECK_BOX):
            faults.append("no check box 'Shrani v Poljubno'")
        tabs = names_of(frame, pyatspi.ROLE_PAGE_TAB)
        for caption in ("Poljubno", "XML", "HTML", "Response", "Request"):
            if caption not in tabs:
                faults.append("no page tab %r in %r" % (caption, tabs))

        # 2. One call by keyboard alone. The window takes the keyboard; the focus starts in the
        # server field.
        subprocess.run(["xdotool", "windowfocus", "--sync", str(win)], check=True)
        time.sleep(0.5)
        start = wait_for(lambda: focused(frame), 10, "the focus in the window")
        if start.name != "Server URL":
            faults.append("the focus starts on %r, not the server field" % start.name)
        stops = []
        for _ in range(4):
            key("Tab")
            node = focused(frame)
            stops.append((node.getRoleName(), node.name) if node else None)
        print("stops: %r" % stops)
        expected = [("push button", "Schema ..."), ("push button", "Pošlji"),
                    ("check box", "Shrani v Poljubno")]
        if stops[:3] != expected:
            faults.append("Tab goes %r, not %r" % (stops[:3], expected))
        if not stops[3] or stops[3][0] != "page tab list":
            faults.append("the fourth Tab reaches %r, not the request pages" % (stops[3],))
        key("Right")  # the first generated page
        key("Tab")
        field = focused(frame)
        if field is None or field.name != "CustomerId":
            faults.append("Tab from the pages reaches %r, not the first field" %
                          (field.name if field else None))
        faults += check_names(frame, "on the GetCustomer page")
        subprocess.run(["xdotool", "type", "--delay", "60", "C-1001"], check=True)
        key("Return")

        # 3. The result and the answer, read through the bus.
        def status():
            for n in walk(frame):
                if n.getRole() in (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATUS_BAR) and \
                        n.name.startswith("HTTP "):
                    return n.name
            return None
        line = wait_for(status, 60, "the result in the status line")
        print("status line: %s" % line)
        if not line.endswith("OK"):
            faults.append("the status line says %r" % line)
        response = [n for n in walk(frame, showing_only=False)
                    if n.name == "Response" and n.getRole() != pyatspi.ROLE_PAGE_TAB]
        texts = []
        for n in response:
            try:
                t = n.queryText()
                texts.append(t.getText(0, t.characterCount))
            except NotImplementedError:
                pass
        if not any("C-1001" in t for t in texts):
            faults.append("the Response pane read through the bus lacks the customer: %r" %
                          [t[:200] for t in texts])
        # 4. Find in the answer by keyboard: Ctrl+F opens the bar under the "Response" pane,
        # the count is read through the bus, and the bar's controls are named too.
        # The browser panes remade the window when they showed the answer; without a window
        # manager here, nothing gives the new one the keyboard.
        win = wait_for(lambda: find_window(tool.pid), 30, "the window")
        subprocess.run(["xdotool", "windowfocus", "--sync", str(win)], check=True)
        time.sleep(0.5)
        key("ctrl+f")
        subprocess.run(["xdotool", "type", "--delay", "60", "C-1001"], check=True)

        def find_count():
            for n in walk(frame):
                if n.getRole() == pyatspi.ROLE_LABEL and re.match(r"^\d+ of \d+$", n.name or ""):
                    return n.name
            return None
        print("find: %s" % wait_for(find_count, 30, "the find bar's count"))
        faults += check_names(frame, "with the find bar open")
        subprocess.run(["import", "-window", "root", os.path.join(args.shots, "a11y-call.png")],
                       check=False)
        close_and_wait(tool)
    except (AssertionError, subprocess.TimeoutExpired) as e:
        faults.append(str(e))
        subprocess.run(["import", "-window", "root", os.path.join(args.shots, "a11y-failure.png")],
                       check=False)
    finally:
        if tool and tool.poll() is None:
            tool.kill()
            tool.wait()
        demo.send_signal(signal.SIGTERM)
        demo.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)
    for f in faults:
        print("FAILED: " + f)
    print("%d faults" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
