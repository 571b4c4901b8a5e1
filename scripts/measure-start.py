#!/usr/bin/python3
"""Times the real program from its start until its window is shown, with no schema and with
generated request schemas, as a user on an X display would see it.

Two times are taken: the first window of the program's title mapped, and the last one mapped. The
window may be made again shortly after it is first shown (a browser pane changes its surface), so
the last one counts once no other has followed it for a while. That the shown page is painted and
that an event posted then is served within 50 ms is checked in process by the benchmark
BM_WindowStart. Each case runs in a directory of its own holding a copy of the program, so its
settings file (beside the program) names the schema.

Run it on a display of its own, e.g.
  xvfb-run -a -s '-screen 0 1280x800x24' /usr/bin/python3 scripts/measure-start.py \
      build/bin/QuarnPortalTester
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, display, protocol

FIELDS = 50
TITLE = "Quarn Portal Tester"
# How long no newer window may follow the one that counts.
SETTLE = 1.5


def kind(field):
    return {1: 'type="ABC"', 2: 'type="xs:date" minOccurs="0"',
            3: 'type="xs:string" maxOccurs="unbounded"'}.get(field % 5, 'type="xs:string"')


def stored(field):
    return {1: "1", 2: "40077", 3: "one%0D%0Atwo"}.get(field % 5, "stored text")


def prepare(directory, program, operations):
    shutil.copy2(program, os.path.join(directory, "QuarnPortalTester"))
    settings = ["[SETUP]", "RequestPageIndex=2"]
    if operations:
        ops = []
        for op in range(operations):
            fields = "".join(f'<xs:element name="F{f}" {kind(f)}/>' for f in range(FIELDS))
            ops.append(f'<xs:element name="Op{op}"><xs:complexType><xs:sequence>{fields}'
                       '</xs:sequence></xs:complexType></xs:element>')
        schema = ('<?xml version="1.0"?><xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">'
                  '<xs:simpleType name="ABC"><xs:restriction base="xs:string">'
                  '<xs:enumeration value="A"/><xs:enumeration value="B"/>'
                  '</xs:restriction></xs:simpleType>'
                  '<xs:element name="BenchRequest"><xs:complexType><xs:choice>' + "".join(ops) +
                  '</xs:choice></xs:complexType></xs:element></xs:schema>')
        with open(os.path.join(directory, "BenchRequest.xsd"), "w") as f:
            f.write(schema)
        with open(os.path.join(directory, "BenchResponse.xsd"), "w") as f:
            f.write('<?xml version="1.0"?><xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">'
                    '<xs:element name="BenchResponse"><xs:complexType><xs:sequence>'
                    '<xs:element name="Result" type="xs:string"/></xs:sequence>'
                    '</xs:complexType></xs:element></xs:schema>')
        settings.append("SchemaFile=" + os.path.join(directory, "BenchRequest.xsd"))
        for op in range(operations):
            settings.append(f"[tsOp{op}]")
            settings += [f"edtOp{op}_F{f}={stored(f)}" for f in range(FIELDS)]
    return "\n".join(settings) + "\n"


def window_title(disp, window):
    prop = window.get_full_property(disp.intern_atom("_NET_WM_NAME"), 0)
    if prop is not None:
        value = prop.value
        return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)
    name = window.get_wm_name()
    return name or ""


def one_round(disp, directory, settings, timeout):
    with open(os.path.join(directory, "QuarnPortalTester.boot"), "w") as f:
        f.write(settings)
    protocols = disp.intern_atom("WM_PROTOCOLS")
    delete = disp.intern_atom("WM_DELETE_WINDOW")
    start = time.monotonic()
    child = subprocess.Popen([os.path.join(directory, "QuarnPortalTester")], cwd=directory,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    windows = {}  # id -> [window, mapped]
    first = last = None
    try:
        while True:
            now = time.monotonic() - start
            if now > timeout:
                raise RuntimeError("the window was not shown in time")
            if last is not None and now - windows[last][1] > SETTLE:
                break
            if not disp.pending_events():
                time.sleep(0.001)
                continue
            event = disp.next_event()
            if event.type == X.MapNotify and window_title(disp, event.window).startswith(TITLE):
                window = event.window
                windows[window.id] = [window, now]
                last = window.id
                if first is None:
                    first = now
    finally:
        if last is not None:
            window = windows[last][0]
            message = protocol.event.ClientMessage(
                window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
            window.send_event(message, event_mask=0)
            disp.flush()
        try:
            child.wait(timeout=30)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
    return first, windows[last][1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", help="the built QuarnPortalTester")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--sizes", default="0,10,100", help="operations of 50 fields, 0: no schema")
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()

    os.environ.setdefault("QTWEBENGINE_CHROMIUM_FLAGS",
                          "--disable-gpu --disable-background-networking")
    if os.geteuid() == 0:
        os.environ.setdefault("QTWEBENGINE_DISABLE_SANDBOX", "1")
    disp = display.Display()
    disp.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
    disp.flush()

    sizes = [int(s) for s in args.sizes.split(",")]
    results = {}
    with tempfile.TemporaryDirectory(prefix="qpt-start-") as scratch:
        cases = {}
        for size in sizes:
            directory = os.path.join(scratch, f"case{size}")
            os.mkdir(directory)
            cases[size] = (directory, prepare(directory, args.program, size))
        # Rounds take the cases in turn, so a change in the machine's load falls on all alike.
        for _ in range(args.rounds):
            for size in sizes:
                directory, settings = cases[size]
                results.setdefault(size, []).append(
                    one_round(disp, directory, settings, args.timeout))
    empty = statistics.median(u for _, u in results[sizes[0]])
    print(f"{'schema':>14} {'first map':>11} {'last map':>11} {'vs first':>9}")
    for size in sizes:
        mapped = statistics.median(m for m, _ in results[size])
        shown = statistics.median(u for _, u in results[size])
        label = f"{size} x {FIELDS}" if size else "none"
        print(f"{label:>14} {mapped:11.3f} {shown:11.3f} {shown / empty:8.2f}x")
    load = os.getloadavg()[0]
    print(f"medians of {args.rounds} rounds; load average {load:.1f}", file=sys.stderr)


if __name__ == "__main__":
    main()
