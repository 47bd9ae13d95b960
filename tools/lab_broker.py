"""A real Mosquitto broker and the lab's programs for the soak and the benchmark, in a scratch folder:
users with passwords (mosquitto_passwd), the lab's ACL, persistence on disc, a free loopback port
chosen at the first start and kept over kills and restarts; lumiro-lab recording what it takes, and
stations (a program's output piped into lumiro-publish)."""

import os
import secrets
import signal
import socket
import subprocess
import time

MOSQUITTO = "/usr/sbin/mosquitto"
MOSQUITTO_PASSWD = "/usr/bin/mosquitto_passwd"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def wait_for(pred, seconds, step=0.05):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if pred():
            return True
        time.sleep(step)
    return pred()


class Broker:
    def __init__(self, folder, users):
        self.folder = folder
        self.port = 0
        self.process = None
        self.passwords = {u: secrets.token_hex(12) for u in users}
        os.makedirs(os.path.join(folder, "db"), exist_ok=True)
        passwd = os.path.join(folder, "passwd")
        open(passwd, "w").close()
        os.chmod(passwd, 0o600)
        for user, password in self.passwords.items():
            subprocess.run([MOSQUITTO_PASSWD, "-b", passwd, user, password], check=True)
        with open(os.path.join(folder, "acl"), "w") as f:
            f.write("user lab\ntopic read lumiro/#\n\npattern write lumiro/%u/#\n")

    def credentials(self, user):
        path = os.path.join(self.folder, user + ".cred")
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write("username=%s\npassword=%s\n" % (user, self.passwords[user]))
        return path

    def url(self):
        return "mqtt://127.0.0.1:%d" % self.port

    def _config(self):
        d = self.folder
        import pwd
        with open(os.path.join(d, "mosquitto.conf"), "w") as f:
            # Started as root it would become the user "mosquitto", who cannot read this folder.
            f.write("user %s\n" % pwd.getpwuid(os.geteuid()).pw_name)
            f.write("listener %d 127.0.0.1\nallow_anonymous false\n" % self.port)
            f.write("password_file %s/passwd\nacl_file %s/acl\n" % (d, d))
            f.write("persistence true\npersistence_location %s/db/\nautosave_interval 1\n" % d)
            # Room in the lab's queue for every station's spool at once after an outage.
            f.write("max_queued_messages 1000000\n")
            f.write("log_dest file %s/mosquitto.log\n" % d)

    def start(self):
        for _ in range(5):
            chosen = self.port != 0
            if not chosen:
                self.port = free_port()
            self._config()
            self.process = subprocess.Popen([MOSQUITTO, "-c", os.path.join(self.folder, "mosquitto.conf")],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if wait_for(lambda: self.process.poll() is not None or accepts(self.port), 30) and \
                    self.process.poll() is None:
                return
            self.process.wait()
            if not chosen:
                self.port = 0
            time.sleep(0.5)
        raise RuntimeError("mosquitto would not start; see %s/mosquitto.log" % self.folder)

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=60)


class Lab:
    """lumiro-lab recording every message it takes."""

    def __init__(self, bindir, broker, folder):
        self.record = os.path.join(folder, "record.txt")
        self.err = open(os.path.join(folder, "lab.err"), "w")
        self.process = subprocess.Popen(
            [os.path.join(bindir, "lumiro-lab"), "--broker", broker.url(), "--credentials",
             broker.credentials("lab"), "--listen", "127.0.0.1:0", "--record", self.record],
            stdout=subprocess.PIPE, stderr=self.err, text=True)
        # "lumiro-lab: open http://127.0.0.1:PORT/?token=TOKEN"
        import re
        line = self.process.stdout.readline()
        found = re.search(r":(\d+)/\?token=([A-Za-z0-9_-]+)", line)
        if not found:
            raise RuntimeError("lumiro-lab did not say where it serves: %r" % line)
        self.port, self.token = int(found.group(1)), found.group(2)
        errpath = os.path.join(folder, "lab.err")
        if not wait_for(lambda: "following" in open(errpath).read(), 30):
            raise RuntimeError("lumiro-lab did not subscribe; see " + errpath)
        # The broker keeps the lab's session over a kill once it has saved it (within 2 s).
        since = time.time()
        db = os.path.join(broker.folder, "db", "mosquitto.db")
        if not wait_for(lambda: os.path.exists(db) and os.stat(db).st_mtime > since, 30):
            raise RuntimeError("the broker did not save its state; see " + broker.folder)

    def lines(self):
        try:
            with open(self.record) as f:
                return [l.rstrip("\n").split("\t", 4) for l in f if l.endswith("\n")]
        except OSError:
            return []

    def stations(self):
        import json
        import urllib.request
        request = urllib.request.Request("http://127.0.0.1:%d/api/stations" % self.port,
                                         headers={"X-Lumiro-Token": self.token})
        with urllib.request.urlopen(request, timeout=10) as r:
            return {s["name"]: s for s in json.load(r)["stations"]}

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=30)


def cpu_seconds(pid):
    """Time on a processor of every thread of a process so far, in seconds: from the scheduler's
    nanoseconds where the kernel keeps them, else from the clock ticks of /proc/PID/stat."""
    import glob
    total = 0
    found = False
    for path in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
                found = True
        except (OSError, ValueError, IndexError):
            pass
    if found:
        return total / 1e9
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def percentile(values, p):
    if not values:
        return float("nan")
    s = sorted(values)
    return s[min(len(s) - 1, int(round(p / 100.0 * (len(s) - 1))))]
