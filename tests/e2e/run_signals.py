#!/usr/bin/python3
"""SIGTERM, SIGHUP and SIGINT end the real program as a close of its window does.

For each signal: the built QuarnPortalTester starts from a scratch directory under a virtual
display, sends a call to a loopback server that never answers, and gets the signal in the middle
of it. It must end on its own within a few seconds, with exit code 0 and its settings saved.
Then once more with the settings file replaced by a folder, so that saving fails: the failure
goes to stderr, and no dialog holds the program up (nobody may be there to close one).
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_e2e as e2e  # noqa: E402
import run_live_send as live  # noqa: E402


def start(work, url):
    settings = os.path.join(work, "QuarnPortalTester.boot")
    if os.path.isdir(settings):
        os.rmdir(settings)
    with open(settings, "w", newline="") as f:
        f.write("\r\n".join(["[SETUP]", "ServerCall=" + url, "RequestPageIndex=0",
                             "[TSCUSTOM]", "mCustom=<OrderRequest><GetCustomer/></OrderRequest>"])
                + "\r\n")
    env = dict(os.environ)
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    env.setdefault("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking")
    # The sanitizer build reports the D-Bus client library's own buffer left at exit as a leak
    # and ends with 1; that leak is not ours.
    supp = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "soak", "lsan.supp")
    env["LSAN_OPTIONS"] = ":".join(
        filter(None, [env.get("LSAN_OPTIONS", ""), "suppressions=" + os.path.normpath(supp)]))
    errors = open(os.path.join(work, "stderr.txt"), "wb")
    tool = subprocess.Popen([os.path.join(work, "QuarnPortalTester")], env=env, stderr=errors)
    errors.close()
    return tool, settings


def send_call(tool, server, expected):
    win = e2e.wait_until_settled(tool.pid)
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(win)],
                              capture_output=True, text=True).stdout
    at = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
    # Return in the server field sends, as "Pošlji" does; a window still starting may miss it.
    for attempt in range(5):
        if attempt:
            print("the call did not reach the server: sending again", flush=True)
        e2e.click(int(at["X"]) + 109 + 112, int(at["Y"]) + 11 + 11)
        live.xdotool("key", "Return")
        try:
            live.wait_for(lambda: server.count() >= expected, 10, "the request")
            return
        except AssertionError:
            pass
    raise AssertionError("the call never reached the server")


def end_by(tool, signum):
    started = time.time()
    tool.send_signal(signum)
    try:
        tool.wait(timeout=10)
    except subprocess.TimeoutExpired:
        tool.kill()
        tool.wait()
        raise AssertionError("%s did not end the program" % signal.Signals(signum).name)
    return time.time() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin-dir", required=True)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="qpt_e2e_signals_")
    for name in ("QuarnPortalTester", "quarnportal.xslt"):
        shutil.copy2(os.path.join(args.bin_dir, name), work)
    server = live.StallingServer()
    url = "http://127.0.0.1:%d/soap/IQuarnPortal" % server.port
    calls = 0
    try:
        for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            name = signal.Signals(signum).name
            tool, settings = start(work, url)
            try:
                calls += 1
                send_call(tool, server, calls)
                os.utime(settings, (0, 0))
                took = end_by(tool, signum)
            finally:
                if tool.poll() is None:
                    tool.kill()
                    tool.wait()
            print("%s during a call to the end of the program: %.0f ms" % (name, took * 1000))
            assert tool.returncode == 0, "%s: the tool ended with %s" % (name, tool.returncode)
            assert os.path.getmtime(settings) > 0, "%s: the settings were not saved" % name
            assert "ServerCall=" + url in e2e.read(settings)

        # A save that fails at the end goes to stderr; no dialog waits for a user.
        tool, settings = start(work, url)
        try:
            calls += 1
            send_call(tool, server, calls)
            os.remove(settings)
            os.mkdir(settings)
            took = end_by(tool, signal.SIGTERM)
        finally:
            if tool.poll() is None:
                tool.kill()
                tool.wait()
        said = e2e.read(os.path.join(work, "stderr.txt"))
        print("SIGTERM with a failing save: %.0f ms; stderr: %s" % (took * 1000, said.strip()))
        assert tool.returncode == 0, "the tool ended with %s" % tool.returncode
        assert "QuarnPortalTester: Unable to write to " + settings in said, said
    finally:
        server.close()
    shutil.rmtree(work, ignore_errors=True)
    print("signals: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
