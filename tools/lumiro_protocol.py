"""What stressmon and its front-end say to each other, for the Python tools: the names of the
folder's files, stressmon's console words and the values of the control lines, read from the
headers of protocol/ beside this folder, where each is set once."""

import os
import re
import sys
from types import SimpleNamespace

_FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "protocol")
_OPENS = re.compile(r"namespace (?:\w+::)*(\w+) \{")
_CLOSES = re.compile(r"\}\s*// namespace")
_CONSTANT = re.compile(r'constexpr (?:const char (\w+)\[\] = "([^"\\]*)"|int (\w+) = (-?[0-9]+));')


def _constants(header):
    """{namespace: {name: value}} of the constants of a protocol/ header, by innermost namespace."""
    path = os.path.join(_FOLDER, header)
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except OSError as e:
        sys.exit("open %s: %s" % (os.path.normpath(path), e.strerror))
    found, inside = {}, []
    for line in lines:
        if _OPENS.match(line):
            inside.append(_OPENS.match(line).group(1))
        elif _CLOSES.match(line) and inside:
            inside.pop()
        elif _CONSTANT.match(line) and inside:
            m = _CONSTANT.match(line)
            name, value = (m.group(1), m.group(2)) if m.group(1) else (m.group(3), int(m.group(4)))
            found.setdefault(inside[-1], {})[name] = value
    return found


_requests = _constants("Requests.h")

# FILE.status is "status.txt", FILE.users "users.txt", FILE.lock "stressmon.lock", ...
FILE = SimpleNamespace(**_constants("FileNames.h")["file"])
# CONSOLE.leftLoop is "left loop": a request has been taken up.
CONSOLE = SimpleNamespace(**_constants("ConsoleWords.h")["console"])
MODE = SimpleNamespace(**_requests["mode"])
PHASE = SimpleNamespace(**_requests["phase"])
RECORDING = SimpleNamespace(**_requests["recording"])
SESSION_EXIT = SimpleNamespace(**_requests["sessionExit"])
