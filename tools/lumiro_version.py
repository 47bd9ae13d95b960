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
