#!/usr/bin/env python3
"""The cross-built Windows host under wine, with the test engine: start-up, window, plug-ins,
single instance and the notifications channel. Runs under xvfb-run (without a display wine
cannot create a window). Usage: wine_host.py BIN_DIR WORK_DIR"""
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

BIN = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
WORK = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else ""
PREFIX = os.path.join(WORK, "prefix")
PLUGINS = ["audio_player", "connectivity", "file_drop", "secure_storage", "webrtc", "media_room",
           "clipboard_files", "recorder", "share", "url_launcher"]
STATUS_KEYS = ["supported", "platform", "delivery_mode", "requires_running", "enabled", "messages_enabled",
               "ringing_enabled", "system_sound_managed", "permission_granted", "app_notifications_enabled",
               "push_configured", "registration_enabled", "account_linked", "tray_available", "reason"]


def wine_env():
    env = dict(os.environ)
    env.update(WINEPREFIX=PREFIX, WINEARCH="win64", WINEDEBUG="-all",
               # No prompts to install the .NET runtime or the HTML engine.
               WINEDLLOVERRIDES="mscoree,mshtml=")
    return env


def winpath(path):
    return "Z:" + path.replace("/", "\\")


class Run:
    """One start of Ruvo.exe with a script; its record read back as (verb, value) pairs."""

    counter = 0

    def __init__(self, script, args=(), program="Ruvo.exe"):
        Run.counter += 1
        base = os.path.join(WORK, "run%d" % Run.counter)
        self.script_path, self.record_path = base + ".script", base + ".record"
        self.go_path = base + ".go"
        for p in (self.record_path, self.go_path):
            if os.path.exists(p):
                os.remove(p)
        with open(self.script_path, "w") as f:
            f.write(script.replace("GO_FILE", winpath(self.go_path)))
        env = wine_env()
        env.update(RUVO_TEST_SCRIPT=winpath(self.script_path), RUVO_TEST_RECORD=winpath(self.record_path))
        self.proc = subprocess.Popen(["wine", os.path.join(BIN, program), *args], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait(self, limit=60):
        return self.proc.wait(timeout=limit)

    def records(self):
        if not os.path.exists(self.record_path):
            return []
        out = []
        with open(self.record_path, encoding="utf-8") as f:
            for line in f.read().splitlines():
                verb, _, rest = line.partition(" ")
                out.append((verb, rest))
        return out

    def value(self, verb, index=0):
        found = [rest for v, rest in self.records() if v == verb]
        return json.loads(found[index]) if len(found) > index else None

    def replies(self, method):
        out = []
        for verb, rest in self.records():
            name, _, body = rest.partition(" ")
            if verb == "reply" and name == method:
                out.append(json.loads(body))
        return out

    def wait_for(self, verb, rest="", limit=30):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            if any(v == verb and r.startswith(rest) for v, r in self.records()):
                return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.05)
        return False

    def go(self):
        open(self.go_path, "w").close()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class HostUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(WORK, exist_ok=True)
        env = wine_env()
        if not os.path.exists(os.path.join(PREFIX, "system.reg")):
            # Making a prefix now and then fails on a loaded machine (wineboot has exited with 53):
            # that is wine's set-up, not the host, so it gets one more try on a clean folder.
            for attempt in (1, 2):
                made = subprocess.run(["wineboot", "-i"], env=env, timeout=240,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if made.returncode == 0:
                    break
                subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL, timeout=30)
                if attempt == 2:
                    made.check_returncode()
                shutil.rmtree(PREFIX, ignore_errors=True)
        # One server for every start, so that the single-instance mutex and the windows are shared
        # and each start is quick.
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL, timeout=30)
        cls.server = subprocess.Popen(["wineserver", "-f", "-p"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=wine_env(), stderr=subprocess.DEVNULL, timeout=30)
        try:
            cls.server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            cls.server.kill()

    def setUp(self):
        self.runs = []

    def tearDown(self):
        for r in self.runs:
            r.kill()

    def start(self, script, args=(), program="Ruvo.exe"):
        run = Run(script, args, program)
        self.runs.append(run)
        return run

    def test_start_up_window_and_channel(self):
        # Per DPI: where the window opens; the rest holds at any DPI.
        for dpi, rect in ((144, [15, 15, 1920, 1080]), (120, [12, 12, 1600, 900])):
            with self.subTest(dpi=dpi):
                run = self.start("dpi %d\ncall initialize\ncall status\n"
                                 "call setPushAccount user_id=u%%201 server_url=https://a.example\n"
                                 "call setPushAccount user_id=u1 server_url=https://a.example/\n"
                                 "call clearPushAccount\nclose\n" % dpi,
                                 args=["--one", "two words", "\u00e9"])
                self.assertEqual(run.wait(), 0)
                create = run.value("create")
                self.assertEqual(create["args"], ["--one", "two words", "\u00e9"])
                self.assertEqual(create["app"], "data\\app.so")
                self.assertEqual(create["icu"], "data\\icudtl.dat")

                host = run.value("controller")["host"]
                self.assertEqual((host["class"], host["title"], host["visible"]), ("HOST_RUNNER_WINDOW", "Ruvo", False))
                self.assertEqual(host["rect"], rect)
                # Hidden until the first frame, shown by it.
                self.assertFalse(run.value("first_frame")["visible"])
                self.assertTrue(run.value("revealed")["visible"])
                self.assertEqual(run.value("revealed")["rect"], rect)

                self.assertEqual([r for v, r in run.records() if v == "plugin"], PLUGINS)
                verbs = [v for v, _ in run.records()]
                self.assertLess(verbs.index("plugin"), verbs.index("first_frame"))

                self.assertEqual(run.replies("initialize"), [{"result": False}])
                status = run.replies("status")[0]["result"]
                self.assertEqual(list(status), STATUS_KEYS)
                self.assertEqual((status["reason"], status["platform"], status["account_linked"]),
                                 ("unavailable", "windows", False))
                invalid = {"error": "invalid", "message": "An authenticated workspace is required.", "details": None}
                self.assertEqual(run.replies("setPushAccount"), [invalid, invalid])
                self.assertEqual(run.replies("clearPushAccount"), [{"result": True}])
                # Closed without an account: the window goes, and the engine with it.
                self.assertEqual(verbs[-1], "destroyed")

    def test_second_start_restores_a_hidden_window(self):
        first = self.start("hide\nrecord_window\nmark hidden\nwait_file GO_FILE\nrecord_window\nclose\n")
        self.assertTrue(first.wait_for("mark", "hidden"))
        self.assertFalse(first.value("window")["visible"])

        second = self.start("")
        self.assertEqual(second.wait(), 0)
        self.assertEqual(second.records(), [])  # it never reached the engine
        first.go()
        self.assertEqual(first.wait(), 0)
        shown = first.value("window", 1)
        self.assertTrue(shown["visible"])
        self.assertFalse(shown["iconic"])

    def test_second_start_before_the_first_has_a_window(self):
        first = self.start("dpi_delay 3000\nrecord_window\nclose\n")
        self.assertTrue(first.wait_for("dpi_asked"))
        second = self.start("")
        self.assertEqual(second.wait(), 0)
        self.assertEqual(second.records(), [])
        self.assertEqual(first.wait(), 0)
        # Nothing was restored: the first window still appeared only with its first frame.
        self.assertFalse(first.value("first_frame")["visible"])
        self.assertTrue(first.value("window")["visible"])

    def test_tray_close_to_tray_and_launchers(self):
        run = self.start("call status\ncall setBadge count#=7\ncall openSettings\n"
                         "call openCallSettings device=Camera\n"
                         "call setPushAccount user_id=u1 server_url=https://a.example\n"
                         "close\ndismiss_box\nwait 100\nrecord_window\ntray 514\nwait 100\nrecord_window\n"
                         "close\ndismiss_box\nwait 100\nrecord_window\ncall clearPushAccount\nclose\n")
        self.assertEqual(run.wait(), 0)
        self.assertTrue(run.replies("status")[0]["result"]["tray_available"])
        self.assertEqual(run.replies("setBadge"), [{"result": True}])
        self.assertEqual(run.replies("openSettings"), [{"result": False}])  # wine has no settings pages
        self.assertEqual(run.replies("openCallSettings"),
                         [{"error": "invalid", "message": "Choose microphone or camera settings.", "details": None}])
        # The first close with an account hides the window and says so once; a tray click shows it.
        self.assertEqual([v for v, _ in run.records() if v in ("box", "no_box")], ["box", "no_box"])
        box = run.value("box")
        self.assertEqual(box["title"], "Ruvo is still running")
        self.assertEqual(box["text"], "Ruvo will keep running in the notification area so calls and messages can "
                                      "reach you.\n\nRight-click the Ruvo icon near the clock and choose Quit Ruvo "
                                      "to close it completely.")
        self.assertEqual([run.value("window", i)["visible"] for i in range(3)], [False, True, False])
        # Without the account the last close ends the program.
        self.assertEqual([v for v, _ in run.records()][-1], "destroyed")

        # The Start-menu shortcut: this program's folder and the description. (Wine keeps no property
        # store in a shortcut file, so the identity cannot be read back here.)
        links = [os.path.join(d, "Ruvo.lnk") for d, _, files in os.walk(os.path.join(PREFIX, "drive_c", "users"))
                 if "Ruvo.lnk" in files and d.endswith("Programs")]
        self.assertEqual(len(links), 1)
        with open(links[0], "rb") as f:
            data = f.read()
        utf16 = lambda text: text.encode("utf-16-le")
        program = winpath(os.path.join(BIN, "Ruvo.exe"))
        for text in ("Ruvo - private team conversations", program.rsplit("\\", 1)[0]):
            self.assertIn(utf16(text), data, text)

        # Read back as the shell reads it. Wine keeps no property store in a shortcut file, so the
        # identity is there only on Windows.
        read = subprocess.run(["wine", os.path.join(BIN, "read_shortcut.exe"), winpath(links[0])], env=wine_env(),
                              capture_output=True, timeout=60)
        self.assertEqual(read.returncode, 0, read.stderr)
        link = json.loads(read.stdout.decode("utf-8").strip().splitlines()[-1])
        self.assertEqual(link["target"].lower(), program.lower())
        self.assertEqual(link["folder"].lower(), program.rsplit("\\", 1)[0].lower())
        self.assertEqual(link["description"], "Ruvo - private team conversations")
        self.assertEqual((link["icon"][0].lower(), link["icon"][1]), (program.lower(), 0))
        self.assertIn(link["app_id"], ("Ruvo.Team", None))

    def test_quit_from_the_tray_menu(self):
        # Right button up on the icon; the menu is driven by keys: down to "Open Ruvo", past the
        # separator to "Quit Ruvo", Enter. With an account bound, only "Quit Ruvo" ends the program.
        run = self.start("call setPushAccount user_id=u1 server_url=https://a.example\n"
                         "tray 517\nwait 300\nrecord_menu\nkey 40\nkey 40\nkey 13\nwait 5000\nmark still_running\n")
        self.assertEqual(run.wait(), 0)
        verbs = [v for v, _ in run.records()]
        self.assertEqual(run.value("menu"), True)
        self.assertNotIn("box", verbs)
        self.assertNotIn("mark", verbs)
        self.assertEqual(verbs[-1], "destroyed")

    def test_toast_pipeline_with_recorded_toasts(self):
        # The same program with toasts recorded instead of shown; the event handlers are the host's
        # own, called from another thread as Windows would.
        expiry = int(time.time() * 1000) + 120000
        account = "recipient_id=u1 server_url=https://a.example"
        message = "call showMessage message_id=%s channel_id=ch1 " + account + " expires_at_ms=%d sender_name=Ann\n"
        call = "call showCall id=c1 title=%s channel_id=ch1 " + account + " expires_at#=%d\n"
        script = ("hide\nrecord_window\ncall initialize\n"
                  "call setPushAccount user_id=u1 server_url=https://a.example\ncall requestPermission\n" +
                  call % ("Ann%20%26%20%3CBo%3E", expiry) + call % ("again", expiry) +
                  message % ("m1", expiry) + message % ("m2", expiry) + message % ("m3", expiry) +
                  "toast call.c1 decline\nwait 300\nrecord_window\n"
                  "toast message.m1 snooze\ntoast message.m1 open\nwait 300\n"
                  "toast message.m1 open\ntoast message.m2 fail\nwait 300\ncall status\n"
                  "call clearPushAccount\ntoast message.m3 open\nwait 300\ntoast nothing.here open\nclose\n")
        run = self.start(script, program="RuvoFakeToasts.exe")
        self.assertEqual(run.wait(), 0)
        self.assertEqual(run.replies("initialize"), [{"result": True}])
        self.assertEqual(run.replies("requestPermission"), [{"result": True}])
        self.assertEqual(run.replies("showCall"), [{"result": True}, {"result": False}])
        self.assertEqual(run.replies("showMessage"), [{"result": True}] * 3)

        made = [json.loads(r) for v, r in run.records() if v == "toast_made"]
        self.assertEqual(len(made), 5)
        self.assertEqual(made[0], {"xml": "<toast><visual><binding template=\"ToastGeneric\"><text>Ruvo notifications "
                                          "are ready</text><text>Keep Ruvo running for alerts. Closing the window keeps "
                                          "it in the notification area.</text></binding></visual></toast>",
                                   "expires_in_ms": 10000})
        self.assertIn("<text>Ann &amp; &lt;Bo&gt;</text><text>Incoming call. Open Ruvo to answer.</text>",
                      made[1]["xml"])
        self.assertTrue(0 < made[1]["expires_in_ms"] <= 120000)
        self.assertIn("<text>New message in Ruvo</text>", made[2]["xml"])

        # The decline reaches the application once, with the call's keys, and brings the window back.
        self.assertFalse(run.value("window", 0)["visible"])
        self.assertTrue(run.value("window", 1)["visible"])
        calls = [(r.split(" ", 1)[0], json.loads(r.split(" ", 1)[1])) for v, r in run.records() if v == "host_call"]
        self.assertEqual(calls, [
            ("callAction", {"id": "c1", "title": "Ann & <Bo>", "channel_id": "ch1", "recipient_id": "u1",
                            "server_url": "https://a.example", "expires_at": expiry, "kind": "call",
                            "expires_at_ms": expiry, "call_id": "c1", "action": "decline"}),
            # An unknown action was dropped; a second click on an opened toast sends nothing.
            ("messageAction", {"message_id": "m1", "channel_id": "ch1", "recipient_id": "u1",
                               "server_url": "https://a.example", "expires_at_ms": expiry, "sender_name": "Ann",
                               "kind": "message"})])
        events = [r for v, r in run.records() if v == "toast_event"]
        self.assertEqual(events[-1], '"nothing.here open" no_toast')
        self.assertTrue(all(e.endswith(" sent") for e in events[:-1]), events)
        # A failed toast is withdrawn and the status says so; the account's end withdraws the rest,
        # and the later click of its toast finds nothing to send.
        hidden = [json.loads(r) for v, r in run.records() if v == "toast_hidden"]
        self.assertEqual(hidden, ["call.c1", "message.m1", "message.m2", "message.m3"])
        self.assertEqual(run.replies("status")[0]["result"]["reason"], "unavailable")
        self.assertIn("history_cleared", [v for v, _ in run.records()])

    def test_no_view_exits_1_without_a_loop(self):
        run = self.start("no_view\n")
        self.assertEqual(run.wait(30), 1)
        verbs = [v for v, _ in run.records()]
        self.assertIn("controller", verbs)
        self.assertNotIn("plugin", verbs)
        self.assertNotIn("first_frame", verbs)
        self.assertEqual(verbs[-1], "destroyed")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
