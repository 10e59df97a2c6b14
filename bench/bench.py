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
reports median and spread (min-max) of wall time, the ratio of the medians
ours/theirs, the ratio of the median CPU times (user + system) and our peak
memory (max RSS). Writes a Markdown table, the raw figures (CSV) and a PNG
bar chart of the ratios, and deletes everything it made in the scratch folder.

Each pair has its own part size: 730000 bytes, or large parts of 256 MiB
(a quarter of the input when that is smaller, so that a set still has four
parts). Two pairs run a pipeline (split from a pipe, join into a pipe); they
time the whole pipeline and take our memory from a GNU time of its own around
our process inside it. A fragmoor that can't read the standard input or
write the standard output yet gets those rows skipped with a note.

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
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20
GIB = 1 << 30
SMALL_PART = 730000    # the part size of most pairs
LARGE_PART = 256 * MIB  # large parts, written side by side; at most a quarter of the input
CHUNK = 8 * MIB
GNU_TIME = "/usr/bin/time"
RSS_TARGET = 64 * MIB  # our peak memory, every pair

# The table's rows, in order: key, our command, theirs, wall target at 1 GiB (ours / theirs),
# and whether the pair uses the large parts.
PAIRS = [
    ("split", "split", "`split -b {s}`", 1.00, False),
    ("split -n large", "split -n", "`split -b {s}`", 1.05, True),
    ("split large", "split", "`split -b {s}`", 1.30, True),
    ("split -c", "split -c", "`split -b {s}`", 1.10, False),
    ("join", "join", "`cat` of the parts to a file", 1.05, False),
    ("join -c", "join of a -c set", "`cat` of the parts to a file", 1.10, False),
    ("check", "check", "`cat` of the set to /dev/null", 1.20, False),
    ("check large", "check", "`cat` of the set to /dev/null", 1.20, True),
    ("repair", "repair", "`cat` of its inputs to /dev/null", 1.20, False),
    ("repair large", "repair", "`cat` of its inputs to /dev/null", 1.50, True),
    ("check -c", "check of a -c set", "`cat` of the set to /dev/null", 1.30, False),
    ("split -n", "split -n", "`split -b {s}`", 1.05, False),
    ("split pipe", "split from a pipe", "`split -b {s}` from a pipe", 1.10, False),
    ("join pipe", "join into a pipe", "`cat` of the parts into a pipe", 1.10, False),
]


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


def large_part(size):
    """256 MiB, or a quarter of the input (rounded up) when that is less: four parts or more."""
    return min(LARGE_PART, -(-size // 4))


def size_arg(part):
    """The part size as both tools take it on the command line: 256M, or bytes."""
    return f"{part // MIB}M" if part % MIB == 0 else str(part)


def parts_words(part):
    return f"{human(part)} parts" if part % MIB == 0 else f"{part}-byte parts"


def part_count(size, part):
    return max(1, -(-size // part))


def part_length(size, part, k):
    return min(part, size - k * part)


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


def tail_of(*paths):
    """The last 2000 bytes of each of these files that has any, for a failure's message."""
    texts = []
    for path in paths:
        try:
            with open(path, "rb") as f:
                f.seek(max(0, os.path.getsize(path) - 2000))
                texts.append(f.read().decode(errors="replace"))
        except OSError:
            pass
    return "".join(texts)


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
        raise BenchError(f"{' '.join(argv[:8])}{' ...' if len(argv) > 8 else ''} "
                         f"(in {cwd}) exited {proc.returncode}\n{tail_of(log_path)}")
    with open(rusage_path) as f:
        rss_kib = int(f.read().split()[-1])
    return Run(wall, usage.ru_utime, usage.ru_stime, rss_kib)


def inner_figures(path):
    """Exit status and peak memory (KiB) that `time -f '%x %M' -o path` wrote for one process."""
    try:
        with open(path) as f:
            lines = [line for line in f.read().split("\n") if line.strip()]
        if any(line.startswith("Command terminated") for line in lines):
            return -1, 0
        status, rss_kib = lines[-1].split()
        return int(status), int(rss_kib)
    except (OSError, ValueError, IndexError):
        raise BenchError(f"GNU time wrote no exit status and peak memory to {path}")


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


def check_slice(path, source, offset, length, what):
    """path holds exactly length bytes of source from offset on (compared a block at a time)."""
    try:
        actual = os.path.getsize(path)
    except OSError as e:
        raise BenchError(f"{what}: {path} can't be read: {e}")
    if actual != length:
        raise BenchError(f"{what}: {path} has {actual} bytes, expected {length}")
    with open(path, "rb") as a, open(source, "rb") as b:
        b.seek(offset)
        left = length
        while left:
            n = min(CHUNK, left)
            if read_exact(a, n) != read_exact(b, n):
                raise BenchError(f"{what}: {path} differs from what it should hold")
            left -= n


def check_same_content(path, reference, what):
    check_slice(path, reference, 0, os.path.getsize(reference), what)


def check_parts(folder, names, input_path, size, part, shadow_path=None, shadow_name=None,
                sum_name=None, what=""):
    """The folder holds exactly the given parts (and shadow, and checksum file, checked by
    check_sums), each part equal to its input slice and the shadow to shadow_path."""
    expected = set(names) | {name for name in (shadow_name, sum_name) if name}
    present = set(os.listdir(folder))
    if present != expected:
        extra = sorted(present - expected)[:5]
        missing = sorted(expected - present)[:5]
        raise BenchError(f"{what}: files in {folder} are wrong: "
                         f"missing {missing}, unexpected {extra}")
    for k, name in enumerate(names):
        check_slice(os.path.join(folder, name), input_path, k * part,
                    part_length(size, part, k), what)
    if shadow_name:
        check_same_content(os.path.join(folder, shadow_name), shadow_path, f"{what} shadow")


def check_sums(folder, names, size, part, shadow_name, what):
    """p.SUM: the header, one line per part and the shadow file's, checked by xxhsum when installed."""
    path = os.path.join(folder, "p.SUM")
    try:
        with open(path, "rb") as f:
            lines = f.read().decode(errors="replace").split("\n")
    except OSError as e:
        raise BenchError(f"{what}: {path} can't be read: {e}")
    header = f"# fragmoor: {size} bytes, {len(names)} parts of {min(part, size)} bytes, XXH128"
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


def make_input(path, size):
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(CHUNK, left)
            f.write(os.urandom(n))
            left -= n


def write_shadow(input_path, size, part, path):
    """Writes the exclusive-or of all parts to path, one full part long (a short last part
    counts as zero-padded), a block of every part at a time."""
    length = min(part, size)
    with open(input_path, "rb") as f, open(path, "wb") as out:
        for offset in range(0, length, CHUNK):
            n = min(CHUNK, length - offset)
            acc = 0
            for k in range(part_count(size, part)):
                m = min(n, part_length(size, part, k) - offset)
                if m <= 0:
                    break              # only the last part is shorter
                f.seek(k * part + offset)
                acc ^= int.from_bytes(read_exact(f, m), "little")
            out.write(acc.to_bytes(n, "little"))


def check_verdict(n, size, part):
    """What check prints for a whole set of n parts without a checksum file."""
    verdict = (f"p: {n} parts and the shadow file agree; without a checksum file, the parts' "
               f"order and parts of zero bytes can't be checked.\n")
    if size % part == 0:   # a full last part is noted before the verdict
        verdict = (f"Note: the last part <{ours_name(n - 1)}> is a full part: a lost end of "
                   f"zero bytes, or an end padded by repair, can't be ruled out without a "
                   f"checksum file.\n") + verdict
    return verdict.encode()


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

def inner_time(path):
    """GNU time around one process of a pipeline, writing its exit status and peak memory."""
    return f"{GNU_TIME} -f '%x %M' -o {shlex.quote(path)}"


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
        self.large = large_part(args.size)
        self.raw = []            # rows for the CSV
        self.results = {}        # (pair, side) -> list of Run
        self.commands = {}       # pair -> {side: command as shown}
        self.skipped = {}        # pair -> why it wasn't run
        self.log_no = 0
        self.touched = 0         # bytes of memory touched before measuring

    def part_of(self, large):
        return self.large if large else SMALL_PART

    def log_path(self):
        """A fresh file name for one run's standard output or error (kept small, overwritten)."""
        self.log_no += 1
        return os.path.join(self.logs, f"{self.log_no % 8}.log")

    def pipeline(self, line, cwd, inner, stdout_path, what):
        """Times `sh -c line`, the whole pipeline, under GNU time. One process in it runs under
        inner_time(inner): its exit status must be 0 (the shell returns only the last one's),
        and its peak memory is the run's, not that of the shell that GNU time waits for."""
        log = self.log_path()
        remove_files(inner)
        run = timed(["sh", "-c", line], cwd, stdout_path, log)
        status, rss_kib = inner_figures(inner)
        if status != 0:
            raise BenchError(f"{what}: exited {status} in `{line}` (in {cwd})\n"
                             f"{tail_of(stdout_path, log)}")
        run.rss_kib = rss_kib
        return run

    def record(self, pair, side, label, part, rnd, run):
        self.raw.append({
            "pair": pair, "side": side, "command": label, "size_bytes": self.args.size,
            "part_bytes": part, "round": rnd, "wall_s": f"{run.wall:.6f}",
            "user_s": f"{run.user:.6f}", "sys_s": f"{run.sys:.6f}", "max_rss_kib": run.rss_kib,
        })
        if rnd != "warmup":
            self.results.setdefault((pair, side), []).append(run)

    def interleave(self, pair, part, sides, keep_last=False):
        """sides: list of (side, label, clear, run_once); run_once() times one run and checks
        its outputs, clear() removes them. The last round's outputs are removed at the end
        unless keep_last (when the next pair reads them).

        Before each timed run, that side's outputs of the previous round are removed and
        the removal written back, outside the timing: removing a large file that is still
        in the page cache costs about as much as writing it, and a run that writes over
        its old output would be timed with that removal inside."""
        self.commands[pair] = {side: label for side, label, _, _ in sides}
        for rnd in ["warmup"] + list(range(1, self.args.rounds + 1)):
            for side, label, clear, run_once in sides:
                clear()
                settle()
                run = run_once()
                self.record(pair, side, label, part, rnd, run)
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

    def skip(self, pair, note):
        self.skipped[pair] = note
        print(f"  {pair:<14} skipped: {note}", flush=True)

    # -- what this fragmoor can do

    def probe_pipes(self):
        """Whether this fragmoor splits from a pipe and joins into one, tried on a small set.
        One that can't says "Can't open -" or writes a file named '-': those pairs are
        skipped with a note. Any other fault shows in the pair's own checked runs."""
        folder = os.path.join(self.scratch, "probe")
        os.mkdir(folder)
        make_input(os.path.join(folder, "in"), 30000)
        out, err = os.path.join(self.logs, "probe.out"), os.path.join(self.logs, "probe.err")

        def attempt(command):
            """Runs one shell command there: its status, and its line saying "Can't open -"."""
            with open(out, "wb") as o, open(err, "wb") as e:
                status = subprocess.run(["sh", "-c", command], cwd=folder,
                                        stdin=subprocess.DEVNULL, stdout=o, stderr=e).returncode
            said = [line for line in tail_of(out, err).splitlines() if "Can't open -" in line]
            return status, said[0].strip() if said else None

        tool = shlex.quote(self.tool)
        status, said = attempt(f"cat in | {tool} split - -s 10000 -o r")
        if status != 0 and said:
            self.skip("split pipe", f"this fragmoor doesn't split from a pipe "
                                    f"(`fragmoor split - ...` exited {status}: \"{said}\")")
        status, said = attempt(f"{tool} split in -s 10000 -o p > /dev/null && {tool} join p as -")
        if os.path.exists(os.path.join(folder, "-")):
            self.skip("join pipe", "this fragmoor doesn't join into the standard output "
                                   "(`fragmoor join p as -` wrote a file named `-`)")
        elif status != 0 and said:
            self.skip("join pipe", f"this fragmoor doesn't join into the standard output "
                                   f"(`fragmoor join p as -` exited {status}: \"{said}\")")
        shutil.rmtree(folder)

    # -- the runs, each timed, checked and cleaned up

    def limit_runs(self, input_path):
        """The machine's limit on this input: reading it, and copying it to one file."""
        copy = os.path.join(self.scratch, "copy")

        def read():
            return timed([self.cat, input_path], self.scratch, os.devnull, self.log_path())

        def copy_once():
            run = timed([self.cat, input_path], self.scratch, copy, self.log_path())
            check_same_content(copy, input_path, "cat in > copy")
            return run

        self.interleave("limit", 0, [
            ("read", "cat in > /dev/null", nothing, read),
            ("copy", "cat in > copy", lambda: remove_files(copy), copy_once),
        ])

    def split_runs(self, pair, input_path, part, shadow_path, no_shadow=False, sums=False,
                   pipe=False):
        """fragmoor split against coreutils split -b, both from the file or both from a pipe."""
        size = self.args.size
        n = part_count(size, part)
        width = suffix_width(n)
        names = [ours_name(k) for k in range(n)]
        ours_dir = os.path.join(self.scratch, "ours")
        theirs_dir = os.path.join(self.scratch, "theirs")
        os.makedirs(ours_dir, exist_ok=True)
        os.makedirs(theirs_dir, exist_ok=True)
        flags = (["-n"] if no_shadow else []) + (["-c"] if sums else [])

        def ours_words(source):
            return ["split", source, *flags, "-s", size_arg(part), "-o", "p"]

        def theirs_words(source):
            return ["split", "-b", size_arg(part), "-d", "-a", str(width), source, "q."]

        source = "-" if pipe else input_path
        argv_ours = [self.tool, *ours_words(source)]
        argv_theirs = [self.split, *theirs_words(source)[1:]]
        shown = "-" if pipe else "in"
        label_ours = " ".join(["fragmoor", *ours_words(shown)])
        label_theirs = " ".join(theirs_words(shown))
        if pipe:
            label_ours, label_theirs = f"cat in | {label_ours}", f"cat in | {label_theirs}"
        inner = os.path.join(self.logs, "inner")

        def start(argv, folder, what):
            if not pipe:
                return timed(argv, folder, self.log_path(), self.log_path())
            line = (f"{shlex.quote(self.cat)} {shlex.quote(input_path)} | {inner_time(inner)} "
                    + " ".join(shlex.quote(word) for word in argv))
            return self.pipeline(line, folder, inner, self.log_path(), what)

        def ours():
            run = start(argv_ours, ours_dir, f"fragmoor {pair}")
            if sums:
                check_sums(ours_dir, names, size, part, None if no_shadow else "p.SHA",
                           f"fragmoor {pair}")
            check_parts(ours_dir, names, input_path, size, part, shadow_path,
                        None if no_shadow else "p.SHA", "p.SUM" if sums else None,
                        f"fragmoor {pair}")
            return run

        def theirs():
            run = start(argv_theirs, theirs_dir, f"coreutils {pair}")
            check_parts(theirs_dir, [theirs_name(k, width) for k in range(n)],
                        input_path, size, part, what=f"coreutils {pair}")
            return run

        self.interleave(pair, part, [
            ("ours", label_ours, lambda: empty_dir(ours_dir), ours),
            ("theirs", label_theirs, lambda: empty_dir(theirs_dir), theirs),
        ])

    def make_ours_set(self, name, input_path, part, shadow_path, sums=False):
        """A folder with fragmoor's set of the input (with -c: and its checksum file), checked."""
        size = self.args.size
        folder = os.path.join(self.scratch, name)
        os.mkdir(folder)
        timed([self.tool, "split", input_path, "-s", size_arg(part), "-o", "p",
               *(["-c"] if sums else [])], folder, self.log_path(), self.log_path())
        names = [ours_name(k) for k in range(part_count(size, part))]
        if sums:
            check_sums(folder, names, size, part, "p.SHA", "fragmoor split -c")
        check_parts(folder, names, input_path, size, part, shadow_path, "p.SHA",
                    "p.SUM" if sums else None, "fragmoor split")
        settle()
        return folder

    def make_theirs_set(self, name, input_path, part):
        """A folder with coreutils split's parts of the input, checked."""
        size = self.args.size
        n = part_count(size, part)
        width = suffix_width(n)
        folder = os.path.join(self.scratch, name)
        os.mkdir(folder)
        timed([self.split, "-b", size_arg(part), "-d", "-a", str(width), input_path, "q."],
              folder, self.log_path(), self.log_path())
        check_parts(folder, [theirs_name(k, width) for k in range(n)], input_path, size, part,
                    what="coreutils split")
        settle()
        return folder

    def join_runs(self, pair, input_path, pset, qset, pipe=False):
        """fragmoor join against cat of coreutils' parts, into a fresh file or into a pipe
        that a second cat copies to one."""
        n = part_count(self.args.size, SMALL_PART)
        out = os.path.join(pset, "out")
        out2 = os.path.join(qset, "out2")
        inner = os.path.join(self.logs, "inner")
        cat = shlex.quote(self.cat)
        if pipe:
            label_ours, label_theirs = "fragmoor join p as - | cat > out", "cat q.* | cat > out2"
            line_ours = f"{inner_time(inner)} {shlex.quote(self.tool)} join p as - | {cat} > out"
            line_theirs = f"{inner_time(inner)} {cat} q.* | {cat} > out2"
        else:
            label_ours, label_theirs = "fragmoor join p as out", "cat q.* > out2"
        qnames = [theirs_name(k, suffix_width(n)) for k in range(n)]

        def ours():
            if pipe:
                run = self.pipeline(line_ours, pset, inner, self.log_path(), f"fragmoor {pair}")
            else:
                run = timed([self.tool, "join", "p", "as", "out"], pset, self.log_path(),
                            self.log_path())
            check_same_content(out, input_path, f"fragmoor {pair}")
            return run

        def theirs():
            if pipe:
                run = self.pipeline(line_theirs, qset, inner, self.log_path(), f"cat {pair}")
            else:
                run = timed([self.cat, *qnames], qset, out2, self.log_path())
            check_same_content(out2, input_path, f"cat {pair}")
            return run

        self.interleave(pair, SMALL_PART, [
            ("ours", label_ours, lambda: remove_files(out), ours),
            ("theirs", label_theirs, lambda: remove_files(out2), theirs),
        ])

    def repair_runs(self, pair, part, folder):
        """fragmoor repair of the middle part against cat of the same inputs to /dev/null."""
        n = part_count(self.args.size, part)
        mid = n // 2
        lost_name = ours_name(mid)
        inputs = [ours_name(k) for k in range(n) if k != mid] + ["p.SHA"]
        aside = os.path.join(self.scratch, "lost")
        target = os.path.join(folder, lost_name)
        os.rename(target, aside)

        def ours():
            run = timed([self.tool, "repair", *inputs, "as", lost_name], folder,
                        self.log_path(), self.log_path())
            check_same_content(target, aside, f"fragmoor {pair}")
            return run

        def theirs():
            return timed([self.cat, *inputs], folder, os.devnull, self.log_path())

        self.interleave(pair, part, [
            ("ours", f"fragmoor repair <{n - 1} parts + p.SHA> as {lost_name}",
             lambda: remove_files(target), ours),
            ("theirs", "cat <the same inputs> > /dev/null", nothing, theirs),
        ])
        os.rename(aside, target)

    def check_runs(self, pair, part, folder, sums=False):
        """check of the whole set against cat of every file of the set to /dev/null."""
        size = self.args.size
        n = part_count(size, part)
        inputs = [ours_name(k) for k in range(n)] + ["p.SHA"] + (["p.SUM"] if sums else [])
        if sums:
            verdict = f"p: {n} parts, the shadow file and their checksums agree - the set is whole.\n".encode()
        else:
            verdict = check_verdict(n, size, part)
        out = os.path.join(self.logs, "check.out")

        def ours():
            run = timed([self.tool, "check", "p"], folder, out, self.log_path())
            check_equal_file(out, verdict, f"fragmoor {pair}")
            return run

        def theirs():
            return timed([self.cat, *inputs], folder, os.devnull, self.log_path())

        files = f"the {n} parts, p.SHA" + (" and p.SUM" if sums else "")
        self.interleave(pair, part, [
            ("ours", "fragmoor check p", nothing, ours),
            ("theirs", f"cat <{files}> > /dev/null", nothing, theirs),
        ])

    def par2_runs(self, qset):
        n = part_count(self.args.size, SMALL_PART)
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
            run = timed([self.par2, "create", "-q", "-q", f"-s{SMALL_PART}", "-c1", "-n1",
                         "q.par2", *qnames], qset, self.log_path(), self.log_path())
            if not os.path.exists(os.path.join(qset, "q.par2")):
                raise BenchError("par2 create wrote no q.par2")
            return run

        def repair():
            run = timed([self.par2, "repair", "-q", "-q", "q.par2"], qset,
                        self.log_path(), self.log_path())
            check_equal_file(target, lost, "par2 repair")
            return run

        self.interleave("par2 create", SMALL_PART,
                        [("par2", f"par2 create -s{SMALL_PART} -c1 -n1 q.par2 q.*",
                          remove_par2, create)],
                        keep_last=True)
        # The lost part is the output here: removed before each run, put back after.
        self.interleave("par2 repair", SMALL_PART,
                        [("par2", f"par2 repair q.par2 (lost {lost_name})",
                          lambda: remove_files(target), repair)])
        with open(target, "wb") as f:
            f.write(lost)
        remove_par2()

    # -- the whole programme

    def run(self):
        """Every pair of PAIRS (and the machine's limit, and par2), in an order that keeps
        at most about 5.5 times the input on disk: the input and the expected shadow files,
        then each side's split outputs, then the sets that join, check and repair read."""
        a = self.args
        size = a.size
        if a.touch > 0:
            print(f"touching {human(a.touch)} of memory once", flush=True)
            self.touched = touch_memory(a.touch)
            print(f"  touched {self.touched / GIB:.1f} GiB", flush=True)
        inp = os.path.join(self.scratch, "in")
        print(f"making {human(size)} of random input in {self.scratch}", flush=True)
        make_input(inp, size)
        small_shadow = os.path.join(self.scratch, "shadow-small")
        large_shadow = os.path.join(self.scratch, "shadow-large")
        write_shadow(inp, size, SMALL_PART, small_shadow)
        write_shadow(inp, size, self.large, large_shadow)
        settle()
        large = self.large

        print(f"pairs at {human(size)}, parts of {SMALL_PART} bytes and of {human(large)}, "
              f"{a.rounds} rounds after a warm-up:", flush=True)
        self.probe_pipes()
        self.limit_runs(inp)
        self.split_runs("split", inp, SMALL_PART, small_shadow)
        self.split_runs("split -n large", inp, large, large_shadow, no_shadow=True)
        self.split_runs("split large", inp, large, large_shadow)
        self.split_runs("split -c", inp, SMALL_PART, small_shadow, sums=True)
        self.split_runs("split -n", inp, SMALL_PART, small_shadow, no_shadow=True)
        if "split pipe" not in self.skipped:
            self.split_runs("split pipe", inp, SMALL_PART, small_shadow, pipe=True)
        shutil.rmtree(os.path.join(self.scratch, "ours"))
        shutil.rmtree(os.path.join(self.scratch, "theirs"))

        pset = self.make_ours_set("pset", inp, SMALL_PART, small_shadow)
        qset = self.make_theirs_set("qset", inp, SMALL_PART)
        self.join_runs("join", inp, pset, qset)
        if "join pipe" not in self.skipped:
            self.join_runs("join pipe", inp, pset, qset, pipe=True)
        self.check_runs("check", SMALL_PART, pset)
        self.repair_runs("repair", SMALL_PART, pset)
        shutil.rmtree(pset)
        cset = self.make_ours_set("cset", inp, SMALL_PART, small_shadow, sums=True)
        self.join_runs("join -c", inp, cset, qset)
        self.check_runs("check -c", SMALL_PART, cset, sums=True)
        shutil.rmtree(cset)
        if self.par2:
            self.par2_runs(qset)
        else:
            print("  par2 left out (not installed, or --no-par2)", flush=True)
        shutil.rmtree(qset)

        lset = self.make_ours_set("lset", inp, large, large_shadow)
        self.check_runs("check large", large, lset)
        self.repair_runs("repair large", large, lset)
        shutil.rmtree(lset)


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


def pair_titles(bench, key):
    """Our side and theirs as the table names them, and the part size of the pair."""
    _, ours, theirs, _, large = next(p for p in PAIRS if p[0] == key)
    part = bench.part_of(large)
    return f"{ours}, {parts_words(part)}", theirs.format(s=size_arg(part)), part


def build_report(bench, facts, load_before, load_after):
    a = bench.args
    R = bench.results
    lines = []
    verdicts = []
    rows = []   # (label, wall ratio, cpu ratio, wall target) for the chart
    lines.append(f"Fragmoor benchmark, {facts['date']}: {human(a.size)} random input, parts of "
                 f"{SMALL_PART} bytes or of {human(bench.large)}, {a.rounds} round(s) after a "
                 f"warm-up, the two sides of a pair in turn; wall times as median (min-max), "
                 f"ratios of the medians.")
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
    lines.append("| Ours | Theirs | Wall ours | Wall theirs | Wall ratio | CPU ratio "
                 "| Peak RSS ours | Target | Verdict |")
    lines.append("|---|---|---:|---:|---:|---:|---:|---|---|")
    for side, title in (("read", "`cat in > /dev/null`"), ("copy", "`cat in > copy`")):
        runs = R[("limit", side)]
        lines.append(f"| the machine's limit | {title} | | {spread([r.wall for r in runs])} "
                     f"| | | | reported only | |")
    for key, _, _, target, _ in PAIRS:
        ours, theirs, part = pair_titles(bench, key)
        goal = f"wall ≤ {target:.2f}×, RSS ≤ {RSS_TARGET // MIB} MiB"
        if key in bench.skipped:
            lines.append(f"| {ours} | {theirs} | | | | | | {goal} | skipped (below) |")
            continue
        o, t = R[(key, "ours")], R[(key, "theirs")]
        ow, tw = median([r.wall for r in o]), median([r.wall for r in t])
        oc, tc = median([r.cpu for r in o]), median([r.cpu for r in t])
        orss = max(r.rss_kib for r in o) * 1024
        wr = ow / tw if tw > 0 else float("inf")
        cr = oc / tc if tc > 0 else float("inf")
        misses = []
        if wr > target:
            misses.append(f"wall {wr:.3f} > {target:.2f}")
        if orss > RSS_TARGET:
            misses.append(f"RSS {orss / MIB:.1f} MiB > {RSS_TARGET // MIB} MiB")
        verdict = "met" if not misses else "missed: " + "; ".join(misses)
        verdicts.append((key, misses))
        rows.append((f"{key.removesuffix(' large')} {size_arg(part)}", wr, cr, target))
        lines.append(f"| {ours} | {theirs} | {spread([r.wall for r in o])} "
                     f"| {spread([r.wall for r in t])} | **{fmt_ratio(wr)}** | {fmt_ratio(cr)} "
                     f"| {orss / MIB:.1f} MiB | {goal} | {verdict} |")
    if bench.par2:
        for pair, ours_pair, title in (("par2 create", "split", "split"),
                                       ("par2 repair", "repair", "repair")):
            o, t = R[(ours_pair, "ours")], R[(pair, "par2")]
            ow, tw = median([r.wall for r in o]), median([r.wall for r in t])
            oc, tc = median([r.cpu for r in o]), median([r.cpu for r in t])
            lines.append(f"| {title}, {parts_words(SMALL_PART)} | `{bench.commands[pair]['par2']}` "
                         f"| {spread([r.wall for r in o])} | {spread([r.wall for r in t])} "
                         f"| {fmt_ratio(ow / tw)} | {fmt_ratio(oc / tc)} "
                         f"| {max(r.rss_kib for r in o) / 1024:.1f} MiB | reported only | |")
    lines.append("")
    lines.append("The pairs (ours vs theirs, run in turn on the same input, each side in a folder "
                 "of its own), as run:")
    lines.append("")
    lines.append("- the machine's limit: `cat in > /dev/null` reads the input, `cat in > copy` "
                 "copies it to one file; no tool that reads and writes the input can be much "
                 "faster than these")
    for key, _, _, _, _ in PAIRS:
        ours, theirs, _ = pair_titles(bench, key)
        if key in bench.skipped:
            lines.append(f"- {ours}: skipped, {bench.skipped[key]}")
        else:
            c = bench.commands[key]
            lines.append(f"- {ours}: `{c['ours']}` vs `{c['theirs']}`")
    if bench.par2:
        lines.append(f"- par2 (reported only, beside split and repair): `par2 create` with one "
                     f"recovery block of the part size, and `par2 repair` of the lost middle "
                     f"part of coreutils' set; par2 runs with its default threads")
    lines.append("")
    side_by_side = ("written side by side, as parts over 32 MiB are" if bench.large > 32 * MIB
                    else "small enough to be cut in order (parts over 32 MiB are written "
                         "side by side)")
    lines.append(f"A set of {human(bench.large)} parts has {part_count(a.size, bench.large)} of "
                 f"them, {side_by_side}; its shadow file adds {human(bench.large)} to what split "
                 f"writes and check and repair read. Repair rebuilds the middle part, so it "
                 f"writes a whole part as well. Join of a -c set checks every part against "
                 f"p.SUM as it copies it.")
    lines.append("")
    lines.append("The two pipe rows time the whole pipeline (`sh -c '...'` under GNU time: wall "
                 "time, and the CPU time of every process in it); the peak memory is that of our "
                 "process alone, taken by a GNU time of its own around it inside the pipeline "
                 "(`/usr/bin/time -f '%x %M'`, which also gives its exit status). On theirs, the "
                 "same wraps coreutils split, or the cat that reads the parts.")
    lines.append("")
    if a.size != GIB:
        lines.append(f"The targets are set for a 1 GiB input; at {human(a.size)} the verdicts "
                     f"are indicative only.")
        lines.append("")
    lines.append("Wall: elapsed time; CPU: user + system time; Peak RSS: the largest peak resident "
                 "memory over the rounds (GNU time's %M). Ratios are ours / theirs (par2 rows: "
                 "ours / par2); a ratio meets its target only when it is no larger, before rounding. "
                 "Every timed output was checked "
                 "(parts against the input and coreutils' cuts, shadow file against the XOR of the "
                 "parts, checksum file's lines against the parts with `xxhsum -c` when installed, "
                 "joined file against the input, repaired part against the lost one, check's "
                 "verdict that the set is whole).")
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
set terminal pngcairo size 1400,620 font "sans,11"
set output "{path}"
set title "{title}"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set ylabel "ours / theirs"
set yrange [0:{top:.3f}]
set xrange [-0.6:{len(rows) - 0.4}]
set xtics rotate by 30 right nomirror
set bmargin 7
set grid ytics
set key top left
set arrow from graph 0, first 1 to graph 1, first 1 nohead dt 2 lc rgb "#444444"
plot "{data}" using 2:xtic(1) title "wall time" lc rgb "#3465a4", \\
     "" using 3 title "CPU time" lc rgb "#73d216", \\
     "" using 4 title "wall target" lc rgb "#888888" fs pattern 4, \\
     "" using ($0 - 0.25):2:(sprintf("%.2f", $2)) with labels offset 0,0.7 font "sans,8" notitle, \\
     "" using ($0):3:(sprintf("%.2f", $3)) with labels offset 0,0.7 font "sans,8" notitle, \\
     "" using ($0 + 0.25):4:(sprintf("%.2f", $4)) with labels offset 0,0.7 font "sans,8" notitle
"""
    try:
        proc = subprocess.run([gnuplot], input=script, text=True, capture_output=True)
    finally:
        os.unlink(data)
    if proc.returncode != 0 or not os.path.exists(path):
        raise BenchError(f"gnuplot failed:\n{proc.stderr}")


def write_csv(rows, path):
    fields = ["pair", "side", "command", "size_bytes", "part_bytes", "round", "wall_s", "user_s",
              "sys_s", "max_rss_kib"]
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

    if args.size < 3 * SMALL_PART or args.rounds < 1:
        ap.error(f"--size must be at least {3 * SMALL_PART} bytes and --rounds at least 1")
    if not (os.path.isfile(args.tool) and os.access(args.tool, os.X_OK)):
        ap.error(f"no fragmoor program at {args.tool} (build it, or give --tool)")
    for prog in ("split", "cat", "sh"):
        if not shutil.which(prog):
            ap.error(f"{prog} not found")
    if not os.access(GNU_TIME, os.X_OK):
        ap.error(f"{GNU_TIME} not found (Debian: apt-get install time)")
    if not args.no_chart and not shutil.which("gnuplot"):
        ap.error("gnuplot not found: install it (Debian: apt-get install gnuplot-nox) or pass --no-chart")
    # At most: the input, its shadow files, coreutils' set, a -c set, and a joined file of each.
    need = args.size * 11 // 2 + GIB // 4
    free = shutil.disk_usage(args.scratch).free
    if free < need:
        ap.error(f"{args.scratch} has {free // MIB} MiB free; needs about {need // MIB} MiB")

    args.scratch_dir = tempfile.mkdtemp(prefix="fragmoor-bench-", dir=args.scratch)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    load_before = os.getloadavg()[0]
    try:
        bench = Bench(args)
        bench.run()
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

    report, verdicts, rows = build_report(bench, facts, load_before, load_after)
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
    if bench.skipped:
        print(f"skipped: {', '.join(bench.skipped)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
