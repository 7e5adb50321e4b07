"""What the command-line benchmarks and the soak share: the build's programs, random images made
into packages with mkfwpkg, the board simulator on a linked pseudo-terminal, and one `embervox`
command-line run measured from outside (wall time, CPU, peak memory, peak open files)."""

import json
import os
import random
import resource
import select
import shutil
import signal
import subprocess
import time
from dataclasses import dataclass, field

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
LINE_RATE_921600 = 92160  # bytes per second at 921600 baud, 8N1
MIB = 1 << 20


def build_dir():
    """EMBERVOX_BUILD_DIR when set, else the folder scripts/build builds (and prints)."""
    folder = os.environ.get("EMBERVOX_BUILD_DIR")
    if folder:
        return os.path.abspath(folder)
    out = subprocess.run([os.path.join(TOP, "scripts", "build")], check=True, stdout=subprocess.PIPE, text=True)
    return out.stdout.strip().splitlines()[-1]


class Programs:
    def __init__(self, folder):
        self.folder = folder
        self.embervox = os.path.join(folder, "app", "embervox")
        self.boardsim = os.path.join(folder, "tools", "boardsim", "boardsim")
        self.mkfwpkg = os.path.join(folder, "tools", "mkfwpkg", "mkfwpkg")
        self.configure = os.path.join(folder, "app", "configure")
        for path in (self.embervox, self.boardsim, self.mkfwpkg):
            if not os.access(path, os.X_OK):
                raise SystemExit(f"missing {path}: build the project first")

    def app_dir(self, folder):
        """A fresh application folder with the shipped settings, so runs leave the build's own alone."""
        os.makedirs(folder, exist_ok=True)
        target = os.path.join(folder, "configure")
        if not os.path.isdir(target):
            shutil.copytree(self.configure, target)
        return folder


def random_file(path, size, rng):
    with open(path, "wb") as out:
        left = size
        while left > 0:
            n = min(left, MIB)
            out.write(rng.randbytes(n))
            left -= n
    return path


@dataclass
class Image:
    path: str
    address: int
    size: int


def make_package(programs, work, sizes, seed, name="fw.fwpkg"):
    """A package of a loader (first size, at 0) and images (the other sizes, each at the next 64 KiB
    boundary from 0x10000); returns its path and the flash images, loader left out."""
    rng = random.Random(seed)
    loader = random_file(os.path.join(work, "loader.bin"), sizes[0], rng)
    images = []
    address = 0x10000
    for i, size in enumerate(sizes[1:]):
        images.append(Image(random_file(os.path.join(work, f"image{i}.bin"), size, rng), address, size))
        address = (address + size + 0xFFFF) & ~0xFFFF
    package = os.path.join(work, name)
    args = [programs.mkfwpkg, "--out", package, "--loader", f"{loader}@0x0"]
    for image in images:
        args += ["--image", f"{image.path}@{image.address:#x}"]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    return package, images


def flash_holds(flash_file, images):
    """True when every image is in the simulator's flash mirror at its address."""
    try:
        with open(flash_file, "rb") as flash:
            for image in images:
                flash.seek(image.address)
                with open(image.path, "rb") as src:
                    if flash.read(image.size) != src.read():
                        return False
    except OSError:
        return False
    return True


def flash_size_for(images):
    end = max((i.address + i.size for i in images), default=0x10000)
    size = 1 << 20
    while size < end:
        size <<= 1
    return size


def proc_status_kib(pid, key):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def open_files(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return 0


class Board:
    """One boardsim on COM<com> in `com_dir`; started on creation, ready when the constructor returns. It is
    a used board: a flash file that does not exist yet is made of random bytes (old ones, as a board burnt
    before holds), so an image written where the board did not erase it shows."""

    def __init__(self, programs, com_dir, com, flash_file, flash_size, extra=(), journal=None, stderr_path=None):
        if not os.path.exists(flash_file):
            random_file(flash_file, flash_size, random.Random(com))
        self.link = os.path.join(com_dir, f"COM{com}")
        args = [programs.boardsim, "--pty-link", self.link, "--chip", "3", "--flash-size", str(flash_size),
                "--flash-file", flash_file, *extra]
        if journal:
            args += ["--log", journal]
        self.journal = journal
        self.stderr = open(stderr_path or os.devnull, "wb")
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.stderr)
        self.ready_at = None
        deadline = time.monotonic() + 10
        line = b""
        while time.monotonic() < deadline and not line.endswith(b"\n"):
            readable, _, _ = select.select([self.process.stdout], [], [], 0.1)
            if readable:
                chunk = os.read(self.process.stdout.fileno(), 256)
                if not chunk:
                    break
                line += chunk
        if not line.startswith(b"READY"):
            self.stop()
            raise RuntimeError(f"boardsim on COM{com} did not get ready")
        self.ready_at = time.monotonic()

    @property
    def pid(self):
        return self.process.pid

    def events(self):
        if not self.journal or not os.path.exists(self.journal):
            return []
        with open(self.journal) as f:
            return [json.loads(line) for line in f if line.strip()]

    def stop(self):
        """Ends the simulator; returns its exit status (2 when it saw a protocol error of the host)."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.stderr.close()
        self.process.stdout.close()
        return self.process.returncode


@dataclass
class Run:
    status: int = 0
    timed_out: bool = False
    started: float = 0.0  # monotonic
    ended: float = 0.0
    cpu_s: float = 0.0
    peak_rss_kib: int = 0
    peak_fds: int = 0
    out: bytes = b""
    extra: dict = field(default_factory=dict)

    @property
    def wall_s(self):
        return self.ended - self.started


def embervox_env(app_dir, com_dir):
    env = dict(os.environ)
    env["EMBERVOX_APP_DIR"] = app_dir
    env["EMBERVOX_COM_DIR"] = com_dir
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    return env


class Burn:
    """One `embervox` command-line run, started at once; `finish` waits (polling its open files) up to
    a bound, kills it past the bound, and collects status and resource use."""

    def __init__(self, programs, args, env, out_path):
        self.out_path = out_path
        self.out_file = open(out_path, "wb")
        self.run = Run()
        self.run.started = time.monotonic()
        self.process = subprocess.Popen([programs.embervox, *args], env=env, stdout=self.out_file,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    def poll(self):
        """Samples open files; True once the process has ended (and has been reaped)."""
        run = self.run
        pid = self.process.pid
        run.peak_fds = max(run.peak_fds, open_files(pid))
        waited, status, usage = os.wait4(pid, os.WNOHANG)
        if waited == 0:
            return False
        self._collect(status, usage)
        return True

    def _collect(self, status, usage):
        run = self.run
        run.ended = time.monotonic()
        run.status = os.waitstatus_to_exitcode(status)
        run.cpu_s = usage.ru_utime + usage.ru_stime
        run.peak_rss_kib = usage.ru_maxrss
        self.process.returncode = run.status
        self.out_file.close()
        with open(self.out_path, "rb") as f:
            run.out = f.read()

    def kill(self):
        self.run.timed_out = True
        self.process.kill()
        _, status, usage = os.wait4(self.process.pid, 0)
        self._collect(status, usage)

    def finish(self, bound_s, sample_s=0.05):
        while not self.poll():
            if time.monotonic() - self.run.started > bound_s:
                self.kill()
                break
            time.sleep(sample_s)
        return self.run


def burn_args(com, package, *more):
    return ["-console", f"-com:{com}", f"-bin:{package}", *more]


def first_event(events, ev, **match):
    for e in events:
        if e.get("ev") == ev and all(e.get(k) == v for k, v in match.items()):
            return e
    return None


def board_clock_offset(board, events):
    """Monotonic seconds at the board's journal time 0, from its `ready` event and the READY line."""
    ready = first_event(events, "ready")
    return board.ready_at - (ready["t"] / 1000.0 if ready else 0.0)


def cpu_children_s():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime
