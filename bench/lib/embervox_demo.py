"""The demo of scripts/demo once the build is there: one family's simulated board and sample firmware,
then either a command-line burn whose exit status and flash mirror are checked, or the family's
window opened on the same board. Run by scripts/demo; see there for the options."""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import embervox_families as families  # noqa: E402
import embervox_rig as rig  # noqa: E402


def say(text):
    print(f"== {text}", flush=True)


def describe(plan, programs):
    shown = [f"{k}={v}" for k, v in sorted(plan.env.items()) if k.startswith(("EMBERVOX_SIM", "FAKEJLINK_FLASH"))]
    return " ".join(shown + [programs.embervox] + plan.args)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--family", choices=families.FAMILIES, default="wifi")
    parser.add_argument("--mode", choices=("cli", "gui"), default="cli")
    parser.add_argument("--com", type=int, default=families.WIFI_COM, help="the Wi-Fi board's COM number")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    # A stop by signal still ends the board and removes the scratch folder.
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, lambda *_: sys.exit(1))
    programs = rig.Programs(args.build_dir)
    work = tempfile.mkdtemp(prefix=f"embervox-demo-{args.family}.")
    com_dir = os.path.join(work, "com")
    os.makedirs(com_dir)
    app_dir = programs.app_dir(os.path.join(work, "app"))
    env = rig.embervox_env(app_dir, com_dir)
    if args.mode == "gui" and "QT_QPA_PLATFORM" not in os.environ:
        del env["QT_QPA_PLATFORM"]  # the window goes to the display
    families.WIFI_COM = args.com
    family = families.family(args.family, programs, app_dir, com_dir)
    plan = None
    try:
        say(f"{family.title}: a simulated board in {work}")
        plan = family.prepare(work, random.Random())
        env.update(plan.env)
        if args.mode == "gui":
            family.settings()
            families.set_configured_chip(app_dir, family.chip)
            package = next((a[len("-bin:"):] for a in plan.args if a.startswith("-bin:")), "")
            hint = getattr(family, "gui_hint", "")
            say(f"The {family.title} window for chip type {family.chip} (load {package})" + (f"; {hint}" if hint else ""))
            status = subprocess.run([programs.embervox], env=env).returncode
            if plan.check():
                say("The simulated board does not hold the sample images (no burn passed).")
            else:
                say("The simulated board holds the sample images.")
            return status

        say("Burning with the command line")
        print(f"   {describe(plan, programs)}", flush=True)
        status = subprocess.run([programs.embervox, *plan.args], env=env, stdin=subprocess.DEVNULL).returncode
        say(f"Exit status {status}")
        if status != 0:
            return status
        # The board mirrors its flash in a file: each image must be there at its place.
        missing = plan.check()
        for placed in plan.placed:
            state = "DIFFERS" if placed in missing else "in flash"
            print(f"   {os.path.basename(placed.path):12s} at {placed.offset:#08x} of "
                  f"{os.path.basename(placed.flash)}: {state}", flush=True)
        if missing:
            print("The simulated board's flash does not hold the images.", file=sys.stderr)
            return 1
        say("The simulated board holds the burnt images.")
        return 0
    finally:
        if plan is not None:
            plan.stop()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
