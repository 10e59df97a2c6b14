#!/usr/bin/env python3
"""Fragmoor against coreutils split and cat (and par2, when installed).

First touches a large block of anonymous memory once (--touch, default
12G), so that on a freshly booted virtual machine the page cache's growth
doesn't pay the host's first-touch page faults during the timed runs. Makes
its own random input in a scratch folder, times the machine's limit (reading
the input, copying it to one file), runs each pair interleaved after a
warm-up (ours, theirs, ours, theirs, ...), each run into a clean folder or a
fresh name (that side's outputs of the previous round are removed before it,
outside the timing), checks every output it timed against the input, and
reports median and spread (min-max) of wall time, median CPU time (user +
system), peak memory (max RSS) and the ratio ours/theirs. Writes a Markdown table, the raw figures (CSV) and a PNG bar
chart of the ratios, and deletes everything it made in the scratch folder.

    bench/bench.py [--size 1G] [--rounds 5] [--touch 12G] [--out bench/results]
                   [--tool build/fragmoor] [--scratch DIR] [--strict] [--no-chart]
                   [--no-par2]

Needs python3 (standard library only), coreutils and GNU time (Debian time).
The chart needs gnuplot (Debian gnuplot-nox); par2 (Debian par2) is optional.
"""

import argparse
import csv
import datetime
import mmap
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

PART = 730000          # part size of every run, as in the issue
MIB = 1 << 20
GIB = 1 << 30
CHUNK = 8 * MIB
GNU_TIME = "/usr/bin/time"

# Targets at 1 GiB: wall and CPU ratio ours/theirs, and peak memory (bytes).
TARGETS = {
    "split": {"wall": 1.15, "cpu": 1.30, "rss": PART + 8 * MIB},
    "split -n": {"wall": 1.05, "rss": PART + 8 * MIB},
    "split -c": {"wall": 1.10, "rss": PART + 8 * MIB},
    "join": {"wall": 1.05, "rss": 8 * MIB},
    "repair": {"wall": 2.00, "rss": PART + 8 * MIB},
    "check": {"wall": 1.20, "rss": PART + 8 * MIB},
    "join -c": {"wall": 1.10, "rss": 8 * MIB},
    "check -c": {"wall": 1.30, "rss": 8 * MIB},
}


class BenchError(Exception):
    """A run failed or an output was wrong: the benchmark stops."""


# ---------------------------------------------------------------- helpers

def parse_size(text):
    units = {"": 1, "K": 1 << 10, "M": MIB, "G": GIB}
    t = text.strip().upper().removesuffix("IB").removesuffix("B")
    unit = t[-1:] if t[-1:] in units and not t[-1:].isdigit() else ""
    number = t[: len(t) - len(unit)]
    try:
        value = int(float(number) * units[unit])
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a size: {text!r} (e.g. 16M, 1G)")
    return value


def human(n):
    if n % GIB == 0:
        return f"{n // GIB} GiB"
    if n % MIB == 0:
        return f"{n // MIB} MiB"
    return f"{n / MIB:.1f} MiB"


def part_count(size):
    return max(1, -(-size // PART))


def part_length(size, k):
    return min(PART, size - k * PART)


def ours_name(k):
    return f"p.{k:03d}"          # .000 .. .999, then .1000 ...


def theirs_name(k, width):
    return f"q.{k:0{width}d}"


def suffix_width(n):
    return max(4, len(str(n - 1)))


class Run:
    def __init__(self, wall, user, sys_, rss_kib):
        self.wall, self.user, self.sys, self.rss_kib = wall, user, sys_, rss_kib

    @property
    def cpu(self):
        return self.user + self.sys


def timed(argv, cwd, stdout_path, log_path):
    """Runs argv once under GNU time; returns its Run. Fails loudly on a non-zero status.

    Wall time is taken here and CPU time from wait4() on time (both to the
    microsecond; time's own share is well under a millisecond). Peak memory is
    time's %M: the child's own, which wait4() here can't give, since a child
    forked from this large Python process starts with its peak."""
    rusage_path = log_path + ".time"
    with open(stdout_path, "wb") as out, open(log_path, "wb") as err:
        start = time.perf_counter()
        proc = subprocess.Popen([GNU_TIME, "-f", "%e %U %S %M", "-o", rusage_path, *argv],
                                cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        try:
            _, status, usage = os.wait4(proc.pid, 0)
        except BaseException:          # interrupted: leave nothing running
            proc.kill()
            proc.wait()
            raise
        wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        with open(log_path, "rb") as f:
            tail = f.read()[-2000:].decode(errors="replace")
        raise BenchError(f"{' '.join(argv[:8])}{' ...' if len(argv) > 8 else ''} "
                         f"(in {cwd}) exited {proc.returncode}\n{tail}")
    with open(rusage_path) as f:
        rss_kib = int(f.read().split()[-1])
    return Run(wall, usage.ru_utime, usage.ru_stime, rss_kib)


def empty_dir(path):
    for name in os.listdir(path):
        p = os.path.join(path, name)
        if os.path.isdir(p) and not os.path.islink(p):
            shutil.rmtree(p)
        else:
            os.unlink(p)


def settle():
    """Writes back what the last run left dirty, so the next run doesn't pay for it."""
    os.sync()


def remove_files(*paths):
    """Removes the files that exist of these."""
    for path in paths:
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass


def nothing():
    """A side that leaves no output behind."""


def read_exact(f, n):
    data = f.read(n)
    if len(data) != n:
        raise BenchError(f"short read of {f.name}")
    return data


def check_equal_file(path, expected, what):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise BenchError(f"{what}: {path} can't be read: {e}")
    if data != expected:
        raise BenchError(f"{what}: {path} differs from what it should hold "
                         f"({len(data)} bytes, expected {len(expected)})")


def check_parts(folder, names, input_path, size, shadow=None, shadow_name=None, what=""):
    """The folder holds exactly the given parts (and shadow), each equal to its input slice."""
    expected = set(names) | ({shadow_name} if shadow_name else set())
    present = set(os.listdir(folder))
    if present != expected:
        extra = sorted(present - expected)[:5]
        missing = sorted(expected - present)[:5]
        raise BenchError(f"{what}: files in {folder} are wrong: "
                         f"missing {missing}, unexpected {extra}")
    with open(input_path, "rb") as f:
        for k, name in enumerate(names):
            check_equal_file(os.path.join(folder, name),
                             read_exact(f, part_length(size, k)), what)
    if shadow_name:
        check_equal_file(os.path.join(folder, shadow_name), shadow, f"{what} shadow")


def check_sums(folder, names, size, shadow_name, what):
    """p.SUM: the header, one line per part and the shadow file's, checked by xxhsum when installed."""
    path = os.path.join(folder, "p.SUM")
    try:
        with open(path, "rb") as f:
            lines = f.read().decode(errors="replace").split("\n")
    except OSError as e:
        raise BenchError(f"{what}: {path} can't be read: {e}")
    header = f"# fragmoor: {size} bytes, {len(names)} parts of {min(PART, size)} bytes, XXH128"
    listed = names + ([shadow_name] if shadow_name else [])
    body = lines[1:-1]
    if lines[0] != header or lines[-1] != "" or len(body) != len(listed):
        raise BenchError(f"{what}: {path} doesn't start with {header!r} and list {len(listed)} files")
    for line, name in zip(body, listed):
        digits, _, listed_name = line.partition("  ")
        if len(digits) != 32 or any(c not in "0123456789abcdef" for c in digits) or listed_name != name:
            raise BenchError(f"{what}: {path} has {line!r} where {name} belongs")
    xxhsum = shutil.which("xxhsum")
    if xxhsum:
        proc = subprocess.run([xxhsum, "-q", "-c", "p.SUM"], cwd=folder, capture_output=True, text=True)
        if proc.returncode != 0:
            raise BenchError(f"{what}: xxhsum -c p.SUM failed:\n{proc.stdout}{proc.stderr}")


def check_same_content(path, input_path, what):
    if os.path.getsize(path) != os.path.getsize(input_path):
        raise BenchError(f"{what}: {path} has {os.path.getsize(path)} bytes, "
                         f"expected {os.path.getsize(input_path)}")
    with open(path, "rb") as a, open(input_path, "rb") as b:
        while True:
            x, y = a.read(CHUNK), b.read(CHUNK)
            if x != y:
                raise BenchError(f"{what}: {path} differs from the input")
            if not x:
                return


def make_input(path, size):
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(CHUNK, left)
            f.write(os.urandom(n))
            left -= n


def copy_prefix(src, dst, size):
    with open(src, "rb") as a, open(dst, "wb") as b:
        left = size
        while left:
            data = read_exact(a, min(CHUNK, left))
            b.write(data)
            left -= len(data)


def shadow_of(path, size):
    """Exclusive-or of all parts, one full part long (a short last part counts as zero-padded)."""
    length = min(PART, size)
    acc = 0
    with open(path, "rb") as f:
        for k in range(part_count(size)):
            acc ^= int.from_bytes(read_exact(f, part_length(size, k)), "little")
    return acc.to_bytes(length, "little")


def median(values):
    return statistics.median(values)


def spread(values):
    """Median and range of a list of seconds, as "0.430 s (0.412-0.455)"."""
    return f"{median(values):.3f} s ({min(values):.3f}-{max(values):.3f})"


def available_memory():
    """MemAvailable in bytes, or None when it can't be read."""
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except (OSError, ValueError, IndexError):
        pass
    return None


def touch_memory(size):
    """Writes to every page of size bytes of anonymous memory once, then frees it.

    A virtual machine gets its memory from the host page by page, on first
    touch; the guest keeps it after this block is freed, so the page cache
    the runs fill later grows into memory that is already there. Without
    this, the first runs after a boot time the host, not the tools. Leaves
    2 GiB of the available memory alone. Returns the bytes touched."""
    avail = available_memory()
    if avail is not None:
        size = min(size, max(0, avail - 2 * GIB))
    size -= size % mmap.PAGESIZE
    if size <= 0:
        return 0
    block = mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)
    try:
        chunk = b"\1" * (64 * MIB)
        left = size
        while left:
            n = min(len(chunk), left)
            block.write(chunk[:n])
            left -= n
    finally:
        block.close()
    return size


# ---------------------------------------------------------------- the bench

class Bench:
    def __init__(self, args):
        self.args = args
        self.root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        self.tool = os.path.abspath(args.tool)
        self.split = shutil.which("split")
        self.cat = shutil.which("cat")
        self.par2 = None if args.no_par2 else shutil.which("par2")
        self.scratch = args.scratch_dir
        self.logs = os.path.join(self.scratch, "logs")
        os.mkdir(self.logs)
        self.raw = []            # rows for the CSV
        self.results = {}        # (pair, side) -> list of Run
        self.log_no = 0
        self.touched = 0         # bytes of memory touched before measuring

    def log_path(self):
        """A fresh file name for one run's standard output or error (kept small, overwritten)."""
        self.log_no += 1
        return os.path.join(self.logs, f"{self.log_no % 8}.log")

    def record(self, pair, side, label, size, rnd, run):
        self.raw.append({
            "pair": pair, "side": side, "command": label, "size_bytes": size,
            "round": rnd, "wall_s": f"{run.wall:.6f}", "user_s": f"{run.user:.6f}",
            "sys_s": f"{run.sys:.6f}", "max_rss_kib": run.rss_kib,
        })
        if rnd != "warmup":
            self.results.setdefault((pair, side), []).append(run)

    def interleave(self, pair, size, sides, keep_last=False):
        """sides: list of (side, label, clear, run_once); run_once() times one run and checks
        its outputs, clear() removes them. The last round's outputs are removed at the end
        unless keep_last (when the next pair reads them).

        Before each timed run, that side's outputs of the previous round are removed and
        the removal written back, outside the timing: removing a large file that is still
        in the page cache costs about as much as writing it, and a run that writes over
        its old output would be timed with that removal inside."""
        for rnd in ["warmup"] + list(range(1, self.args.rounds + 1)):
            for side, label, clear, run_once in sides:
                clear()
                settle()
                run = run_once()
                self.record(pair, side, label, size, rnd, run)
        if not keep_last:
            for _, _, clear, _ in sides:
                clear()
            settle()
        for side, label, _, _ in sides:
            runs = self.results[(pair, side)]
            print(f"  {pair:<14} {side:<7} wall {spread([r.wall for r in runs]):>24}"
                  f"  cpu {median([r.cpu for r in runs]):8.3f} s"
                  f"  rss {max(r.rss_kib for r in runs) / 1024:8.1f} MiB   {label}",
                  flush=True)

    # -- the runs, each timed, checked and cleaned up

    def limit_runs(self, input_path, size):
        """The machine's limit on this input: reading it, and copying it to one file."""
        copy = os.path.join(self.scratch, "copy")

        def read():
            return timed([self.cat, input_path], self.scratch, os.devnull, self.log_path())

        def copy_once():
            run = timed([self.cat, input_path], self.scratch, copy, self.log_path())
            check_same_content(copy, input_path, "cat in > copy")
            return run

        self.interleave("limit", size, [
            ("read", "cat in > /dev/null", nothing, read),
            ("copy", "cat in > copy", lambda: remove_files(copy), copy_once),
        ])

    def split_runs(self, pair, input_path, size, shadow, no_shadow, sums=False):
        n = part_count(size)
        width = suffix_width(n)
        ours_dir = os.path.join(self.scratch, "ours")
        theirs_dir = os.path.join(self.scratch, "theirs")
        os.makedirs(ours_dir, exist_ok=True)
        os.makedirs(theirs_dir, exist_ok=True)
        flags = (["-n"] if no_shadow else []) + (["-c"] if sums else [])
        ours_argv = [self.tool, "split", input_path, *flags, "-s", str(PART), "-o", "p"]
        theirs_argv = [self.split, "-b", str(PART), "-d", "-a", str(width), input_path, "q."]

        def ours():
            run = timed(ours_argv, ours_dir, self.log_path(), self.log_path())
            if sums:
                check_sums(ours_dir, [ours_name(k) for k in range(n)], size,
                           None if no_shadow else "p.SHA", f"fragmoor {pair}")
                os.unlink(os.path.join(ours_dir, "p.SUM"))
            check_parts(ours_dir, [ours_name(k) for k in range(n)], input_path, size,
                        shadow, None if no_shadow else "p.SHA", f"fragmoor {pair}")
            return run

        def theirs():
            run = timed(theirs_argv, theirs_dir, self.log_path(), self.log_path())
            check_parts(theirs_dir, [theirs_name(k, width) for k in range(n)],
                        input_path, size, what=f"coreutils {pair}")
            return run

        label_ours = f"fragmoor split in {' '.join(flags + ['-s', str(PART)])} -o p".replace("  ", " ")
        self.interleave(pair, size, [
            ("ours", label_ours, lambda: empty_dir(ours_dir), ours),
            ("theirs", f"split -b {PART} -d -a {width} in q.", lambda: empty_dir(theirs_dir), theirs),
        ])

    def make_sets(self, tag, input_path, size, shadow):
        """Part sets that join and repair read: ours (with shadow) and coreutils'."""
        n = part_count(size)
        width = suffix_width(n)
        pset = os.path.join(self.scratch, f"pset{tag}")
        qset = os.path.join(self.scratch, f"qset{tag}")
        os.mkdir(pset)
        os.mkdir(qset)
        timed([self.tool, "split", input_path, "-s", str(PART), "-o", "p"], pset,
              self.log_path(), self.log_path())
        check_parts(pset, [ours_name(k) for k in range(n)], input_path, size, shadow,
                    "p.SHA", "fragmoor split")
        timed([self.split, "-b", str(PART), "-d", "-a", str(width), input_path, "q."], qset,
              self.log_path(), self.log_path())
        check_parts(qset, [theirs_name(k, width) for k in range(n)], input_path, size,
                    what="coreutils split")
        settle()
        return pset, qset

    def join_runs(self, pair, input_path, size, pset, qset):
        n = part_count(size)
        width = suffix_width(n)
        out = os.path.join(pset, "out")
        out2 = os.path.join(qset, "out2")
        qnames = [theirs_name(k, width) for k in range(n)]

        def ours():
            run = timed([self.tool, "join", "p", "as", "out"], pset, self.log_path(), self.log_path())
            check_same_content(out, input_path, f"fragmoor {pair}")
            return run

        def theirs():
            run = timed([self.cat, *qnames], qset, out2, self.log_path())
            check_same_content(out2, input_path, f"cat {pair}")
            return run

        self.interleave(pair, size, [
            ("ours", "fragmoor join p as out", lambda: remove_files(out), ours),
            ("theirs", "cat q.* > out2", lambda: remove_files(out2), theirs),
        ])

    def repair_runs(self, input_path, size, pset):
        n = part_count(size)
        mid = n // 2
        lost_name = ours_name(mid)
        inputs = [ours_name(k) for k in range(n) if k != mid] + ["p.SHA"]
        aside = os.path.join(self.scratch, "lost")
        os.rename(os.path.join(pset, lost_name), aside)
        with open(aside, "rb") as f:
            lost = f.read()
        target = os.path.join(pset, lost_name)

        def ours():
            run = timed([self.tool, "repair", *inputs, "as", lost_name], pset,
                        self.log_path(), self.log_path())
            check_equal_file(target, lost, "fragmoor repair")
            return run

        def theirs():
            return timed([self.cat, *inputs], pset, os.devnull, self.log_path())

        self.interleave("repair", size, [
            ("ours", f"fragmoor repair <{n - 1} parts + p.SHA> as {lost_name}",
             lambda: remove_files(target), ours),
            ("theirs", "cat <the same inputs> > /dev/null", nothing, theirs),
        ])
        os.rename(aside, os.path.join(pset, lost_name))

    def check_runs(self, size, pset):
        """check of the whole set against cat of every part and the shadow file to /dev/null."""
        n = part_count(size)
        inputs = [ours_name(k) for k in range(n)] + ["p.SHA"]
        verdict = (f"p: {n} parts and the shadow file agree; without a checksum file, the parts' "
                   f"order and parts of zero bytes can't be checked.\n").encode()
        if size % PART == 0:   # a full last part is noted before the verdict
            verdict = (f"Note: the last part <{ours_name(n - 1)}> is a full part: a lost end of "
                       f"zero bytes, or an end padded by repair, can't be ruled out without a "
                       f"checksum file.\n").encode() + verdict
        out = os.path.join(self.logs, "check.out")

        def ours():
            run = timed([self.tool, "check", "p"], pset, out, self.log_path())
            check_equal_file(out, verdict, "fragmoor check")
            return run

        def theirs():
            return timed([self.cat, *inputs], pset, os.devnull, self.log_path())

        self.interleave("check", size, [
            ("ours", "fragmoor check p", nothing, ours),
            ("theirs", f"cat <the {n} parts and p.SHA> > /dev/null", nothing, theirs),
        ])

    def checked_runs(self, input_path, size, qset):
        """A set made with split -c: join, checking every part, against cat into a fresh file,
        and check against cat of every file of the set to /dev/null."""
        n = part_count(size)
        width = suffix_width(n)
        cset = os.path.join(self.scratch, "cset")
        os.mkdir(cset)
        timed([self.tool, "split", input_path, "-s", str(PART), "-o", "p", "-c"], cset,
              self.log_path(), self.log_path())
        if not os.path.isfile(os.path.join(cset, "p.SUM")):
            raise BenchError("fragmoor split -c wrote no p.SUM")
        out = os.path.join(cset, "out")
        out2 = os.path.join(qset, "out2")
        qnames = [theirs_name(k, width) for k in range(n)]

        def join_ours():
            run = timed([self.tool, "join", "p", "as", "out"], cset, self.log_path(), self.log_path())
            check_same_content(out, input_path, "fragmoor join of a -c set")
            return run

        def join_theirs():
            run = timed([self.cat, *qnames], qset, out2, self.log_path())
            check_same_content(out2, input_path, "cat join -c")
            return run

        self.interleave("join -c", size, [
            ("ours", "fragmoor join p as out (a -c set)", lambda: remove_files(out), join_ours),
            ("theirs", "cat q.* > out2", lambda: remove_files(out2), join_theirs),
        ])

        inputs = [ours_name(k) for k in range(n)] + ["p.SHA", "p.SUM"]
        verdict = f"p: {n} parts, the shadow file and their checksums agree - the set is whole.\n".encode()
        check_out = os.path.join(self.logs, "check-c.out")

        def check_ours():
            run = timed([self.tool, "check", "p"], cset, check_out, self.log_path())
            check_equal_file(check_out, verdict, "fragmoor check of a -c set")
            return run

        def check_theirs():
            return timed([self.cat, *inputs], cset, os.devnull, self.log_path())

        self.interleave("check -c", size, [
            ("ours", "fragmoor check p (a -c set)", nothing, check_ours),
            ("theirs", f"cat <the {n} parts, p.SHA and p.SUM> > /dev/null", nothing, check_theirs),
        ])
        shutil.rmtree(cset)

    def par2_runs(self, size, qset):
        n = part_count(size)
        width = suffix_width(n)
        qnames = [theirs_name(k, width) for k in range(n)]
        mid = n // 2
        lost_name = qnames[mid]
        target = os.path.join(qset, lost_name)
        with open(target, "rb") as f:
            lost = f.read()

        def remove_par2():
            for name in os.listdir(qset):
                if name.endswith(".par2"):
                    os.unlink(os.path.join(qset, name))

        def create():
            run = timed([self.par2, "create", "-q", "-q", f"-s{PART}", "-c1", "-n1",
                         "q.par2", *qnames], qset, self.log_path(), self.log_path())
            if not os.path.exists(os.path.join(qset, "q.par2")):
                raise BenchError("par2 create wrote no q.par2")
            return run

        def repair():
            run = timed([self.par2, "repair", "-q", "-q", "q.par2"], qset,
                        self.log_path(), self.log_path())
            check_equal_file(target, lost, "par2 repair")
            return run

        self.interleave("par2 create", size,
                        [("par2", "par2 create -s730000 -c1 -n1 q.par2 q.*", remove_par2, create)],
                        keep_last=True)
        # The lost part is the output here: removed before each run, put back after.
        self.interleave("par2 repair", size,
                        [("par2", f"par2 repair q.par2 (lost {lost_name})",
                          lambda: remove_files(target), repair)])
        with open(target, "wb") as f:
            f.write(lost)
        remove_par2()

    # -- the whole programme

    def run(self):
        a = self.args
        size = a.size
        sizes = sorted({max(PART * 3, size // 16), max(PART * 3, size // 4), size})
        if a.touch > 0:
            print(f"touching {human(a.touch)} of memory once", flush=True)
            self.touched = touch_memory(a.touch)
            print(f"  touched {self.touched / GIB:.1f} GiB", flush=True)
        inp = os.path.join(self.scratch, "in")
        print(f"making {human(size)} of random input in {self.scratch}", flush=True)
        make_input(inp, size)
        settle()
        shadow = shadow_of(inp, size)

        print(f"pairs at {human(size)}, {a.rounds} rounds after a warm-up:", flush=True)
        self.limit_runs(inp, size)
        self.split_runs("split", inp, size, shadow, no_shadow=False)
        self.split_runs("split -n", inp, size, shadow, no_shadow=True)
        self.split_runs("split -c", inp, size, shadow, no_shadow=False, sums=True)
        pset, qset = self.make_sets("", inp, size, shadow)
        self.join_runs("join", inp, size, pset, qset)
        self.repair_runs(inp, size, pset)
        self.check_runs(size, pset)
        self.checked_runs(inp, size, qset)
        if self.par2:
            self.par2_runs(size, qset)
        else:
            print("  par2 left out (not installed, or --no-par2)", flush=True)
        shutil.rmtree(pset)
        shutil.rmtree(qset)

        print("split and join at other sizes:", flush=True)
        for s in sizes:
            if s == size:
                continue
            sub = os.path.join(self.scratch, f"in{s}")
            copy_prefix(inp, sub, s)
            settle()
            sub_shadow = shadow_of(sub, s)
            self.split_runs(f"split@{s}", sub, s, sub_shadow, no_shadow=False)
            ps, qs = self.make_sets(str(s), sub, s, sub_shadow)
            self.join_runs(f"join@{s}", sub, s, ps, qs)
            shutil.rmtree(ps)
            shutil.rmtree(qs)
            os.unlink(sub)
        return sizes


# ---------------------------------------------------------------- reporting

def machine_facts(scratch):
    facts = {}
    facts["date"] = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    facts["cores"] = os.cpu_count()
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    facts["cpu"] = model or platform.processor() or "unknown"
    try:
        with open("/proc/meminfo") as f:
            kib = int(f.readline().split()[1])
        facts["memory"] = f"{kib / (1 << 20):.1f} GiB"
    except (OSError, ValueError, IndexError):
        facts["memory"] = "unknown"
    facts["kernel"] = platform.release()
    try:
        facts["fs"] = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "-T", scratch],
                                     capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        facts["fs"] = "unknown"
    return facts


def source_state(root):
    """The commit the tree stands on, and whether it has changes on top."""
    try:
        head = subprocess.run(["git", "-C", root, "rev-parse", "--short", "HEAD"],
                              capture_output=True, text=True, check=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", root, "status", "--porcelain", "--", "src"],
                               capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"
    return head + (" with changes in src/" if dirty else "")


def version_line(argv):
    try:
        out = subprocess.run(argv, capture_output=True, text=True).stdout
        return out.splitlines()[0].strip() if out else "unknown"
    except OSError:
        return "unknown"


def fmt_ratio(x):
    return f"{x:.2f}"


def build_report(bench, sizes, facts, load_before, load_after):
    a = bench.args
    R = bench.results
    lines = []
    verdicts = []
    rows = []   # (label, wall ratio, cpu ratio, wall target) for the chart
    at_target_size = a.size == GIB
    lines.append(f"Fragmoor benchmark, {facts['date']}: {human(a.size)} random input, "
                 f"part size {PART}, {a.rounds} round(s) after a warm-up; wall times as "
                 f"median (min-max), CPU times as medians.")
    lines.append("")
    lines.append(f"Machine: {facts['cores']} cores ({facts['cpu']}), {facts['memory']} memory, "
                 f"Linux {facts['kernel']}, {facts['fs']} file system; load average "
                 f"{load_before:.2f} before, {load_after:.2f} after. "
                 f"Sources: commit {source_state(bench.root)}. "
                 f"{version_line([bench.split, '--version'])}"
                 + (f"; {version_line([bench.par2, '-V'])}" if bench.par2 else "") + ". "
                 + (f"{bench.touched / GIB:.1f} GiB of memory touched once before measuring."
                    if bench.touched else "No memory touched before measuring."))
    lines.append("")
    lines.append("| Pair | Wall ours | Wall theirs | Wall ratio | CPU ours | CPU theirs "
                 "| CPU ratio | Max RSS ours | Max RSS theirs | Target | Verdict |")
    lines.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---|---|")
    for side, title in (("read", "machine: `cat in > /dev/null`"), ("copy", "machine: `cat in > copy`")):
        runs = R[("limit", side)]
        lines.append(f"| {title} | | {spread([r.wall for r in runs])} | | | "
                     f"{median([r.cpu for r in runs]):.3f} s | | | "
                     f"{max(r.rss_kib for r in runs) / 1024:.1f} MiB | reported only | |")
    names = {
        "split": "split",
        "split -n": "split -n",
        "split -c": "split -c",
        "join": "join",
        "repair": "repair",
        "check": "check",
        "join -c": "join of a -c set",
        "check -c": "check of a -c set",
    }
    for pair, title in names.items():
        o, t = R[(pair, "ours")], R[(pair, "theirs")]
        ow, tw = median([r.wall for r in o]), median([r.wall for r in t])
        oc, tc = median([r.cpu for r in o]), median([r.cpu for r in t])
        orss, trss = max(r.rss_kib for r in o) * 1024, max(r.rss_kib for r in t) * 1024
        wr = ow / tw if tw > 0 else float("inf")
        cr = oc / tc if tc > 0 else float("inf")
        tg = TARGETS[pair]
        misses = []
        goal = [f"wall ≤ {tg['wall']:.2f}×"]
        if wr > tg["wall"]:
            misses.append(f"wall {wr:.2f} > {tg['wall']:.2f}")
        if "cpu" in tg:
            goal.append(f"CPU ≤ {tg['cpu']:.2f}×")
            if cr > tg["cpu"]:
                misses.append(f"CPU {cr:.2f} > {tg['cpu']:.2f}")
        goal.append(f"RSS ≤ {tg['rss'] / MIB:.1f} MiB")
        if orss > tg["rss"]:
            misses.append(f"RSS {orss / MIB:.1f} MiB > {tg['rss'] / MIB:.1f} MiB")
        verdict = "met" if not misses else "missed: " + "; ".join(misses)
        verdicts.append((pair, misses))
        rows.append((pair, wr, cr, tg["wall"]))
        lines.append(f"| {title} | {spread([r.wall for r in o])} | {spread([r.wall for r in t])} "
                     f"| **{fmt_ratio(wr)}** | {oc:.3f} s | "
                     f"{tc:.3f} s | {fmt_ratio(cr)} | {orss / MIB:.1f} MiB | {trss / MIB:.1f} MiB | "
                     f"{', '.join(goal)} | {verdict} |")
    if bench.par2:
        for pair, ours_pair, title in (("par2 create", "split", "split vs par2 create"),
                                       ("par2 repair", "repair", "repair vs par2 repair")):
            o, t = R[(ours_pair, "ours")], R[(pair, "par2")]
            ow, tw = median([r.wall for r in o]), median([r.wall for r in t])
            oc, tc = median([r.cpu for r in o]), median([r.cpu for r in t])
            lines.append(f"| {title} | {spread([r.wall for r in o])} | {spread([r.wall for r in t])} "
                         f"| {fmt_ratio(ow / tw)} | {oc:.3f} s | "
                         f"{tc:.3f} s | {fmt_ratio(oc / tc)} | "
                         f"{max(r.rss_kib for r in o) / 1024:.1f} MiB | "
                         f"{max(r.rss_kib for r in t) / 1024:.1f} MiB | reported only | |")
    lines.append("")
    n = part_count(a.size)
    w = suffix_width(n)
    lines.append("The pairs (ours vs theirs, run in turn on the same input, each side in a folder of its own):")
    lines.append("")
    lines.append("- machine: `cat in > /dev/null` reads the input, `cat in > copy` copies it to one "
                 "file; no tool that reads and writes the input can be much faster than these")
    lines.append(f"- split: `fragmoor split in -s {PART} -o p` vs `split -b {PART} -d -a {w} in q.`")
    lines.append(f"- split -n: `fragmoor split in -n -s {PART} -o p` vs the same `split`")
    lines.append(f"- split -c: `fragmoor split in -c -s {PART} -o p` (parts, shadow file and "
                 f"checksum file p.SUM) vs the same `split`")
    lines.append("- join: `fragmoor join p as out` vs `cat q.* > out2`")
    lines.append(f"- repair: `fragmoor repair` of the lost middle part {ours_name(n // 2)} from the "
                 f"{n - 1} other parts and p.SHA vs `cat` of the same {n} inputs > /dev/null")
    lines.append(f"- check: `fragmoor check p` of the whole set ({n} parts and p.SHA) vs `cat` of "
                 f"the same {n + 1} files > /dev/null")
    lines.append("- join of a -c set: `fragmoor join p as out` of a set made with `split -c`, every "
                 "part checked against p.SUM as it is copied, vs `cat q.* > out2`")
    lines.append(f"- check of a -c set: `fragmoor check p` of a set made with `split -c` vs `cat` of "
                 f"its {n + 2} files > /dev/null")
    if bench.par2:
        lines.append(f"- par2 (reported only, beside split and repair): `par2 create -s{PART} -c1 -n1 "
                     f"q.par2 q.*` (one recovery block of the part size) and `par2 repair q.par2` "
                     f"of the lost {theirs_name(n // 2, w)}; par2 runs with its default threads")
    lines.append("")
    if not at_target_size:
        lines.append(f"The targets are set for a 1 GiB input; at {human(a.size)} the verdicts are indicative only.")
        lines.append("")
    lines.append("Seconds per GiB (median wall time / input size):")
    lines.append("")
    lines.append("| Input | fragmoor split | coreutils split | fragmoor join | cat |")
    lines.append("|---:|---:|---:|---:|---:|")
    for s in sizes:
        sp, jp = ("split", "join") if s == a.size else (f"split@{s}", f"join@{s}")
        per = [median([r.wall for r in R[(p, side)]]) / (s / GIB)
               for p, side in ((sp, "ours"), (sp, "theirs"), (jp, "ours"), (jp, "theirs"))]
        lines.append(f"| {human(s)} | " + " | ".join(f"{x:.3f}" for x in per) + " |")
    lines.append("")
    lines.append("Wall: elapsed time; CPU: user + system time; Max RSS: largest peak resident "
                 "memory over the rounds (GNU time's %M). Ratios are ours / theirs (par2 rows: "
                 "ours / par2). Every timed output was checked "
                 "(parts against the input and coreutils' naming, shadow against the XOR of the "
                 "parts, checksum file's lines against the parts with `xxhsum -c` when installed, "
                 "joined file against the input, repaired part against the lost one, check's verdict "
                 "that the set is whole).")
    return "\n".join(lines) + "\n", verdicts, rows


def draw_chart(rows, path, title):
    gnuplot = shutil.which("gnuplot")
    if not gnuplot:
        raise BenchError("gnuplot not found: install it (Debian: apt-get install gnuplot-nox) "
                         "or pass --no-chart")
    data = path + ".dat"
    top = max(max(wr, cr, tg) for _, wr, cr, tg in rows) * 1.12
    with open(data, "w") as f:
        for pair, wr, cr, tg in rows:
            f.write(f'"{pair}" {wr:.4f} {cr:.4f} {tg:.4f}\n')
    script = f"""
set terminal pngcairo size 900,520 font "sans,11"
set output "{path}"
set title "{title}"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set ylabel "ours / theirs"
set yrange [0:{top:.3f}]
set xrange [-0.6:{len(rows) - 0.4}]
set grid ytics
set key top left
set arrow from graph 0, first 1 to graph 1, first 1 nohead dt 2 lc rgb "#444444"
plot "{data}" using 2:xtic(1) title "wall time" lc rgb "#3465a4", \\
     "" using 3 title "CPU time" lc rgb "#73d216", \\
     "" using 4 title "wall target" lc rgb "#888888" fs pattern 4, \\
     "" using ($0 - 0.25):2:(sprintf("%.2f", $2)) with labels offset 0,0.7 notitle, \\
     "" using ($0):3:(sprintf("%.2f", $3)) with labels offset 0,0.7 notitle, \\
     "" using ($0 + 0.25):4:(sprintf("%.2f", $4)) with labels offset 0,0.7 notitle
"""
    try:
        proc = subprocess.run([gnuplot], input=script, text=True, capture_output=True)
    finally:
        os.unlink(data)
    if proc.returncode != 0 or not os.path.exists(path):
        raise BenchError(f"gnuplot failed:\n{proc.stderr}")


def write_csv(rows, path):
    fields = ["pair", "side", "command", "size_bytes", "round", "wall_s", "user_s", "sys_s",
              "max_rss_kib"]
    with open(path, "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=fields)
        w.writeheader()
        w.writerows(rows)


# ---------------------------------------------------------------- main

def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description="Fragmoor vs coreutils split and cat (and par2).")
    ap.add_argument("--size", type=parse_size, default=GIB, help="input size (default 1G)")
    ap.add_argument("--rounds", type=int, default=5, help="timed rounds per pair (default 5)")
    ap.add_argument("--touch", type=parse_size, default=12 * GIB,
                    help="anonymous memory to touch once before measuring, at most the "
                         "available memory less 2 GiB; 0 skips it (default 12G)")
    ap.add_argument("--out", default=os.path.join(root, "bench", "results"),
                    help="folder for results.md, raw.csv and ratios.png (default bench/results)")
    ap.add_argument("--tool", default=os.path.join(root, "build", "fragmoor"),
                    help="the fragmoor program (default build/fragmoor)")
    ap.add_argument("--scratch", default=os.environ.get("TMPDIR", "/tmp"),
                    help="folder in which the scratch folder is made (default $TMPDIR or /tmp)")
    ap.add_argument("--strict", action="store_true", help="exit 1 when a target is missed")
    ap.add_argument("--no-chart", action="store_true", help="don't draw the PNG chart")
    ap.add_argument("--no-par2", action="store_true", help="leave par2 out even when installed")
    args = ap.parse_args()

    if args.size < 3 * PART or args.rounds < 1:
        ap.error(f"--size must be at least {3 * PART} bytes and --rounds at least 1")
    if not (os.path.isfile(args.tool) and os.access(args.tool, os.X_OK)):
        ap.error(f"no fragmoor program at {args.tool} (build it, or give --tool)")
    for prog in ("split", "cat"):
        if not shutil.which(prog):
            ap.error(f"{prog} not found")
    if not os.access(GNU_TIME, os.X_OK):
        ap.error(f"{GNU_TIME} not found (Debian: apt-get install time)")
    if not args.no_chart and not shutil.which("gnuplot"):
        ap.error("gnuplot not found: install it (Debian: apt-get install gnuplot-nox) or pass --no-chart")
    free = shutil.disk_usage(args.scratch).free
    if free < 5 * args.size + GIB // 4:
        ap.error(f"{args.scratch} has {free // MIB} MiB free; needs about {5 * args.size // MIB} MiB")

    args.scratch_dir = tempfile.mkdtemp(prefix="fragmoor-bench-", dir=args.scratch)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    load_before = os.getloadavg()[0]
    try:
        bench = Bench(args)
        sizes = bench.run()
        load_after = os.getloadavg()[0]
        facts = machine_facts(args.scratch_dir)
    except BenchError as e:
        print(f"\nBENCHMARK FAILED: {e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("\ninterrupted", file=sys.stderr)
        return 130
    finally:
        shutil.rmtree(args.scratch_dir, ignore_errors=True)

    report, verdicts, rows = build_report(bench, sizes, facts, load_before, load_after)
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "results.md"), "w") as f:
        f.write(report)
    write_csv(bench.raw, os.path.join(args.out, "raw.csv"))
    if not args.no_chart:
        try:
            draw_chart(rows, os.path.join(args.out, "ratios.png"),
                       f"fragmoor / coreutils, {human(args.size)} input, {facts['date']}")
        except BenchError as e:
            print(f"BENCHMARK FAILED: {e}", file=sys.stderr)
            return 1
    print()
    print(report)
    print(f"written: {os.path.join(args.out, 'results.md')}, raw.csv"
          + ("" if args.no_chart else ", ratios.png"))
    missed = [p for p, m in verdicts if m]
    if missed:
        print(f"targets missed: {', '.join(missed)}"
              + ("" if args.size == GIB else f" (indicative only at {human(args.size)})"))
        if args.strict:
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
