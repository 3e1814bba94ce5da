"""Ctrl-C on every path: orvane-cli stops on SIGINT with exit code 130 and
well-formed partial output, and the package's long calls raise
KeyboardInterrupt from inside the core rather than after it finishes."""

import csv
import io
import json
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import orvane

CLI = os.environ.get("ORVANE_CLI", "orvane-cli")
# Far more than any of these runs needs once stopped: only a run that does
# not stop reaches it.
TIMEOUT = 60

CELL = "0.5,1e-13,0.01,10,50000,1,300"


def catches_sigint(pid):
    """Whether the process has its SIGINT handler installed (Linux)."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("SigCgt:"):
                return int(line.split()[1], 16) >> (signal.SIGINT - 1) & 1 == 1
    return False


def interrupt(args, stdin, delay=0.5):
    """Runs orvane-cli with args, sends SIGINT `delay` seconds after its
    handler is in place, and returns (exit code, stdout, stderr)."""
    run = subprocess.Popen([CLI, *args, "--decimal-separator=."], stdin=stdin,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    deadline = time.monotonic() + TIMEOUT
    while not catches_sigint(run.pid) and time.monotonic() < deadline:
        time.sleep(0.01)
    time.sleep(delay)
    run.send_signal(signal.SIGINT)
    try:
        out, err = run.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        run.kill()
        run.communicate()
        pytest.fail(f"orvane-cli {' '.join(args)} did not stop on SIGINT")
    return run.returncode, out.decode(), err.decode()


@pytest.mark.parametrize("args, message", [
    (["fit", "-"], "orvane-cli: fit: stopped by signal 2\n"),
    (["--batch", "-"], "orvane-cli: stopped by signal 2 after 0 rows\n"),
])
def test_cli_stops_while_standard_input_waits(args, message):
    # A pipe that stays open and empty: the read waits for data that never comes.
    read_end, write_end = os.pipe()
    try:
        code, out, err = interrupt(args, read_end)
    finally:
        os.close(read_end)
        os.close(write_end)
    assert (code, out, err) == (128 + signal.SIGINT, "", message)


@pytest.mark.parametrize("args, message", [
    (["fit"], "orvane-cli: fit: stopped by signal 2\n"),
    (["fit", "--batch"], "orvane-cli: fit: stopped by signal 2 after 0 curves\n"),
])
def test_cli_stops_while_a_fifo_waits_for_its_writer(tmp_path, args, message):
    # A FIFO given by its path that no writer ever opens: open(2) would wait.
    fifo = tmp_path / "curve"
    os.mkfifo(fifo)
    code, out, err = interrupt([*args, str(fifo)], subprocess.DEVNULL)
    assert (code, out, err) == (128 + signal.SIGINT, "", message)


@pytest.mark.parametrize("fmt", ["csv", "json"])
def test_cli_curve_stops_with_the_points_found(fmt):
    code, out, err = interrupt(["--curve=0:0.7:1000000", f"--format={fmt}"], subprocess.DEVNULL,
                               delay=0.3)
    assert code == 128 + signal.SIGINT
    assert err == "orvane-cli: stopped by signal 2 before the last voltage\n"
    if fmt == "json":
        record = json.loads(out)
        assert record["stopped"] is True
        points = record["curve"]
    else:
        rows = list(csv.reader(io.StringIO(out)))
        assert rows[0] == ["V", "I"] and out.endswith("\n")
        points = [[float(v), float(i)] for v, i in rows[1:]]
    assert len(points) < 1000000
    assert all(len(p) == 2 and np.isfinite(p).all() for p in points)


@pytest.mark.parametrize("fmt", ["csv", "json"])
def test_cli_batch_sweep_leaves_out_rows_not_begun(tmp_path, fmt):
    # Every row is read at once (the input fits in the blocks under way) and
    # each scan takes about a second: the signal finds most rows not begun.
    path = tmp_path / "cells.csv"
    path.write_text("S,Jo,Jph,Rs,Rsh,n,T\n" + f"{CELL}\n" * 200)
    code, out, err = interrupt(["--batch", str(path), "--legacy", "--solver=scan", "--jobs=2",
                                f"--format={fmt}"], subprocess.DEVNULL, delay=1.5)
    assert code == 128 + signal.SIGINT, err
    if fmt == "json":
        rows = [json.loads(line) for line in out.splitlines()]
    else:
        rows = list(csv.DictReader(io.StringIO(out)))
    assert err == f"orvane-cli: stopped by signal 2 after {len(rows)} rows\n"
    assert len(rows) < 200
    # Only the row whose sweep was under way may say so, and it is the last.
    kinds = [row["error_kind"] or "" for row in rows]
    assert all(kind == "" for kind in kinds[:-1]), kinds
    assert kinds[-1:] in ([], [""], ["EStopped"])


# The long calls, sized to take well over the signal's delay; each is named
# by the _core function that does its work.
N = 1_000_000
ARGS = (0.5, 1e-13, 0.01, 10, 50000, 1, 300)
FIT_V = np.linspace(-0.2, 0.62, 200_000)
LONG_CALLS = {
    "key_points": lambda: orvane.key_points(*ARGS[:1], np.full(N, 1e-13), *ARGS[2:], threads=1),
    "solve": lambda: orvane.current(*ARGS, np.linspace(0, 0.6, 4 * N), threads=2),
    "fit": lambda: orvane.fit(FIT_V, orvane.current(0.5, 1e-12, 0.01, 2.5, 5e4, 1.2, 300, FIT_V)),
    "fit_many": lambda: orvane.fit_many(
        {"curve": np.repeat([0, 1], FIT_V.size), "V": np.tile(FIT_V, 2),
         "I": np.tile(orvane.current(0.5, 1e-12, 0.01, 2.5, 5e4, 1.2, 300, FIT_V), 2)}, threads=2),
}


@pytest.mark.parametrize("name", LONG_CALLS)
def test_package_calls_raise_keyboard_interrupt_from_inside(name):
    # The signal comes shortly after the core's function begins. Python runs
    # the handler at its next chance: within the call, in the package's frame
    # that made it, when the core looks for signals; otherwise only once the
    # call has returned, in the profile function that sees it return.
    # The thread that sends it is running before the call: starting a thread
    # waits for it to run, and on a loaded machine that wait could outlast
    # the delay, so that the signal would arrive in threading's frame.
    go, cancelled = threading.Event(), threading.Event()

    def send():
        if go.wait(TIMEOUT) and not cancelled.wait(0.05):
            os.kill(os.getpid(), signal.SIGINT)

    sender = threading.Thread(target=send, daemon=True)
    sender.start()

    def profile(frame, event, arg):
        if (event == "c_call" and getattr(arg, "__module__", None) == "orvane._core"
                and arg.__name__ == name):
            go.set()

    handled_in = []

    def handler(signum, frame):
        handled_in.append(frame.f_globals["__name__"])
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGINT, handler)
    sys.setprofile(profile)
    try:
        with pytest.raises(KeyboardInterrupt):
            deadline = time.monotonic() + TIMEOUT
            while time.monotonic() < deadline:  # a call quicker than the delay runs again
                LONG_CALLS[name]()
    finally:
        sys.setprofile(None)
        cancelled.set()
        go.set()
        sender.join()
        signal.signal(signal.SIGINT, previous)
    assert handled_in == ["orvane"]


@pytest.mark.parametrize("call", [
    lambda threads: orvane.key_points(*ARGS, threads=threads),
    lambda threads: orvane.current(*ARGS, 0.3, threads=threads),
    lambda threads: orvane.voltage(*ARGS, -0.001, threads=threads),
    lambda threads: orvane.singlediode(0.005, 1e-13, 10, 50000, 0.026, threads=threads),
    lambda threads: orvane.fit_many([(np.linspace(0, 0.6, 8), np.linspace(-1e-3, 1e-3, 8))],
                                    threads=threads),
])
def test_threads_out_of_range_raise_value_error(call):
    for threads in (0, -1, 1025, 2**32, 2**64):
        with pytest.raises(ValueError, match=f"threads must be from 1 to 1024, not {threads}"):
            call(threads)
    call(1024)


@pytest.mark.parametrize("name", orvane.INPUT_NAMES)
@pytest.mark.parametrize("value", [float("nan"), -np.inf, np.float32("nan")])
def test_sweep_refuses_non_finite_numbers(name, value):
    with pytest.raises(ValueError, match=rf"^sweep: {name} is .*: every parameter must be finite"):
        orvane.sweep(**{name: value})
