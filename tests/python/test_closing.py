"""End to end: the real stopwell closes a Python application served by vantle.serve(), and the
two examples (threaded_app, send_request) do what docs/vantle.md says. Every application runs
under a made-up name (a link to its program), so stopwell signals nothing else."""

import os
import re
import signal
import subprocess
import sys
import textwrap
import time

from bridge_support import BridgeTestCase

PYTHON_APPLICATION = textwrap.dedent("""\
    import sys
    import vantle

    def handler(request):
        if vantle.is_close_request(request) and sys.argv[2] == "refuse":
            return 409, '{"error":"unsaved work"}'
        return 200, "{}"

    print("ready", flush=True)  # the socket is bound before serve() looks at a client
    closing = vantle.serve(sys.argv[1], handler)
    print("closed by", closing.client, flush=True)
""")


class PythonApplicationTest(BridgeTestCase):

    def start_python_application(self, mode):
        script = os.path.join(self.runtime, "application.py")
        with open(script, "w") as out:
            out.write(PYTHON_APPLICATION)
        name, python = self.link_under_made_up_name(sys.executable)
        process = self.start([python, script, self.identifier, mode], ready=False)
        self.assertEqual(process.stdout.readline(), "ready\n")
        # ready is printed before the registration: wait for the socket itself.
        for _ in range(200):
            if os.path.exists(self.socket_path):
                break
            time.sleep(0.05)
        return name, process

    def stopwell(self, name, *options):
        return subprocess.run([self.program("stopwell"), name, "-p", self.identifier, "-v",
                               *options], capture_output=True, text=True, timeout=60)

    def test_stopwell_closes_it(self):
        name, application = self.start_python_application("accept")
        result = self.stopwell(name, "-k", "20")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        out, _ = application.communicate(timeout=10)
        self.assertEqual(application.returncode, 0)  # left on its own, not killed
        self.assertEqual(out, "closed by stopwell\n")
        self.assertFalse(os.path.exists(self.socket_path))

    def test_an_application_that_declines_is_forced(self):
        name, application = self.start_python_application("refuse")
        self.stopwell(name, "-k", "1")
        application.communicate(timeout=10)
        self.assertEqual(application.returncode, -signal.SIGKILL)


class ExamplesTest(BridgeTestCase):

    def start_threaded_app(self):
        name, program = self.link_under_made_up_name(self.program("threaded_app"), "thr-")
        return name, self.start([program, self.identifier])

    def send_request(self, *arguments):
        return subprocess.run([self.program("send_request"), self.identifier, *arguments],
                              capture_output=True, text=True, timeout=30)

    def test_threaded_app_answers_and_closes_on_request(self):
        name, application = self.start_threaded_app()
        other = self.send_request("ApplicationMain", "/x/Document")
        self.assertEqual((other.returncode, other.stdout), (0, '404 {"error":"unknown request"}\n'))
        result = subprocess.run([self.program("stopwell"), name, "-p", self.identifier, "-k",
                                 "20"], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        out, _ = application.communicate(timeout=10)
        self.assertEqual(application.returncode, 0)
        self.assertRegex(out, r"^closed on request after \d+ ticks\n$")

    def test_threaded_app_leaves_on_sigterm(self):
        _, application = self.start_threaded_app()
        application.send_signal(signal.SIGTERM)
        out, _ = application.communicate(timeout=10)
        self.assertEqual(application.returncode, 0)
        self.assertRegex(out, r"^stopped by signal after \d+ ticks\n$")
        self.assertFalse(os.path.exists(self.socket_path))
        missing = self.send_request("t", "/p")
        self.assertEqual(missing.returncode, 1)
        self.assertIn("No such file or directory", missing.stderr)

    def test_the_guide_shows_the_examples_as_built(self):
        source = os.path.join(os.path.dirname(__file__), "..", "..")
        with open(os.path.join(source, "docs", "vantle.md"), encoding="utf-8") as guide:
            blocks = re.findall(r"^```(?:c|cpp)\n(.*?)^```$", guide.read(), re.S | re.M)
        for example in ("threaded_app.cpp", "send_request.c"):
            with self.subTest(example):
                with open(os.path.join(source, "examples", example), encoding="utf-8") as code:
                    self.assertIn(code.read(), blocks)

    def test_send_request_prints_the_reply(self):
        self.start([self.program("vantle-sample-app"), "--package", self.identifier, "--status",
                    "-2", "--reply", '{"a":"b c"}'])
        result = self.send_request("Target", "/p", '{"k":1}', "[]")
        self.assertEqual((result.returncode, result.stdout), (0, '-2 {"a":"b c"}\n'))
        usage = subprocess.run([self.program("send_request"), self.identifier],
                               capture_output=True, text=True)
        self.assertEqual(usage.returncode, 2)


if __name__ == "__main__":
    import unittest
    unittest.main()
