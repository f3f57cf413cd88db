#!/usr/bin/env python3
"""The queue window and the file intake as a user meets them, on a private display with a
window manager (desktop_session.py), the real program driven by keys:

  not-taken  Files handed over that are not taken (a text file named x.pdf, a .txt, an empty
             .pdf, a path that does not exist) are named with the reason in one message,
             on every road in: the command line of the first copy, a second copy's
             hand-over (beside a good PDF, which is still optimised), Process PDF, and
             after the password prompt when the batch has an encrypted file. A folder's
             non-PDF files are passed over without a word. The program stays up.
  placement  The queue window shown, closed (Alt+F4, through the window manager) and shown
             again stands where it stood, with its size: across reopenings, after the user
             moved it, and after a restart.
  after-preferences
             A file handed over right after Preferences closed (with Esc, then with Enter),
             while the queue window is closed: the job is taken at once, and the queue window
             comes up beside the main window, where the program places it, without a GTK
             message on standard error (its first showing waits for the window manager).
  modal-front
             A modal message stays above every window of the program: after a folder with a
             file that is not a PDF is handed over, the "Files not processed" message comes up
             with the queue window; a real click on the queue window's visible part, then on
             the main window's, leaves the message above both in the window manager's
             stacking order, and it still takes Return.
  pause      Pausing while jobs run shows it: the rows' bars turn from cyan to yellow and
             the status bar says so; starting again brings the cyan bars back and clears
             the status bar. Screenshots of the window mid-run and paused are kept.

    queue_window_test.py BUILD_DIR CASE
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import Failure, main, wait_until  # noqa: E402

MAIN = "PDF Kompax"
QUEUE = "Queue"
NOT_TAKEN = "Files not processed"


def make_sample(session, path):
    subprocess.run([sys.executable, os.path.join(session.source, "resources", "samples",
                                                 "make-sample.py"), path],
                   check=True, stdout=subprocess.DEVNULL, timeout=120)


def traced_messages(session, log):
    """The not-taken messages the program showed, as it traced them (WXTRACE)."""
    text = session.log_text(log)
    messages = []
    for block in text.split("Trace: (kompax-intake) ")[1:]:
        if "not processed" in block.split("\n", 1)[0]:
            lines = []
            for line in block.split("\n")[1:]:
                if "Trace:" in line or line.startswith("(pdfkompax"):
                    break
                lines.append(line)
            messages.append("\n".join(lines).strip())
    return messages


def expect_lines(message, wanted, unwanted=()):
    for line in wanted:
        if line not in message.split("\n"):
            raise Failure("the message lacks \"%s\":\n%s" % (line, message))
    for text in unwanted:
        if text in message:
            raise Failure("the message names \"%s\":\n%s" % (text, message))


def dismiss(session, title):
    """Return on the message (its OK button has the focus); the window goes."""
    window = session.window(title)
    # The message shows its lines: dark text on the dialog's light face.
    shot = session.screenshot(box=session.geometry(window))
    if shot.count(dark) < 300:
        raise Failure("the window \"%s\" shows no text" % title)
    session.key(window, "Return")
    session.gone(title)


# ---- not taken ------------------------------------------------------------------------------
def case_not_taken(session):
    folder = session.fresh_env("not-taken")
    inp = os.path.join(folder, "in")
    with open(os.path.join(inp, "x.pdf"), "w") as f:
        f.write("just some text, no PDF header\n")
    with open(os.path.join(inp, "notes.txt"), "w") as f:
        f.write("notes\n")
    open(os.path.join(inp, "empty.pdf"), "w").close()
    missing = os.path.join(inp, "missing.pdf")
    walked = os.path.join(inp, "walked")
    os.makedirs(walked)
    with open(os.path.join(walked, "readme.txt"), "w") as f:
        f.write("a folder's non-PDF file is passed over without a word\n")
    make_sample(session, os.path.join(inp, "good.pdf"))
    bad = [os.path.join(inp, n) for n in ("x.pdf", "notes.txt", "empty.pdf")] + [missing]
    reasons = {
        bad[0]: "not a PDF file",
        bad[1]: "not a PDF file",
        bad[2]: "the file is empty",
        missing: "the file does not exist",
    }

    # 1. The command line of the first copy.
    first, log = session.start(*(bad + [walked]))
    main_window = session.window(MAIN, 60)
    session.window(NOT_TAKEN, 60)
    session.screenshot(keep="message")
    messages = wait_until(lambda: traced_messages(session, log), 10, "the traced message")
    if len(messages) != 1:
        raise Failure("%d messages for one batch" % len(messages))
    expect_lines(messages[0], ["%s: %s" % (p, r) for p, r in reasons.items()],
                 ["readme.txt", walked])
    if session.windows(QUEUE):
        raise Failure("a queue window for a batch without a PDF")
    dismiss(session, NOT_TAKEN)

    # 2. A second copy hands over a bad file beside a good one: it exits 0, the good one
    # is optimised, the bad one named.
    second, _ = session.start(bad[0], os.path.join(inp, "good.pdf"))
    if second.wait(30) != 0:
        raise Failure("the second copy exited with %d" % second.returncode)
    session.window(NOT_TAKEN, 60)
    messages = wait_until(lambda: traced_messages(session, log)[1:], 10, "the second message")
    expect_lines(messages[0], ["%s: not a PDF file" % bad[0]], ["good.pdf"])
    dismiss(session, NOT_TAKEN)
    output = os.path.join(inp, "good-email.pdf")

    def optimised():
        if not os.path.exists(output) or os.path.getsize(output) < 8:
            return False
        with open(output, "rb") as f:
            return f.read(5) == b"%PDF-"

    wait_until(optimised, 180, "good-email.pdf")

    # 3. Process PDF: the file chooser answered by typing the path.
    session.key(main_window, "ctrl+o")
    chooser = session.window("Choose a PDF file to process")
    session.key(chooser, "ctrl+l")
    session.type_text(bad[2])
    # The chooser completes a typed path in the background, and a Return that comes
    # before the completion has settled is taken by it: Return again while the chooser
    # stays open.
    chooser_title = "Choose a PDF file to process"
    for _ in range(10):
        session.key(chooser, "Return")
        try:
            wait_until(lambda: session.windows(NOT_TAKEN) or not session.windows(chooser_title),
                       5, "the chooser to take the path")
            break
        except Failure:
            pass
    session.window(NOT_TAKEN, 60)
    messages = wait_until(lambda: traced_messages(session, log)[2:], 10, "the third message")
    expect_lines(messages[0], ["%s: the file is empty" % bad[2]])
    dismiss(session, NOT_TAKEN)

    # 4. With an encrypted file in the batch the password prompt comes first, alone; the
    # message follows once it is answered (Cancel queues the file without a password).
    locked = os.path.join(inp, "locked.pdf")
    subprocess.run(["qpdf", "--allow-weak-crypto", "--encrypt", "user", "owner", "128",
                    "--use-aes=n", "--", os.path.join(inp, "good.pdf"), locked], check=True,
                   timeout=60)
    third, _ = session.start(missing, locked)
    if third.wait(30) != 0:
        raise Failure("the third copy exited with %d" % third.returncode)
    prompt = session.window("Enter password", 60)
    if session.windows(NOT_TAKEN):
        raise Failure("the message came up while the password prompt was open")
    session.key(prompt, "Escape")
    session.gone("Enter password")
    session.window(NOT_TAKEN, 60)
    messages = wait_until(lambda: traced_messages(session, log)[3:], 10, "the fourth message")
    expect_lines(messages[0], ["%s: the file does not exist" % missing], ["locked.pdf"])
    dismiss(session, NOT_TAKEN)

    if first.poll() is not None:
        raise Failure("the program ended (status %d)" % first.returncode)
    session.end(first)


# ---- placement ------------------------------------------------------------------------------
def case_placement(session):
    session.fresh_env("placement")
    first, _ = session.start()
    main_window = session.window(MAIN, 60)
    session.move(main_window, 200, 150)
    wait_until(lambda: session.geometry(main_window)[:2] != (0, 0), 10, "the main window moved")

    def show_queue():
        session.key(main_window, "ctrl+2")
        window = session.window(QUEUE)
        # Placed once the window manager has framed it.
        wait_until(lambda: session.frame_extents(window), 10, "the queue window's frame")
        return window, stable_geometry(window)

    def stable_geometry(window):
        last = [None]

        def settled():
            now = session.geometry(window)
            same = now == last[0]
            last[0] = now
            return now if same else None

        return wait_until(settled, 10, "the window to settle")

    def close_queue(window):
        session.key(window, "alt+F4")
        session.gone(QUEUE)

    window, placed = show_queue()
    for n in range(3):
        close_queue(window)
        window, again = show_queue()
        if again != placed:
            raise Failure("shown again (%d): the queue window stands at %s, not %s"
                          % (n + 1, again, placed))

    # Where the user put it, it comes back.
    session.move(window, 420, 330)
    moved = wait_until(lambda: (lambda g: g if g != placed else None)(stable_geometry(window)),
                       10, "the queue window moved")
    close_queue(window)
    window, again = show_queue()
    if again != moved:
        raise Failure("after a move: the queue window stands at %s, not %s" % (again, moved))

    # And after a restart.
    main_placed = session.geometry(main_window)
    session.end(first)
    second, _ = session.start()
    main_window = session.window(MAIN, 60)
    main_again = stable_geometry(main_window)
    if main_again != main_placed:
        raise Failure("after a restart the main window stands at %s, not %s"
                      % (main_again, main_placed))
    window, again = show_queue()
    if again != moved:
        raise Failure("after a restart the queue window stands at %s, not %s" % (again, moved))
    session.end(second)


# ---- modal front ----------------------------------------------------------------------------
def stacking(session):
    """The client windows managed by the window manager, bottom to top."""
    out = session.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], check=False)
    if "#" not in out:
        return []
    return [int(w, 16) for w in out.split("#", 1)[1].replace(",", " ").split()]


def above(session, upper, lower):
    order = stacking(session)
    return upper in order and lower in order and order.index(upper) > order.index(lower)


def inside(point, box):
    x, y = point
    left, top, width, height = box
    return left <= x < left + width and top <= y < top + height


def visible_point(session, window, covering):
    """A point of the window's own area (screen coordinates) that none of the covering
    windows' frames hides."""
    left, top, width, height = session.geometry(window)
    frames = []
    for other in covering:
        x, y, w, h = session.geometry(other)
        extents = session.frame_extents(other) or (0, 0, 0, 0)
        frames.append((x - extents[0], y - extents[2], w + extents[0] + extents[1],
                       h + extents[2] + extents[3]))
    # From the lower right (away from the menu bar, whose clicks are the toolkit's), every
    # fourth pixel, a point a few pixels clear of the others' frames.
    for y in range(top + height - 6, top + 4, -4):
        for x in range(left + width - 6, left + 4, -4):
            if not any(inside((x + dx, y + dy), frame)
                       for frame in frames for dx in (-3, 3) for dy in (-3, 3)):
                return (x, y)
    raise Failure("no visible part of window %d" % window)


def real_click(session, point):
    """A left click at a screen point, as a user's mouse makes it (no activation first)."""
    session.run(["xdotool", "mousemove", "--sync", str(point[0]), str(point[1])])
    session.run(["xdotool", "click", "1"])


def case_modal_front(session):
    folder = session.fresh_env("modal-front")
    batch = os.path.join(folder, "in", "batch")
    os.makedirs(batch)
    make_sample(session, os.path.join(batch, "good.pdf"))
    with open(os.path.join(batch, "x.pdf"), "w") as f:
        f.write("just some text, no PDF header\n")
    first, log = session.start()
    main_window = session.window(MAIN, 60)
    session.move(main_window, 80, 60)
    second, _ = session.start(batch)
    if second.wait(30) != 0:
        raise Failure("the second copy exited with %d" % second.returncode)
    queue = session.window(QUEUE, 60)
    message = session.window(NOT_TAKEN, 60)
    wait_until(lambda: session.frame_extents(queue) and session.frame_extents(message), 10,
               "the windows framed")
    messages = wait_until(lambda: traced_messages(session, log), 10, "the traced message")
    expect_lines(messages[0], ["%s: not a PDF file" % os.path.join(batch, "x.pdf")])

    def stays_above(lower, what):
        # The program may take a moment to bring the message back; then it must stay.
        wait_until(lambda: above(session, message, lower), 10,
                   "the message above the %s after the click" % what)
        for _ in range(10):
            time.sleep(0.1)
            if not above(session, message, lower):
                raise Failure("the %s went above the message again: stacking %s"
                              % (what, stacking(session)))

    for round in range(2):
        real_click(session, visible_point(session, queue, [message]))
        stays_above(queue, "queue window")
        session.screenshot(keep="after-queue-click-%d" % round)
        real_click(session, visible_point(session, main_window, [message, queue]))
        stays_above(main_window, "main window")
        if not above(session, message, queue):
            raise Failure("after the click on the main window the queue window is above the "
                          "message: stacking %s" % stacking(session))
    session.screenshot(keep="message-in-front")
    dismiss(session, NOT_TAKEN)
    if first.poll() is not None:
        raise Failure("the program ended (status %d)" % first.returncode)
    session.end(first, 60)


# ---- pause ----------------------------------------------------------------------------------
def cyan(r, g, b):
    return r < 40 and g > 215 and b > 215


def yellow(r, g, b):
    return r > 215 and g > 215 and b < 40


def red(r, g, b):
    return r > 180 and g < 80 and b < 80


def dark(r, g, b):
    return r + g + b < 200


def case_pause(session):
    folder = session.fresh_env("pause")
    files = []
    for n in range(3):
        path = os.path.join(folder, "in", "slow%d.pdf" % n)
        subprocess.run([sys.executable, os.path.join(session.source, "tests", "app",
                                                     "make-slow-pdf.py"), path, "40"],
                       check=True, timeout=300)
        files.append(path)
    program, _ = session.start(*files)
    window = session.window(QUEUE, 60)
    session.window(MAIN, 60)
    session.activate(window)

    def box():
        x, y, w, h = session.geometry(window)
        return (x, y, w, h)

    # The status bar: the window's lowest 22 pixels, left of the size grip.
    def status_box(b):
        x, y, w, h = b
        return (4, h - 22, w - 40, h - 3)

    def bars(kind):
        def found():
            b = box()
            shot = session.screenshot(box=b)
            return shot if shot.count(kind) > 40 else None
        return found

    shot = wait_until(bars(cyan), 120, "cyan progress bars of running jobs")
    session.screenshot(keep="running", box=box())
    running_status = shot.count(dark, status_box(box()))
    running_yellow = shot.count(yellow)

    # The toolbar's "Pause queue" tool, found by its red stop icon, clicked.
    tool = shot.find(red, (0, 25, shot.width, 110))
    if tool is None:
        raise Failure("no stop icon in the toolbar while jobs run")
    session.click(window, *tool)

    def paused():
        b = box()
        shot = session.screenshot(box=b)
        if shot.count(cyan) == 0 and shot.count(yellow) > 40:
            return shot
        return None

    shot = wait_until(paused, 30, "yellow bars and no cyan once paused")
    session.screenshot(keep="paused", box=box())
    if running_yellow != 0:
        raise Failure("yellow bars while running")
    paused_status = shot.count(dark, status_box(box()))
    if paused_status <= running_status + 20:
        raise Failure("the status bar shows nothing new when paused (%d dark pixels, %d before)"
                      % (paused_status, running_status))

    # The same tool now reads "Start queue": the jobs go on, cyan again, the status bar
    # cleared.
    if shot.find(red, (0, 25, shot.width, 110)) is not None:
        raise Failure("the toolbar still shows the stop icon when paused")
    session.click(window, *tool)
    shot = wait_until(bars(cyan), 30, "cyan bars once started again")
    if shot.count(yellow) != 0:
        raise Failure("yellow bars after starting again")
    wait_until(lambda: session.screenshot(box=box()).count(dark, status_box(box()))
               <= running_status + 5, 10, "the status bar to clear")
    session.end(program, 30)


# ---- after preferences ----------------------------------------------------------------------
def case_after_preferences(session):
    folder = session.fresh_env("after-preferences")
    inp = os.path.join(folder, "in")
    make_sample(session, os.path.join(inp, "sample.pdf"))
    with open(os.path.join(inp, "sample.pdf"), "rb") as f:
        sample = f.read()
    first, log = session.start()
    main_window = session.window(MAIN, 60)
    for n, closer in enumerate(["Escape", "Return", "Escape", "Return"]):
        source = os.path.join(inp, "round%d.pdf" % n)
        with open(source, "wb") as f:
            f.write(sample)
        session.key(main_window, "alt+f", "p")
        preferences = session.window("Preferences")
        session.key(preferences, closer)
        session.gone("Preferences")
        second, _ = session.start(source)
        if second.wait(30) != 0:
            raise Failure("round %d: the second copy exited with %d" % (n, second.returncode))
        wait_until(lambda: "round%d.pdf" % n in session.log_text(log), 8,
                   "round %d: the job of the handed-over file" % n)
        queue = session.window(QUEUE, 30)
        wait_until(lambda: session.frame_extents(queue), 10, "the queue window's frame")
        main_at = session.geometry(main_window)
        # The program puts the queue window's frame 30 pixels right of and below the main
        # window's on its first showing; later showings keep where it stood.
        expected = (main_at[0] + 30, main_at[1] + 30)

        def placed():
            at = session.geometry(queue)[:2]
            return at if at == expected else None

        try:
            wait_until(placed, 10, "the queue window beside the main window")
        except Failure:
            raise Failure("round %d: the queue window stands at %s, not at %s"
                          % (n, session.geometry(queue)[:2], expected))
        session.key(queue, "alt+F4")
        session.gone(QUEUE)
    if first.poll() is not None:
        raise Failure("the program ended (status %d)" % first.returncode)
    session.end(first)
    messages = [line for line in session.log_text(log).splitlines()
                if "Gtk-" in line or "GLib-GObject-" in line]
    if messages:
        raise Failure("GTK messages on standard error:\n" + "\n".join(messages))


CASES = {
    "not-taken": (case_not_taken, ["qpdf"]),
    "placement": (case_placement, []),
    "pause": (case_pause, []),
    "modal-front": (case_modal_front, []),
    "after-preferences": (case_after_preferences, []),
}

if __name__ == "__main__":
    sys.exit(main(CASES))
