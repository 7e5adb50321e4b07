"""One burn of each chip family's simulated board from the command line, as scripts/demo and scripts/soak
run it: the family's sample images, the simulated board (the board simulator on a pseudo-terminal, a
bench of the simulated services for EMBERVOX_SIM, or the fake J-Link commander), the arguments of the
run, and where each image must end up in the board's flash mirror. Each family also lists the faults
its board can be given, with the exit status each must end with, and the settings its window needs
to open on the same board.

A family's `prepare(work, rng, fault, operation)` returns a `Plan`; after the run `Plan.check()` says
which images are not in the flash mirror and `Plan.problems(passed)` lists all that is wrong: for a
pass, images missing from the flash, a read-back file that differs from the flash, a flash not erased;
for a failure, a read-back target that is no longer the file it was. `Plan.stop()` ends a board started
for the run. Besides burns ("burn"), the families that offer them run read-backs ("readback",
`-export`) and erase-all-only runs ("erase", `-onlyeraseall`), each with faults of its own."""

import os
import random
import subprocess

import embervox_rig as rig

FAMILIES = ("wifi", "serlib", "netboot", "mcu", "dfu", "comdfu", "jlink", "sle")

# Each family's COM port, kept apart so one application folder serves them all.
WIFI_COM = 7
COMDFU_COM = 9
SERLIB_COM = 11
NETBOOT_COM = 12
MCU_COM = 13
COMDFU_VID, COMDFU_PID = 0xFFF0, 0x0001  # the USB ids of the COM-then-DFU board in DFU mode

DFU_IDS = ["-vid:0xfff0", "-pid:0x0001", "-usage:1", "-usagepage:0xff00"]
SLE_IDS = ["-vid:0xfff1", "-pid:0x5e1e", "-usage:0x1", "-usagepage:0xff00"]
SLE_ADDRESS = "0a:1b:2c:3d:4e:5f"
MCU_BASE = 0x08000000


class Placed:
    """An image file that must be in `flash` at byte `offset` after a pass."""

    def __init__(self, path, flash, offset):
        self.path = path
        self.flash = flash
        self.offset = offset

    def holds(self):
        size = os.path.getsize(self.path)
        try:
            with open(self.flash, "rb") as mirror, open(self.path, "rb") as image:
                mirror.seek(self.offset)
                return mirror.read(size) == image.read()
        except OSError:
            return False


class ReadBack:
    """A read-back into `target` of `size` bytes at byte `offset` of the flash mirror `flash`. The target
    holds other bytes before the run: a pass must replace them with the flash's, a failure must leave
    them as they were."""

    OLD = b"the read-back target as it was before the run\n"

    def __init__(self, target, flash, offset, size):
        self.target = target
        self.flash = flash
        self.offset = offset
        self.size = size
        with open(target, "wb") as out:
            out.write(self.OLD)

    def problems(self, passed):
        try:
            with open(self.target, "rb") as f:
                got = f.read()
        except OSError:
            got = None
        if not passed:
            return [] if got == self.OLD else [f"read-back target {self.target} changed by a failed run"]
        try:
            with open(self.flash, "rb") as mirror:
                mirror.seek(self.offset)
                want = mirror.read(self.size)
        except OSError:
            want = None
        if got is None or want is None or len(want) != self.size or got != want:
            return [f"read-back target {self.target} differs from the flash at {self.offset:#x}+{self.size:#x}"]
        return []


class Erased:
    """`size` bytes at byte `offset` of the flash mirror must be 0xFF after a pass."""

    def __init__(self, flash, offset, size):
        self.flash = flash
        self.offset = offset
        self.size = size

    def problems(self, passed):
        if not passed:
            return []
        try:
            with open(self.flash, "rb") as mirror:
                mirror.seek(self.offset)
                data = mirror.read(self.size)
        except OSError:
            return [f"flash mirror {self.flash} unreadable"]
        if len(data) != self.size or data.count(b"\xff") != self.size:
            return [f"flash {self.offset:#x}+{self.size:#x} not erased"]
        return []


class JournalHas:
    """After a pass the journal file holds `text`."""

    def __init__(self, journal, text):
        self.journal = journal
        self.text = text

    def problems(self, passed):
        if not passed:
            return []
        try:
            with open(self.journal, "rb") as f:
                found = self.text in f.read()
        except OSError:
            found = False
        return [] if found else [f"{self.journal} lacks {self.text!r}"]


class Plan:
    def __init__(self, args, env=None, placed=(), board=None, expected=0, wait_s=0, checks=()):
        self.args = args
        self.env = env or {}
        self.placed = list(placed)
        self.board = board
        self.expected = expected  # exit status the run must end with
        self.wait_s = wait_s      # time-outs the fault makes the run sit out
        self.checks = list(checks)

    def check(self):
        """The placed images that are not in the flash mirror."""
        return [p for p in self.placed if not p.holds()]

    def problems(self, passed):
        """What is wrong after the run: for a pass, images not in flash and failed checks; for a failure,
        what a failure must keep (an untouched read-back target)."""
        found = [f"{p.path} not in the flash" for p in self.check()] if passed else []
        for check in self.checks:
            found += check.problems(passed)
        return found

    def stop(self):
        if self.board is not None:
            self.board.stop()
            self.board = None


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)
    return path


def prefill(path, size, rng):
    """A flash mirror full of random bytes, as a used board's flash holds old bytes: an image written where
    the board did not erase shows, and so does an erase or a read-back."""
    return rig.random_file(path, size, rng)


def set_configured_chip(app_dir, chip):
    write(os.path.join(app_dir, "configure", "config_chip_type.ini"), f"[ChipType]\nCurrentChipTypeId={chip}\n")


def package(programs, work, parts, name="sample.fwpkg", rng=None):
    """Random images `(name, size, address, type)` (type 0: the loader) made into a package with the
    program's own package writer; returns the package and {name: path}."""
    rng = rng or random.Random()
    paths = {}
    args = [programs.mkfwpkg, "--out", os.path.join(work, name)]
    for file, size, address, kind in parts:
        paths[file] = rig.random_file(os.path.join(work, file), size, rng)
        if kind == 0:
            args += ["--loader", f"{paths[file]}@{address:#x}"]
        else:
            args += ["--image", f"{paths[file]}@{address:#x}:{kind}"]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    return os.path.join(work, name), paths


class Family:
    name = ""
    chip = 0            # the chip type the window opens for
    title = ""
    command = ""        # how the README shows the run

    def __init__(self, programs, app_dir, com_dir):
        self.programs = programs
        self.app_dir = app_dir
        self.com_dir = com_dir

    def operations(self):
        """The runs this family's command line offers: "burn", and "readback" and "erase" where it does."""
        return ("burn",)

    def faults(self, rng, operation="burn"):
        """A random fault of this family's `operation` as (spec, expected status, seconds of time-outs
        it costs)."""
        return rng.choice(self.fault_table(rng, operation))

    def fault_table(self, rng, operation="burn"):
        return []

    def settings(self):
        """Settings the family's window and command line read from the application folder."""


class Wifi(Family):
    name, chip, title = "wifi", 3, "Wi-Fi (serial YMODEM)"

    def __init__(self, programs, app_dir, com_dir, board=None):
        super().__init__(programs, app_dir, com_dir)
        self.shared_board = board  # a long-lived simulator for runs without a fault
        self.shared_flash = None

    def start_board(self, com, flash, extra=(), stderr=None):
        return rig.Board(self.programs, self.com_dir, com, flash, 1 << 20, extra=list(extra), stderr_path=stderr)

    FLASH_SIZE = 1 << 20

    def operations(self):
        return ("burn", "readback", "erase")

    def prepare(self, work, rng, fault=None, operation="burn", sizes=None):
        sizes = sizes or [6144, rng.randint(6 * 1024, 128 * 1024), rng.randint(6 * 1024, 16 * 1024)]
        pkg, images = rig.make_package(self.programs, work, sizes, seed=rng.randrange(1 << 30))
        if fault is None and self.shared_board is not None:
            flash, board, com = self.shared_flash, None, WIFI_COM
        else:
            flash = os.path.join(work, "flash.bin")
            prefill(flash, self.FLASH_SIZE, rng)  # the board starts from it
            com = WIFI_COM + 1 if self.shared_board is not None else WIFI_COM
            extra = ["--fault", fault[0]] if fault else []
            board = self.start_board(com, flash, extra, os.path.join(work, "boardsim.err"))
        args = ["-console", "-chiptype:wifi3", f"-com:{com}", f"-bin:{pkg}", "-timeout:10000"]
        placed = [Placed(i.path, flash, i.address) for i in images]
        checks = []
        if operation == "readback":
            # The images are burnt first, then the first one is read back.
            target = os.path.join(work, "read.bin")
            first = images[0]
            checks.append(ReadBack(target, flash, first.address, first.size))
            args += ["-export", f"-addr:{first.address:#x}", f"-size:{first.size:#x}", f"-target:{target}"]
        elif operation == "erase":
            placed = []
            checks.append(Erased(flash, 0, self.FLASH_SIZE))
            args.append("-onlyeraseall")
        return Plan(args, placed=placed, board=board, expected=fault[1] if fault else 0,
                    wait_s=fault[2] if fault else 0, checks=checks)

    def share_board(self, work):
        self.shared_flash = prefill(os.path.join(work, "shared-flash.bin"), self.FLASH_SIZE, random.Random(1))
        self.shared_board = self.start_board(WIFI_COM, self.shared_flash, stderr=os.path.join(work, "clean-boardsim.err"))
        return self.shared_board

    def fault_table(self, rng, operation="burn"):
        transfer = rng.randint(1, 3)
        block = rng.randint(1, 6)
        command = rng.randint(1, 2)
        if operation == "readback":
            # The first image is at least 6 KiB: six read-back blocks of 1024 bytes.
            read_block = rng.randint(1, 5)
            return [
                (f"disconnect@rb-blk{read_block}", 16, 0),  # a hung-up port ends the read-back at once
                ("disconnect@rb", 12, 0),
                ("refuse@rb", 15, 0),
                (f"badcrc@rb-blk{read_block}", 0, 5),  # the block comes again after the NAK
                (f"dup@rb-blk{read_block}", 0, 0),
            ]
        if operation == "erase":
            return [
                ("disconnect@cmd", 14, 0),
                ("refuse@cmd", 15, 0),
                ("slow@cmd:2000", 0, 2),
                ("disconnect@hs", 1, 0),
            ]
        return [
            (f"{rng.choice(['silent', 'refuse', 'badcrc'])}@hs", 1, 10),
            ("disconnect@hs", 1, 0),  # a hung-up port ends the connect at once
            ("bare-hs", 0, 0),
            ("silent@loader", 4, 5),
            (f"silent@blk0-ack#{transfer}", 5, 5),
            (f"{rng.choice(['silent', 'nak', 'stall'])}@blk{block}#{transfer}", 6, 5),
            (f"disconnect@blk{block}#{transfer}", 6, 0),
            (f"silent@eot#{transfer}", 7, 5),
            (f"silent@final#{transfer}", 8, 5),
            (f"disconnect@end#{transfer}", 8, 0),
            (f"refuse@cmd#{command}", 15, 0),
            (f"{rng.choice(['refuse', 'status0'])}@end#{transfer}", 15, 0),
            (f"retry@blk{block}#{transfer}", 0, 0),
            (f"dup@blk{block}#{transfer}", 0, 0),
            (f"garbage@eot#{transfer}:BOOT ABC\\r\\n", 0, 0),
            (f"slow@cmd#{command}:3000", 0, 3),
        ]


class BenchFamily(Family):
    """A family whose board lives in a bench of the simulated services (EMBERVOX_SIM)."""

    def bench(self, work, fault, operation="burn"):
        raise NotImplementedError

    def env(self, work, fault, operation="burn"):
        path = write(os.path.join(work, "bench.ini"), self.bench(work, fault, operation))
        return {"EMBERVOX_SIM": path}


class SerialLibrary(BenchFamily):
    name, chip, title = "serlib", 9, "Serial library (burn library)"

    FLASH_SIZE = 0x400000

    def operations(self):
        return ("burn", "readback", "erase")

    def bench(self, work, fault, operation="burn"):
        return (f"[board{SERLIB_COM}]\ntype = serlib\ncom = {SERLIB_COM}\nflash = serlib.flash\n"
                f"flash_size = {self.FLASH_SIZE:#x}\njournal = serlib.jsonl\npresent_after_ms = 50\n"
                "handshake_default_ms = 500\nkeep_flash = yes\n" + (f"fault = {fault[0]}\n" if fault else ""))

    def prepare(self, work, rng, fault=None, operation="burn"):
        pkg, paths = package(self.programs, work, [("loader.bin", 6144, 0, 0),
                                                   ("app.bin", rng.randint(8, 96) * 1024, 0x10000, 20),
                                                   ("nv.bin", 8192, 0x80000, 100)], rng=rng)
        flash = os.path.join(work, "serlib.flash")
        args = ["-console", "-chiptype:serlib9", f"-com:{SERLIB_COM}", f"-bin:{pkg}", "-timeout:5000"]
        placed = [Placed(paths["app.bin"], flash, 0x10000), Placed(paths["nv.bin"], flash, 0x80000)]
        checks = []
        prefill(flash, self.FLASH_SIZE, rng)
        if operation != "burn":
            placed = []
        if operation == "readback":
            target = os.path.join(work, "read.bin")
            size = rng.randint(4, 64) * 1024
            checks.append(ReadBack(target, flash, 0x10000, size))
            args += ["-export", "-addr:0x10000", f"-size:{size:#x}", f"-target:{target}"]
        elif operation == "erase":
            checks.append(Erased(flash, 0, self.FLASH_SIZE))
            args.append("-onlyeraseall")
        return Plan(args, self.env(work, fault, operation), placed, expected=fault[1] if fault else 0,
                    wait_s=fault[2] if fault else 0, checks=checks)

    def fault_table(self, rng, operation="burn"):
        if operation == "readback":
            return [
                ("fail@UploadFile#1", 15, 0),
                ("unplug@UploadFile#1", 15, 0),  # the port is pulled out: the run ends at once
                ("unplug@OpenSerialPort#1", 17, 0),
            ]
        if operation == "erase":
            return [
                ("fail@EraseAllFlash#1", 240, 0),
                ("unplug@EraseAllFlash#1", 240, 0),
            ]
        return [
            ("fail@OpenSerialPort", 17, 0),
            ("fail@DownloadToFlash#1,fail@DownloadToFlash#2", 15, 0),
            (f"fail@DownloadToFlash#{rng.randint(1, 2)}", 0, 0),  # one retry per image
            ("absent", 15, 5),
            (f"leave@DownloadToFlash#{rng.randint(1, 2)}={rng.randint(10, 90)}", 15, 5),
            (f"unplug@{rng.choice(['BootDownload', 'DownloadToFlash'])}#1", 15, 0),
            ("late=300", 0, 0),
        ]


class NetworkBoot(BenchFamily):
    name, chip, title = "netboot", 26, "Network boot (U-Boot, burn library)"

    def settings(self):
        chip = os.path.join(self.app_dir, "configure", "config_netboot26")
        write(os.path.join(chip, "config.ini"), "[NETBOOT]\nSERVER_IP=192.168.1.10\nLINK_TYPE=Serial\nERASE_MASK=0x6\n")
        write(os.path.join(chip, "EraseConfig.xml"),
              '<EraseConfig><STRUCT><AREA ID="1" NAME="boot"/><AREA ID="2" NAME="kernel"/>'
              '<AREA ID="4" NAME="rootfs"/></STRUCT></EraseConfig>\n')

    def bench(self, work, fault, operation="burn"):
        return (f"[uboot{NETBOOT_COM}]\ntype = uboot\ncom = {NETBOOT_COM}\nvid = 0x12d1\npid = 0x3a11\n"
                "flash = uboot.flash\nflash_size = 0x1000000\nkeep_flash = yes\nenv = uboot.env\njournal = uboot.jsonl\n"
                "partitions = boot@0x0+0x100000, kernel@0x100000+0x600000, rootfs@0x700000+0x900000\n"
                "uboot = yes\nhandshake_default_ms = 500\n" + (f"fault = {fault[0]}\n" if fault else ""))

    def prepare(self, work, rng, fault=None, operation="burn"):
        self.settings()
        parts = [("u-boot.img", rng.randint(8, 64) * 1024, 0x0, 45), ("kernel.img", rng.randint(16, 256) * 1024, 0x100000, 46),
                 ("rootfs.img", rng.randint(8, 128) * 1024, 0x700000, 48)]
        pkg, paths = package(self.programs, work, parts, rng=rng)
        flash = prefill(os.path.join(work, "uboot.flash"), 0x1000000, rng)
        return Plan(["-console", "-chiptype:netboot26", f"-com:{NETBOOT_COM}", f"-bin:{pkg}"], self.env(work, fault),
                    [Placed(paths[p[0]], flash, p[2]) for p in parts], expected=fault[1] if fault else 0)

    def fault_table(self, rng, operation="burn"):
        return [
            ("fail@OpenSerialPort", 15, 0),
            ("absent", 15, 1),
            ("tftp@StartTftpServer=0", 15, 0),
            (f"fail@DownloadFileToFlashPartition#{rng.randint(1, 3)}", 15, 0),
            (f"unplug@{rng.choice(['DownloadFileToFlashPartition', 'SendBytes'])}#{rng.randint(1, 3)}", 15, 0),
        ]


class Mcu(BenchFamily):
    name, chip, title = "mcu", 28, "MCU (burn library)"

    def settings(self):
        path = os.path.join(self.app_dir, "configure", "config_mcu", "config_setting.ini")
        text = open(path).read() if os.path.exists(path) else ""
        if "[mcu_delays]" in text:
            return
        # The simulated board needs no settling time between the steps of a run.
        delays = ["afterChipId", "beforeReopen", "cancelToDestroy", "afterUnprotect", "reopenAfterUnprotect",
                  "verifyPerBlock"]
        write(path, text.rstrip("\n") + "\n\n[mcu_delays]\n" + "".join(f"{d}=1\n" for d in delays))

    FLASH_SIZE = 0x48000
    # The sample model's first protect area starts at 0x08030000: images and checks stay below it.
    BELOW_PROTECT = 0x30000

    def operations(self):
        return ("burn", "readback", "erase")

    def bench(self, work, fault, operation="burn"):
        return (f"[mcu{MCU_COM}]\ntype = mcu\ncom = {MCU_COM}\nchip_code = 131073\nflash = mcu.flash\n"
                f"flash_base = 0x08000000\nflash_size = {self.FLASH_SIZE:#x}\nmain_size = 0x40000\n"
                "info_start = 0x08040000\nparam_address = 0x0803F800\nparam_size = 0x800\njournal = mcu.jsonl\n"
                "handshake_default_ms = 500\nkeep_flash = yes\n" + (f"fault = {fault[0]}\n" if fault else ""))

    def prepare(self, work, rng, fault=None, operation="burn"):
        self.settings()
        image = rig.random_file(os.path.join(work, "firmware.bin"), rng.randint(4, 160) * 1024, rng)
        flash = os.path.join(work, "mcu.flash")
        args = ["-console", "-chiptype:mcu", f"-com:{MCU_COM}", f"-bin:{image}"]
        placed = [Placed(image, flash, 0)]
        checks = []
        # Random bytes below the protect areas; the parameter area stays erased (unprotected).
        with open(flash, "wb") as mirror:
            mirror.write(rng.randbytes(self.BELOW_PROTECT) + b"\xff" * (self.FLASH_SIZE - self.BELOW_PROTECT))
        if operation != "burn":
            placed = []
        if operation == "readback":
            target = os.path.join(work, "read.bin")
            size = rng.randint(1, 64) * 1024
            checks.append(ReadBack(target, flash, 0, size))
            args += ["-export", f"-addr:{MCU_BASE:#x}", f"-size:{size:#x}", f"-target:{target}"]
        elif operation == "erase":
            checks.append(Erased(flash, 0, self.BELOW_PROTECT))
            args.append("-onlyeraseall")
        return Plan(args, self.env(work, fault, operation), placed, expected=fault[1] if fault else 0,
                    checks=checks)

    def fault_table(self, rng, operation="burn"):
        if operation == "readback":
            return [
                ("fail@UploadFile#1", 240, 0),
                ("unplug@UploadFile#1", 240, 0),
                ("cmdfail@B7", 240, 0),
            ]
        if operation == "erase":
            return [
                (f"unplug@SendCmd#{rng.randint(1, 3)}", 240, 0),
                (f"cmdfail@E4#{rng.randint(1, 3)}", 240, 0),
            ]
        return [
            ("absent", 240, 1),
            ("wrongid=0x40006", 240, 0),
            ("cmdfail@B7", 240, 0),
            ("fail@DownloadToFlash#1", 240, 0),
            ("corrupt@UploadFile#1=77", 240, 0),
            (f"leave@DownloadToFlash#1={rng.randint(10, 90)}", 240, 1),
            ("unplug@DownloadToFlash#1", 240, 0),
        ]


class UsbDfu(BenchFamily):
    name, chip, title = "dfu", 10, "USB DFU"

    def operations(self):
        return ("burn", "erase")

    def bench(self, work, fault, operation="burn"):
        return ("[dfu1]\ntype = usbdfu\nstart = runtime\nserial = 0123456789ABCDEF\nport = 1-1\n"
                "manifest_tolerant = no\nflash = dfu.flash\nflash_size = 0x400000\nkeep_flash = yes\njournal = dfu.jsonl\n"
                "reenumerate_ms = 20\n" + (f"fault = {fault[0]}\n" if fault else ""))

    def prepare(self, work, rng, fault=None, operation="burn"):
        pkg, paths = package(self.programs, work, [("loader.bin", 3000, 0, 0),
                                                   ("app.bin", rng.randint(4, 128) * 1024, 0x10000, 1)], rng=rng)
        flash = prefill(os.path.join(work, "dfu.flash"), 0x400000, rng)
        args = ["-console", "-dfu", *DFU_IDS, f"-bin:{pkg}"]
        placed = [Placed(paths["app.bin"], flash, 0x10000)]
        checks = []
        if operation == "erase":
            # The flash is erased whole, and the journal shows the erase-all frame that did it.
            placed = []
            checks.append(Erased(flash, 0, 0x400000))
            checks.append(JournalHas(os.path.join(work, "dfu.jsonl"), b'"erase":"0xFFFFFFFF"'))
            args.append("-onlyeraseall")
        return Plan(args, self.env(work, fault, operation), placed, expected=fault[1] if fault else 0,
                    checks=checks)

    def fault_table(self, rng, operation="burn"):
        if operation == "erase":
            return [
                ("status@frame#1", 74, 0),
                ("unplug@frame#1", 74, 0),  # pulled out while the erase-all frame is on its way
                ("openfail=1", 0, 0),
            ]
        return [
            (f"unplug@block#{rng.randint(1, 3)}", 74, 0),  # pulled out mid-image: the run ends at once
            (f"status@block#{rng.randint(1, 3)}=errWRITE", 74, 0),
            ("status@frame#1", 74, 0),
            (f"busy@block#{rng.randint(1, 3)}=50", 0, 0),
            (f"poll@block#{rng.randint(1, 3)}=5000", 0, 0),
            ("stuck@dnbusy", 74, 50),
            ("leave@completion#1", 74, 30),
            ("noreturn@reset", 0, 30),
            ("openfail=1", 0, 0),
        ]


class ComDfu(BenchFamily):
    name, chip, title = "comdfu", 41, "COM-then-DFU"
    gui_hint = "answer Yes at start: the saved settings hold the board's COM port and USB ids"

    def settings(self):
        # The window finds the board's DFU side by these ids, as a user's saved settings give them.
        write(os.path.join(self.app_dir, "configure", "config_comdfu41", "Embervox_config.ini"),
              f"[dlg_config]\nCOM=COM{COMDFU_COM}\nVID={COMDFU_VID:x}\nPID={COMDFU_PID:x}\n")

    def bench(self, work, fault, operation="burn"):
        usb_fault = fault[0][len("usb:"):] if fault and fault[0].startswith("usb:") else ""
        return (f"[usb41]\ntype = usbdfu\nstart = dfu\nvid = {COMDFU_VID:#06x}\npid = {COMDFU_PID:#06x}\n"
                "magic = 0xDEADBEEF\nflash = usb41.flash\nflash_size = 0x100000\nkeep_flash = yes\n"
                "journal = usb41.jsonl\npresent_file = usb41.present\n" + (f"fault = {usb_fault}\n" if usb_fault else ""))

    def prepare(self, work, rng, fault=None, operation="burn"):
        pkg, paths = package(self.programs, work, [("loader.bin", 6144, 0, 0),
                                                   ("app.bin", rng.randint(8, 128) * 1024, 0x10000, 1),
                                                   ("nv.bin", 4096, 0x80000, 1)], rng=rng)
        extra = ["--chip", "41", "--usb-file", os.path.join(work, "usb41.present")]
        if fault and fault[0].startswith("serial:"):
            extra += ["--fault", fault[0][len("serial:"):]]
        board = rig.Board(self.programs, self.com_dir, COMDFU_COM, os.path.join(work, "serial41.flash"), 1 << 20,
                          extra=extra, stderr_path=os.path.join(work, "boardsim.err"))
        flash = prefill(os.path.join(work, "usb41.flash"), 0x100000, rng)
        return Plan(["-console", "-chiptype:comdfu41", f"-com:{COMDFU_COM}", f"-bin:{pkg}", "-timeout:10000"],
                    self.env(work, fault),
                    [Placed(paths["app.bin"], flash, 0x10000), Placed(paths["nv.bin"], flash, 0x80000)],
                    board=board, expected=fault[1] if fault else 0, wait_s=fault[2] if fault else 0)

    def fault_table(self, rng, operation="burn"):
        return [
            (f"usb:status@block#{rng.randint(1, 3)}=errWRITE", 74, 0),
            (f"usb:unplug@block#{rng.randint(1, 3)}", 74, 0),
            ("serial:silent@hs", 1, 60),  # the serial stage waits the default connect time-out
            ("serial:disconnect@hs", 1, 0),  # a hung-up serial port ends the connect at once
            (f"serial:disconnect@blk{rng.randint(1, 6)}#1", 6, 0),
            ("serial:silent@loader", 4, 5),
            (f"serial:retry@blk{rng.randint(1, 6)}#1", 0, 0),
            (f"usb:busy@block#{rng.randint(1, 3)}=50", 0, 0),
        ]


class JLink(Family):
    name, chip, title = "jlink", 8, "J-Link"

    def jlink_dir(self):
        return os.path.join(self.programs.folder, "tools", "fakejlink", "bin")

    def settings(self):
        # The waits for the commander, shortened so a silent commander costs seconds, not minutes.
        write(os.path.join(self.app_dir, "configure", "config_jlink8", "config.ini"),
              f"[JLinkPath]\npath={self.jlink_dir()}\n[JLinkTimeout]\neraseStartMs=5000\neraseEndMs=5000\n"
              "burnStartMs=5000\nburnEndMs=5000\n")

    def prepare(self, work, rng, fault=None, operation="burn"):
        self.settings()
        parts = [("loader.bin", 2048, 0x30000, 0), ("app.bin", rng.randint(4, 96) * 1024, 0x0, 1),
                 ("nv.bin", 4096, 0x38000, 1)]
        pkg, paths = package(self.programs, work, parts, rng=rng)
        flash = prefill(os.path.join(work, "jlink.flash"), 0x40000, rng)
        env = {"FAKEJLINK_FLASH": flash, "FAKEJLINK_FLASH_SIZE": str(0x40000),
               "FAKEJLINK_STATE": os.path.join(work, "jlink.runs"), "FAKEJLINK_JOURNAL": os.path.join(work, "jlink.jsonl"),
               "FAKEJLINK_HANG_LIMIT_MS": "30000"}
        if fault:
            env["FAKEJLINK_FAULT"] = fault[0]
        return Plan(["-console", "-chiptype:jlink8", f"-jlinkpath:{self.jlink_dir()}", f"-bin:{pkg}"], env,
                    [Placed(paths[p[0]], flash, p[2]) for p in parts], expected=fault[1] if fault else 0,
                    wait_s=fault[2] if fault else 0)

    def fault_table(self, rng, operation="burn"):
        return [
            (f"fail@loadbin#{rng.randint(1, 3)}", 0, 0),  # a failed image starts the run again
            ("fail@loadbin#*", 15, 0),
            ("silent@loadbin#1", 0, 0),
            ("silent@loadbin#*", 15, 0),
            (f"crash@loadbin#{rng.randint(1, 3)}", 0, 0),
            ("hang@loadbin#1", 0, 10),
            ("lf", 0, 0),
        ]


class Sle(BenchFamily):
    name, chip, title = "sle", 21, "SLE over the air"

    def settings(self):
        write(os.path.join(self.app_dir, "configure", "config_sle21", "config.ini"),
              "[DFU_CONFIG]\nTIME_INTERVAL=0\nPACKET_SIZE=200\nPACKET_BLOCK_NUM=1\n"
              "[SLE_TIMING]\nRESPONSE_WAIT_MS=300\nFILE_INFO_WAIT_MS=500\nFINISH_WAIT_MS=100\n"
              "DONGLE_REPLY_WAIT_MS=500\nBOARD_SILENCE_MS=3000\n")

    def bench(self, work, fault, operation="burn"):
        dongle = fault[0][len("dongle:"):] if fault and fault[0].startswith("dongle:") else ""
        board = fault[0][len("board:"):] if fault and fault[0].startswith("board:") else ""
        return ("[dongle]\ntype = sle_dongle\njournal = dongle.jsonl\n" + (f"fault = {dongle}\n" if dongle else "") +
                f"\n[board]\ntype = sle_board\naddress = {SLE_ADDRESS}\naddress_type = 1\nimage = board.img\n"
                "journal = board.jsonl\nrequests = overlap\nrequest_size = 1000\npairs = 2\n" +
                (f"fault = {board}\n" if board else ""))

    def prepare(self, work, rng, fault=None, operation="burn"):
        self.settings()
        # The over-the-air route is taken when chip type 21 is configured at start.
        set_configured_chip(self.app_dir, 21)
        # Over the air a kilobyte takes a while: small images keep a run within seconds.
        pkg, paths = package(self.programs, work, [("part0.bin", rng.randint(1000, 6000), 0x10000, 1),
                                                   ("part1.bin", rng.randint(500, 3000), 0x20000, 1)], rng=rng)
        # The board keeps each image whole: image k goes to board.img.k.
        placed = [Placed(paths["part0.bin"], os.path.join(work, "board.img"), 0),
                  Placed(paths["part1.bin"], os.path.join(work, "board.img.1"), 0)]
        return Plan(["-console", f"-address:{SLE_ADDRESS}", "-addresstype:1", f"-bin:{pkg}", *SLE_IDS],
                    self.env(work, fault), placed, expected=fault[1] if fault else 0, wait_s=fault[2] if fault else 0)

    def fault_table(self, rng, operation="burn"):
        return [
            ("dongle:refuse@enable", 17, 0),
            (f"dongle:unplug@relay#{rng.randint(1, 8)}", 240, 0),  # the dongle is pulled out mid-upgrade
            ("dongle:unplug@connect", 1167 & 0xFF, 0),
            ("board:wrongid@done=50", 240, 3),  # a done answer naming another transfer is no done
            ("dongle:silent@search", 30000 & 0xFF, 1),
            ("dongle:refuse@connect", 1167 & 0xFF, 0),
            ("board:silent@start=6", 240, 4),
            (f"dongle:{rng.choice(['junk', 'split', 'duplicate'])}@search", 0, 0),
        ]


CLASSES = {c.name: c for c in (Wifi, SerialLibrary, NetworkBoot, Mcu, UsbDfu, ComDfu, JLink, Sle)}


def family(name, programs, app_dir, com_dir):
    return CLASSES[name](programs, app_dir, com_dir)
