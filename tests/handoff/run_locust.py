#!/usr/bin/env python3
"""The exported Locust file run by the real engine: one master and two workers on loopback
against the demo service. Every task must run, with counts near its weight's share; the
requests whose checks hold must have no failures, and the one with a check that cannot hold
must show up as failures.

Usage: run_locust.py RUNNER DEMO_SERVICE"""
import csv
import os
import socket
import subprocess
import sys
import tempfile
import time

RUNNER, DEMO = sys.argv[1], sys.argv[2]

GET_CUSTOMER = ('<?xml version="1.0"?>\r\n<OrderRequest><GetCustomer><CustomerId>%s'
                '</CustomerId></GetCustomer></OrderRequest>\r\n')
# name: (request, weight or None, checks or None)
SUITE = {
    "customer-1": (GET_CUSTOMER % "C-1", None,
                   "status 200\nno-fault\ncontains <CustomerId>C-1</CustomerId>\ntime < 5s\n"),
    "customer-2": (GET_CUSTOMER % "C-2", "2",
                   "# XPath through lxml\ncount //Customer/Phone = 2\n"
                   "xpath //Customer/CustomerId = C-2\nxpath //City ~ ^[A-Z]\n"
                   "valid\n"),
    "dance": ("<OrderRequest><Dance/></OrderRequest>", "3",
              "fault\nfault-string ~ Unknown operation\n"),
    "wrong": (GET_CUSTOMER % "C-3", None, "status 201\n"),
}
WEIGHTS = {"customer-1": 1, "customer-2": 2, "dance": 3, "wrong": 1}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(port, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.1)
    return False


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def main():
    work = tempfile.mkdtemp(prefix="qpt-locust-")
    suite = os.path.join(work, "suite")
    os.mkdir(suite)
    for name, (request, weight, checks) in SUITE.items():
        with open(os.path.join(suite, name + ".xml"), "w", newline="") as f:
            f.write(request)
        if weight:
            with open(os.path.join(suite, name + ".weight"), "w") as f:
                f.write(weight + "\n")
        if checks:
            with open(os.path.join(suite, name + ".checks"), "w") as f:
                f.write(checks)

    demo_port = free_port()
    url = "http://127.0.0.1:%d/soap/IQuarnPortal" % demo_port
    exported = subprocess.run([RUNNER, "export", "locust", suite, "--url", url],
                              capture_output=True, text=True)
    if exported.returncode != 0:
        fail("export: " + exported.stderr)
    locustfile = os.path.join(work, "locustfile.py")
    with open(locustfile, "w") as f:
        f.write(exported.stdout)
    text = exported.stdout
    for part in ("from lxml import etree", "locust.runners.__version__", "@task(3)",
                 "valid (schema validation is not carried"):
        if part not in text:
            fail("the file lacks %r" % part)

    processes = []
    try:
        demo = subprocess.Popen([DEMO, "--port", str(demo_port)], stderr=subprocess.DEVNULL)
        processes.append(demo)
        if not wait_for(demo_port):
            fail("the demo service did not start")
        master_port = free_port()
        stats = os.path.join(work, "run")
        master = subprocess.Popen(
            ["locust", "-f", locustfile, "--master", "--headless", "-u", "20", "-r", "20",
             "-t", "10s", "--expect-workers", "2", "--master-bind-host", "127.0.0.1",
             "--master-bind-port", str(master_port), "--csv", stats, "--only-summary"],
            cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        processes.append(master)
        for _ in range(2):
            processes.append(subprocess.Popen(
                ["locust", "-f", locustfile, "--worker", "--master-host", "127.0.0.1",
                 "--master-port", str(master_port)],
                cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        try:
            output, _ = master.communicate(timeout=90)
        except subprocess.TimeoutExpired:
            fail("the master did not end")
    finally:
        for p in processes:
            if p.poll() is None:
                p.terminate()
        for p in processes:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()

    if "pre 2.0" in output:
        fail("the master refused its workers:\n" + output[-2000:])
    rows = {}
    with open(stats + "_stats.csv", newline="") as f:
        for row in csv.DictReader(f):
            if row["Name"] != "Aggregated":
                rows[row["Name"]] = (int(row["Request Count"]), int(row["Failure Count"]))
    if set(rows) != set(WEIGHTS):
        fail("tasks in the statistics: %s\n%s" % (sorted(rows), output[-2000:]))
    total = sum(count for count, _ in rows.values())
    if total < 100:
        fail("only %d requests ran" % total)
    all_weights = sum(WEIGHTS.values())
    for name, (count, failures) in sorted(rows.items()):
        share, expected = count / total, WEIGHTS[name] / all_weights
        print("%-10s %6d requests (%.3f of all, weight's share %.3f), %d failures"
              % (name, count, share, expected, failures))
        if abs(share - expected) > 0.2 * expected:
            fail("%s ran %.3f of the requests; its weight asks for %.3f" % (name, share, expected))
        if name == "wrong":
            if failures != count:
                fail("the check that cannot hold failed %d of %d times" % (failures, count))
        elif failures:
            failure_file = stats + "_failures.csv"
            fail("%s failed %d times:\n%s" % (name, failures, open(failure_file).read()[:2000]))
    print("ok: %d requests" % total)
    return 0


if __name__ == "__main__":
    sys.exit(main())
