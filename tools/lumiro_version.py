"""The project's version for the Python tools, from the project() line of the top
CMakeLists.txt, the one place it is set."""

import os
import re


def version():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "CMakeLists.txt")
    try:
        with open(path) as f:
            found = re.search(r"^project\(lumiro VERSION ([0-9.]+)", f.read(), re.M)
    except OSError:
        found = None
    return found.group(1) if found else "unknown"


def take_no_arguments(name, usage):
    """For a script that takes no argument of its own: --help prints the usage and --version the
    version, both with status 0; anything else is refused with the usage on standard error and
    status 2. Returns when there is nothing to answer."""
    import sys

    args = sys.argv[1:]
    for arg in args:
        if arg not in ("--help", "-h", "--version"):
            sys.stderr.write("%s: '%s': unknown argument\n%s" % (name, arg, usage))
            sys.exit(2)
    if not args:
        return
    if args[0] == "--version":
        print("%s %s" % (name, version()))
    else:
        sys.stdout.write(usage)
    sys.exit(0)
