"""A private X display with a window manager, and the window program pdfkompax run on it
as a user runs it: real key presses and window-manager commands through xdotool, window
geometry through xwininfo, screenshots through ImageMagick's import, checked by pixels.

Every session has its own Xvfb (so no other test's windows or pointer get in the way), an
openbox window manager (frame decorations, Alt+F4), and fresh HOME, XDG and TMPDIR
folders. Everything it starts is ended by its process id when the session closes.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77  # CTest's skip status (SKIP_RETURN_CODE)
TOOLS = ["Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import", "convert"]


class Failure(Exception):
    pass


def strict():
    return os.environ.get("KOMPAX_STRICT_TESTS") == "1"


def require_tools(extra=()):
    """Leaves the test when a tool is missing: a skip, or a failure under the strict switch."""
    missing = [t for t in list(TOOLS) + list(extra) if shutil.which(t) is None]
    if not missing:
        return
    message = "missing: " + ", ".join(missing)
    if strict():
        print("KOMPAX_STRICT_TESTS: " + message, file=sys.stderr)
        sys.exit(1)
    print("skipped: " + message)
    sys.exit(SKIP)


def wait_until(condition, seconds, what):
    """Polls the condition every 0.1 s; its last true-ish value, or a Failure."""
    end = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("%s: not within %g s" % (what, seconds))
        time.sleep(0.1)


class Image:
    """An RGB picture read from a PPM (P6, 8 bits)."""

    def __init__(self, data):
        parts = []
        at = 0
        while len(parts) < 4:
            while data[at : at + 1].isspace():
                at += 1
            if data[at : at + 1] == b"#":
                at = data.index(b"\n", at) + 1
                continue
            end = at
            while not data[end : end + 1].isspace():
                end += 1
            parts.append(data[at:end])
            at = end
        if parts[0] != b"P6" or parts[3] != b"255":
            raise Failure("not an 8-bit PPM")
        self.width = int(parts[1])
        self.height = int(parts[2])
        self.pixels = data[at + 1 : at + 1 + self.width * self.height * 3]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i : i + 3])

    def find(self, predicate, box=None):
        """The centre of the pixels that match, or None."""
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        xs = ys = n = 0
        for y in range(max(y0, 0), min(y1, self.height)):
            for x in range(max(x0, 0), min(x1, self.width)):
                if predicate(*self.pixel(x, y)):
                    xs += x
                    ys += y
                    n += 1
        return (xs // n, ys // n) if n else None

    def count(self, predicate, box=None):
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        n = 0
        for y in range(max(y0, 0), min(y1, self.height)):
            row = self.pixels[(y * self.width) * 3 : (y * self.width + self.width) * 3]
            for x in range(max(x0, 0), min(x1, self.width)):
                if predicate(row[x * 3], row[x * 3 + 1], row[x * 3 + 2]):
                    n += 1
        return n


class Session:
    def __init__(self, build_dir, name):
        self.build = os.path.abspath(build_dir)
        self.program = os.path.join(self.build, "app", "program", "pdfkompax")
        if not os.access(self.program, os.X_OK):
            raise Failure("no program at " + self.program)
        self.source = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
        # Screenshots the tests keep: <build>/tests/app/desktop/<name>-*.png
        self.shots = os.path.join(self.build, "tests", "app", "desktop")
        os.makedirs(self.shots, exist_ok=True)
        self.name = name
        # A short root: the program's socket path must fit in a socket address.
        self.root = tempfile.mkdtemp(prefix="/tmp/kq-")
        self.processes = []
        self.env = None
        self.copies = 0
        self.display = None
        self._start_display()

    # -- the display ----------------------------------------------------------------------
    def _start_display(self):
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write_end)
        number = b""
        end = time.monotonic() + 30
        while not number.endswith(b"\n"):
            if time.monotonic() > end or xvfb.poll() is not None:
                raise Failure("Xvfb did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        base = dict(os.environ)
        base["DISPLAY"] = self.display
        self.base_env = base
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=base,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(wm)
        # The window manager runs once it owns the screen's manager selection.
        wait_until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False), 30, "openbox")

    def run(self, args, check=True, env=None):
        done = subprocess.run(args, env=env or self.base_env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=60)
        if check and done.returncode != 0:
            raise Failure("%s: status %d: %s" % (" ".join(args), done.returncode, done.stderr))
        return done.stdout

    # -- the user's folders and the program --------------------------------------------------
    def fresh_env(self, name):
        """Fresh HOME, XDG and TMPDIR folders; the next copies of the program use them."""
        folder = os.path.join(self.root, name)
        for sub in ("home", "config", "data", "run", "tmp", "in", "work"):
            os.makedirs(os.path.join(folder, sub), exist_ok=True)
        os.chmod(os.path.join(folder, "run"), 0o700)
        env = dict(self.base_env)
        env.update({
            "HOME": os.path.join(folder, "home"),
            "XDG_CONFIG_HOME": os.path.join(folder, "config"),
            "XDG_DATA_HOME": os.path.join(folder, "data"),
            "XDG_RUNTIME_DIR": os.path.join(folder, "run"),
            "TMPDIR": os.path.join(folder, "tmp"),
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
            # What the program tells about a hand-over also goes to its log.
            "WXTRACE": "kompax-intake",
            "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=1",
        })
        self.env = env
        self.folder = folder
        return folder

    def start(self, *args):
        """Starts a copy of the program in the work folder; answers (process, log path)."""
        self.copies += 1
        log = os.path.join(self.root, "copy%d.log" % self.copies)
        with open(log, "wb") as out:
            process = subprocess.Popen([self.program] + list(args), env=self.env,
                                       cwd=os.path.join(self.folder, "work"), stdout=out,
                                       stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process, log

    def end(self, process, seconds=20):
        """SIGTERM ends the program as closing its window does; it must exit 0."""
        process.send_signal(signal.SIGTERM)
        try:
            status = process.wait(seconds)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end within %d s of SIGTERM" % seconds)
        if status != 0:
            raise Failure("the program exited with %d" % status)

    @staticmethod
    def log_text(log):
        with open(log, "rb") as f:
            return f.read().decode("utf-8", "replace")

    # -- windows --------------------------------------------------------------------------
    def windows(self, title):
        """Ids of the mapped windows with exactly this title."""
        out = self.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                       check=False)
        return [int(w) for w in out.split()]

    def window(self, title, seconds=30):
        return wait_until(lambda: (self.windows(title) or [None])[0], seconds,
                          "a window \"%s\"" % title)

    def gone(self, title, seconds=30):
        wait_until(lambda: not self.windows(title), seconds, "the window \"%s\" to go" % title)

    def geometry(self, window):
        """(x, y, width, height) of the window's own area on the screen (inside the frame)."""
        values = {}
        for line in self.run(["xwininfo", "-id", str(window)]).splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def frame_extents(self, window):
        out = self.run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], check=False)
        if "=" not in out:
            return None
        return tuple(int(v) for v in out.split("=")[1].split(","))

    def activate(self, window):
        self.run(["xdotool", "windowactivate", "--sync", str(window)])
        wait_until(lambda: self.run(["xdotool", "getactivewindow"], check=False).strip()
                   == str(window), 10, "window %d to take the focus" % window)

    def key(self, window, *keys):
        """Real key presses into the window, once it has the focus."""
        self.activate(window)
        self.run(["xdotool", "key", "--clearmodifiers", "--delay", "80"] + list(keys))

    def click(self, window, x, y):
        """A real left click at a point of the window (its own coordinates)."""
        self.activate(window)
        left, top, _, _ = self.geometry(window)
        self.run(["xdotool", "mousemove", "--sync", str(left + x), str(top + y)])
        self.run(["xdotool", "click", "1"])

    def type_text(self, text):
        self.run(["xdotool", "type", "--delay", "20", text])

    def move(self, window, x, y):
        """Moves the window's frame as the window manager does for a user's drag."""
        self.run(["xdotool", "windowmove", "--sync", str(window), str(x), str(y)], check=False)

    # -- pictures ---------------------------------------------------------------------------
    def screenshot(self, keep=None, box=None):
        """The screen (or a box of it) as an Image; kept as <shots>/<name>-<keep>.png."""
        png = os.path.join(self.root, "shot.png")
        self.run(["import", "-window", "root", png])
        crop = []
        if box:
            x, y, w, h = box
            crop = ["-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage"]
        if keep:
            self.run(["convert", png] + crop + [self.shot_path(keep)])
        ppm = subprocess.run(["convert", png] + crop + ["ppm:-"], env=self.base_env,
                             stdout=subprocess.PIPE, check=True, timeout=60).stdout
        return Image(ppm)

    def shot_path(self, keep):
        return os.path.join(self.shots, "%s-%s.png" % (self.name, keep))

    # -- the end ----------------------------------------------------------------------------
    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.kill()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    pass
        shutil.rmtree(self.root, ignore_errors=True)


def main(cases):
    """Runs the case named on the command line: BUILD_DIR CASE."""
    if len(sys.argv) != 3 or sys.argv[2] not in cases:
        print("usage: %s BUILD_DIR {%s}" % (sys.argv[0], "|".join(sorted(cases))),
              file=sys.stderr)
        return 2
    extra = cases[sys.argv[2]][1]
    require_tools(extra)
    session = None
    try:
        session = Session(sys.argv[1], sys.argv[2])
        cases[sys.argv[2]][0](session)
    except Failure as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        if session is not None:
            for n in range(1, session.copies + 1):
                log = os.path.join(session.root, "copy%d.log" % n)
                if os.path.exists(log):
                    print("--- copy%d.log\n%s" % (n, Session.log_text(log)[-4000:]),
                          file=sys.stderr)
        return 1
    finally:
        if session is not None:
            session.close()
    print("passed")
    return 0
