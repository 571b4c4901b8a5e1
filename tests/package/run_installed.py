#!/usr/bin/python3
"""The installed package, used by an ordinary user.

Runs the tool from a root the package was installed into (by check_package.sh), as a user who
cannot write beside the executable, under the current X display (the test runs under xvfb-run),
against the installed demo service. Three starts:

1. a first start with no settings at all, closed at once: the settings file appears in the
   user's config directory, nothing beside the executable;
2. settings that select the sample GetCustomer page and the demo service: a click on "Pošlji"
   writes "tmp.xml" and "tmp.html" in the user's cache directory;
3. a restart that only clicks "Pošlji" again: the server, the page and the field values the tool
   wrote back at the second close bring the same answer; both calls are in the history in the
   user's state directory.
"""
import argparse
import json
import os
import pwd
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import run_e2e as e2e  # noqa: E402


class User:
    """The user the tool runs as: "nobody" when the test runs as root, else the test's own."""

    def __init__(self, home):
        self.switch = os.geteuid() == 0
        entry = pwd.getpwnam("nobody") if self.switch else pwd.getpwuid(os.geteuid())
        self.uid, self.gid = entry.pw_uid, entry.pw_gid
        self.home = home

    def own(self, path):
        if self.switch:
            for top, dirs, files in os.walk(path):
                for name in [top] + [os.path.join(top, n) for n in dirs + files]:
                    os.chown(name, self.uid, self.gid)

    def command(self, argv):
        if not self.switch:
            return argv
        return ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid, "--clear-groups",
                "--"] + argv

    def environment(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env["HOME"] = self.home
        env["USER"] = env["LOGNAME"] = pwd.getpwuid(self.uid).pw_name
        run = os.path.join(self.home, ".run")
        os.makedirs(run, mode=0o700, exist_ok=True)
        env["XDG_RUNTIME_DIR"] = run
        # The display's key, readable by the user.
        if os.environ.get("XAUTHORITY"):
            key = os.path.join(self.home, ".Xauthority")
            shutil.copyfile(os.environ["XAUTHORITY"], key)
            env["XAUTHORITY"] = key
        # The engine's own sandbox needs kernel features a test machine may lack.
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
        env.setdefault("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking")
        self.own(self.home)
        return env


def start_and_send(user, tool_path, html, send, ended=None):
    """Starts the tool as the user, clicks "Pošlji" when asked, and closes the window; when
    ended is given, only once it holds (the call has ended, not only written its files)."""
    for path in (html, html[:-len("html")] + "xml"):
        if os.path.exists(path):
            os.remove(path)
    tool = subprocess.Popen(user.command([tool_path]), env=user.environment(), cwd=user.home)
    try:
        e2e.wait_for(lambda: e2e.find_window(tool.pid) is not None, 60, "the window")

        def win():
            e2e.wait_for(lambda: e2e.find_window(tool.pid) is not None, 30, "the window")
            return e2e.find_window(tool.pid)

        if send:
            e2e.press_send(win, html)
            e2e.wait_for(lambda: os.path.exists(html) and os.path.getsize(html) > 0, 30, "tmp.html")
        if ended:
            e2e.wait_for(ended, 30, "the end of the call")
        e2e.close_and_wait(tool, win)
    finally:
        if tool.poll() is None:
            tool.kill()
            tool.wait()
    assert tool.returncode == 0, "the tool ended with %s" % tool.returncode


def call_folders(history):
    if not os.path.isdir(history):
        return []
    return sorted(n for n in os.listdir(history) if not n.startswith("."))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True, help="the root the package was installed into")
    args = parser.parse_args()

    root = os.path.abspath(args.root)
    bindir = os.path.join(root, "usr", "bin")
    tool_path = os.path.join(bindir, "QuarnPortalTester")
    examples = os.path.join(root, "usr", "share", "quarnportaltester", "examples")
    home = os.path.join(os.path.dirname(root), "home")
    os.makedirs(home, exist_ok=True)
    user = User(home)
    # Installed programs lie in a directory their users cannot write.
    os.chmod(bindir, 0o555)

    config = os.path.join(home, ".config", "QuarnPortalTester", "QuarnPortalTester.boot")
    cache = os.path.join(home, ".cache", "QuarnPortalTester")
    html, xml = os.path.join(cache, "tmp.html"), os.path.join(cache, "tmp.xml")

    port = e2e.free_port()
    demo = subprocess.Popen(user.command([os.path.join(bindir, "quarn_demo_service"), "--port",
                                          str(port)]), env=user.environment(),
                            stderr=subprocess.PIPE)
    try:
        e2e.wait_for(lambda: e2e.listening(port), 10, "the demo service")
        server = "http://127.0.0.1:%d/soap/IQuarnPortal" % port

        # A call is in the history once it has ended; closing the window before that would end
        # it as a call cut short.
        history = os.path.join(home, ".local", "state", "QuarnPortalTester", "history")

        start_and_send(user, tool_path, html, send=False)
        assert os.path.isfile(config), "no settings in the config directory after a first start"
        assert "[SETUP]" in e2e.read(config), e2e.read(config)
        print("ok first start")

        with open(config, "w", newline="") as f:
            f.write(e2e.settings_text(os.path.join(examples, "OrderRequest.xsd"), server, 1,
                                      {"TSGETCUSTOMER": {"edtGetCustomer_CustomerId": "C-4711"}}))
        user.own(os.path.dirname(config))
        before = len(call_folders(history))
        start_and_send(user, tool_path, html, send=True,
                       ended=lambda: len(call_folders(history)) > before)
        assert "<CustomerId>C-4711</CustomerId>" in e2e.read(xml), e2e.read(xml)
        assert "Customer number" in e2e.read(html), e2e.read(html)[:2000]
        print("ok send")

        before = len(call_folders(history))
        start_and_send(user, tool_path, html, send=True,
                       ended=lambda: len(call_folders(history)) > before)
        assert "<CustomerId>C-4711</CustomerId>" in e2e.read(xml), e2e.read(xml)
        settings = e2e.read(config)
        for key in ("ServerCall=" + server, "RequestPageIndex=1", "edtGetCustomer_CustomerId=C-4711",
                    "Width="):
            assert key in settings, "settings lack %s:\n%s" % (key, settings)
        print("ok restart")

        # Both calls are in the history, in the user's state directory. (A click the window
        # missed while starting is made again, so a slow machine may have sent once more.)
        for folder in call_folders(history):
            with open(os.path.join(history, folder, "call.json"), encoding="utf-8") as f:
                call = json.load(f)
            assert call["url"] == server and call["outcome"] == "ok", call

        left = sorted(n for n in os.listdir(bindir)
                      if n not in ("QuarnPortalTester", "quarnportal-run", "quarn_demo_service"))
        assert not left, "files written beside the executable: %s" % left
    finally:
        log = e2e.stop_demo(demo)
    calls = log.count("PrepareResponse")
    assert calls >= 2, "the demo service logged %d calls, not 2:\n%s" % (calls, log)
    print("installed package ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
