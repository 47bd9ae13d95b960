#!/usr/bin/env python3
"""The Lumiro page in a real browser: headless Chromium driven through chromedriver loads the
page from a real lumiro-web on the simulated sensor, configures a user, runs a session with a
recording, sees the events counted and the chart moving, opens the live pulse and sees beats,
and runs a user's stress figure (withheld with its reason, then shown, its files to download),
and saves screenshots. Then the states that are over: no user to start a session for, no name for
the stress figure or a rest, requests out
of order, another server's page beside it, a second tab, the server stopped under the page and
started again with a new token, a reload.

  browser_test.py --bin BUILD/bin --out SCREENSHOT_DIR

Chromium is taken from $CHROMIUM or PATH (chromium), the driver from $CHROMEDRIVER or PATH
(chromedriver). Everything stays on 127.0.0.1.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

TOKEN = "browser-test-token-0123456789"
NEW_TOKEN = "browser-test-token-after-restart"


def fail(message):
    print("browser test: " + message, file=sys.stderr)
    sys.exit(1)


def find(setting, name):
    path = os.environ.get(setting) or shutil.which(name)
    if not path:
        fail("no %s (set %s or put it on PATH)" % (name, setting))
    return path


def wait_for(what, check, timeout=60.0):
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = check()
        except StaleElementReferenceException:
            # The page redrew the element between finding it and reading it: look again.
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            fail("timed out waiting for " + what)
        time.sleep(0.2)


def choose(driver, select_id, value):
    # The page rebuilds the list of users as their records come in: choose again until it holds.
    Select(driver.find_element(By.ID, select_id)).select_by_value(value)
    return driver.find_element(By.ID, select_id).get_attribute("value") == value


def start_server(bin_dir, work, token=TOKEN, listen="127.0.0.1:0"):
    token_file = os.path.join(work, "token")
    with open(token_file, "w") as f:
        f.write(token + "\n")
    folder = os.path.join(work, "lumiro")
    os.makedirs(folder, exist_ok=True)
    env = dict(os.environ, LUMIRO_SIM="bpm=72,hrv=40")
    server = subprocess.Popen(
        [os.path.join(bin_dir, "lumiro-web"), "--dir", folder, "--listen", listen, "--token-file", token_file],
        stdout=subprocess.PIPE, env=env, text=True)
    for _ in range(2):
        line = server.stdout.readline()
        if line.startswith("open http://"):
            return server, line.split()[1]
    server.kill()
    fail("lumiro-web printed no address")


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = find("CHROMIUM", "chromium")
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=1000,1400"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    return webdriver.Chrome(service=Service(executable_path=find("CHROMEDRIVER", "chromedriver")), options=options)


def canvas_picture(driver, canvas_id):
    return driver.execute_script("return document.getElementById(arguments[0]).toDataURL();", canvas_id)


def chart_moves(driver, canvas_id):
    """Two pictures of the chart a second apart differ, and neither is blank."""
    blank = driver.execute_script(
        "const c = document.createElement('canvas'); const o = document.getElementById(arguments[0]);"
        "c.width = o.width; c.height = o.height; return c.toDataURL();", canvas_id)
    first = canvas_picture(driver, canvas_id)
    time.sleep(1.0)
    second = canvas_picture(driver, canvas_id)
    return first != second and blank not in (first, second)


def text(driver, element_id):
    return driver.find_element(By.ID, element_id).text


def shown(driver, element_id):
    return driver.find_element(By.ID, element_id).is_displayed()


def api(driver, path):
    """POSTs {} to path from the page, with the page's token; the status and the answer."""
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "fetch(arguments[0], {method: 'POST', headers: {'Content-Type': 'application/json',"
        " 'X-Lumiro-Token': localStorage.getItem('lumiro-token') || ''}, body: '{}'})"
        ".then(async r => done([r.status, await r.text()]));", path)


def stop_server(server):
    server.terminate()
    try:
        server.wait(10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def events_of(driver, name):
    cells = driver.find_elements(By.CSS_SELECTOR, 'tr[data-user="%s"] td.events' % name)
    return int(cells[0].text) if cells and cells[0].text.isdigit() else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="folder with lumiro-web, stressmon and pulsemeter")
    parser.add_argument("--out", required=True, help="folder for the screenshots")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    work = tempfile.mkdtemp(prefix="lumiro-browser-")
    server, address = start_server(os.path.abspath(args.bin), work)
    driver = None
    try:
        driver = browser(os.path.join(work, "profile"))
        driver.get(address)
        wait_for("the live connection", lambda: text(driver, "link") == "live", 20)
        if "token=" in driver.current_url:
            fail("the token stays in the address bar: " + driver.current_url)
        # The live events ride on an HTTP-only cookie: the page's script cannot read it, and a
        # read without it is refused.
        if TOKEN in driver.execute_script("return document.cookie;"):
            fail("the page's script can read the token's cookie")
        refused = driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch('/api/state', {credentials: 'omit'}).then(r => done(r.status));")
        if refused != 403:
            fail("a read without the token's cookie got %s" % refused)

        # The browser's own check of the name field works (its pattern compiles in Chromium).
        valid = driver.execute_script(
            "const f = document.getElementById('new-name'); const out = [];"
            "for (const v of ['ann', 'a b', 'x/y', 'ok_-9']) { f.value = v; out.push(f.validity.valid); }"
            "f.value = ''; return out;")
        if valid != [True, False, False, True]:
            fail("the name field's pattern does not check names: %s" % valid)
        # An empty chart has grid lines but no figures on its scale.
        wait_for("the empty readings chart drawn", lambda: driver.find_element(By.ID, "readings-chart")
                 .get_attribute("data-axis") is not None, 10)
        if driver.find_element(By.ID, "readings-chart").get_attribute("data-axis") != "":
            fail("the empty chart's scale reads " + driver.find_element(By.ID, "readings-chart").get_attribute("data-axis"))

        # With no user yet there is no session to start: Start is not offered, and the card says
        # how to make a user.
        if driver.find_element(By.ID, "session-start").is_enabled():
            fail("Start session is offered with no user to choose")
        wait_for("the hint to add a user first", lambda: shown(driver, "session-hint"), 10)
        if "New user" not in text(driver, "session-hint"):
            fail("the session card's hint reads: " + text(driver, "session-hint"))
        driver.save_screenshot(os.path.join(args.out, "stress-no-user.png"))

        # A new user through the rest and run phases.
        driver.find_element(By.ID, "new-name").send_keys("ann")
        for field, seconds in (("rest-s", "2"), ("run-s", "2")):
            box = driver.find_element(By.ID, field)
            box.clear()
            box.send_keys(seconds)
        driver.find_element(By.ID, "configure").click()
        wait_for("the rest phase", lambda: "rest phase" in text(driver, "stress-status"), 30)
        wait_for("ann's record", lambda: driver.find_elements(By.CSS_SELECTOR, 'tr[data-user="ann"]')
                 and "99/99/99" in driver.find_element(By.CSS_SELECTOR, 'tr[data-user="ann"]').text, 60)
        wait_for("the configuration to end", lambda: text(driver, "stress-status") == "stressmon is ready", 30)
        # What the configure request said belongs to it: gone once the state has moved on.
        wait_for("the configuration's message to go", lambda: text(driver, "message") == "", 5)

        # A session with a recording: events counted, the readings chart moving.
        wait_for("ann to be chosen for the session", lambda: choose(driver, "session-user", "ann"), 10)
        wait_for("a session offered for ann", lambda: driver.find_element(By.ID, "session-start").is_enabled()
                 and not shown(driver, "session-hint"), 10)
        driver.find_element(By.ID, "session-start").click()
        wait_for("the session", lambda: driver.find_element(By.ID, "record-toggle").is_enabled(), 30)
        driver.find_element(By.ID, "record-toggle").click()
        wait_for("recording", lambda: "recording" in text(driver, "stress-status")
                 and "not recording" not in text(driver, "stress-status"), 10)
        wait_for("stress events counted", lambda: events_of(driver, "ann") > 100, 30)
        wait_for("the readings chart to move", lambda: chart_moves(driver, "readings-chart"), 20)
        axis = [float(v) for v in driver.find_element(By.ID, "readings-chart").get_attribute("data-axis").split()]
        if len(axis) != 5 or min(axis) < 0 or len(set(axis)) != 5:
            fail("the readings chart's scale reads %s" % axis)
        time.sleep(2)
        driver.save_screenshot(os.path.join(args.out, "stress.png"))
        driver.find_element(By.ID, "record-toggle").click()
        wait_for("recording to stop", lambda: "not recording" in text(driver, "stress-status"), 10)
        driver.find_element(By.ID, "session-end").click()
        wait_for("the session to end", lambda: text(driver, "stress-status") == "stressmon is ready", 10)
        # The table is rebuilt as the events come in: read again if it was redrawn meanwhile.
        counted = wait_for("the events counted", lambda: events_of(driver, "ann"), 10)
        print("browser test: %d stress events counted for ann" % counted)
        # The readings stopped with the recording: the chart empties rather than freeze.
        wait_for("the readings chart to empty", lambda: driver.find_element(By.ID, "readings-chart")
                 .get_attribute("data-axis") == "", 15)

        # Out of order: nothing to stop or end is refused, not answered "stopped".
        for path in ("/api/pulse/stop", "/api/session/end"):
            status, body = api(driver, path)
            if status != 409:
                fail("%s with nothing running answered %s %s" % (path, status, body))

        # The live pulse: beats, the rate, the waveform moving, beats.csv to download.
        driver.find_element(By.ID, "tab-pulse").click()
        driver.find_element(By.ID, "pulse-start").click()
        wait_for("looking for the pulse", lambda: shown(driver, "looking"), 5)
        red = []

        def beats_without_a_red_banner():
            if shown(driver, "finger"):
                red.append(text(driver, "finger"))
            return text(driver, "beats").isdigit() and int(text(driver, "beats")) >= 3
        wait_for("three beats", beats_without_a_red_banner, 40)
        if red:
            fail("a finger on the sensor was shown as '%s' before the meter knew" % red[0])
        if shown(driver, "looking"):
            fail("still 'looking for the pulse' after three beats")
        wait_for("a rate", lambda: text(driver, "bpm").isdigit(), 10)
        rate = int(text(driver, "bpm"))
        if abs(rate - 72) > 4:
            fail("the page shows %d bpm for a 72 bpm fingertip" % rate)
        wait_for("the pulse chart to move", lambda: chart_moves(driver, "pulse-chart"), 20)
        wait_for("the variability figures", lambda: text(driver, "sdnn").isdigit(), 20)
        driver.save_screenshot(os.path.join(args.out, "pulse.png"))
        csv = driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch(document.getElementById('beats-download').href).then(r => r.text()).then(done);")
        if not csv or not csv.startswith("time_s,ibi_ms,bpm") or len(csv.splitlines()) < 4:
            fail("beats.csv from the page: " + csv[:200])

        # A second server of ours on this machine (as lumiro-lab beside lumiro-web), opened in
        # another tab with its own token: the browser keeps 127.0.0.1's cookies whatever the
        # port, and this page's downloads and live events, which ride on its cookie, still work.
        other_work = tempfile.mkdtemp(prefix="lumiro-browser-other-")
        other, other_address = start_server(os.path.abspath(args.bin), other_work, NEW_TOKEN)
        try:
            pulse_tab = driver.current_window_handle
            driver.switch_to.new_window("tab")
            driver.get(other_address)
            wait_for("the other server's page", lambda: text(driver, "link") == "live", 20)
            driver.close()
            driver.switch_to.window(pulse_tab)
        finally:
            stop_server(other)
            shutil.rmtree(other_work, ignore_errors=True)
        status = driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch(document.getElementById('beats-download').href).then(r => done(r.status));")
        if status != 200:
            fail("beats.csv after another server's page was opened: %s" % status)

        # A reload opens the view that was open.
        driver.refresh()
        wait_for("the live connection after a reload", lambda: text(driver, "link") == "live", 20)
        if not shown(driver, "pulse-view") or shown(driver, "stress-view"):
            fail("a reload left the pulse view for the stress view")

        driver.find_element(By.ID, "pulse-stop").click()
        wait_for("the pulse to stop", lambda: driver.find_element(By.ID, "pulse-start").is_enabled(), 10)

        # With the name box empty neither a figure nor a rest is offered (the server would answer
        # that a user name is needed), and the card says to type one.
        box = driver.find_element(By.ID, "figure-user")
        box.clear()
        wait_for("Start with the figure and Rest for a baseline withheld with no user's name", lambda: not any(
            driver.find_element(By.ID, b).is_enabled() for b in ("figure-start", "baseline-start")), 10)
        if not driver.find_elements(By.ID, "figure-hint"):
            fail("the stress figure card has no hint for an empty name box")
        if not shown(driver, "figure-hint") or "name" not in text(driver, "figure-hint"):
            fail("the stress figure card's hint reads: " + text(driver, "figure-hint"))
        driver.execute_script("document.getElementById('figure-user').scrollIntoView({block: 'center'});")
        driver.save_screenshot(os.path.join(args.out, "figure-no-name.png"))

        # ann's stress figure: no baseline yet, withheld with its reason until a minute of beats
        # is in, and its chart says that without a baseline it draws the RMSSD.
        box.send_keys("ann")
        wait_for("a figure and a rest offered for ann", lambda: not shown(driver, "figure-hint") and all(
            driver.find_element(By.ID, b).is_enabled() for b in ("figure-start", "baseline-start")), 10)
        driver.find_element(By.ID, "figure-start").click()
        wait_for("no baseline said", lambda: "no baseline yet" in text(driver, "figure-status"), 20)
        wait_for("the figure withheld, and why",
                 lambda: text(driver, "figure-withheld") == "no figure: too few normal intervals", 20)
        wait_for("the chart to say it draws the RMSSD", lambda: "RMSSD ms, no baseline yet" in
                 (driver.find_element(By.ID, "figure-chart").get_attribute("data-label") or ""), 10)
        if driver.find_element(By.ID, "figure-user").get_attribute("value") != "ann" or \
                driver.find_element(By.ID, "figure-user").is_enabled():
            fail("the user box does not name the running figure's user")
        driver.find_element(By.ID, "pulse-stop").click()
        wait_for("the pulse to stop", lambda: driver.find_element(By.ID, "figure-start").is_enabled(), 10)

        # The page's rest for a baseline, at the shortest the meter takes (90 s, a setting of the
        # page); then a session against it: the figure of 100 with its trend on a 0-100 scale,
        # and the session's CSV and RR files to download.
        rest = driver.find_element(By.ID, "baseline-s")
        driver.execute_script("arguments[0].scrollIntoView({block: 'center'});", rest)
        wait_for("the rest's length to be offered", lambda: rest.is_enabled() and rest.is_displayed(), 10)
        rest.send_keys(Keys.CONTROL, "a")
        rest.send_keys("90")
        if rest.get_attribute("value") != "90":
            fail("the rest's length reads %r" % rest.get_attribute("value"))
        driver.find_element(By.ID, "baseline-start").click()
        wait_for("the rest said", lambda: "resting for ann's baseline" in text(driver, "figure-status"), 20)
        wait_for("the baseline kept", lambda: "baseline kept" in text(driver, "figure-status"), 150)
        driver.save_screenshot(os.path.join(args.out, "stress-baseline.png"))
        driver.find_element(By.ID, "figure-start").click()
        wait_for("the session against the baseline", lambda: "against the baseline of" in text(driver, "figure-status"), 20)
        wait_for("the figure of 100", lambda: text(driver, "figure-relative").isdigit(), 120)
        if not text(driver, "figure-rmssd").isdigit() or not text(driver, "figure-si").isdigit() or \
                not text(driver, "figure-quality").isdigit():
            fail("stress figures shown: RMSSD %r, SI %r, quality %r"
                 % (text(driver, "figure-rmssd"), text(driver, "figure-si"), text(driver, "figure-quality")))
        if driver.find_element(By.ID, "figure-withheld").is_displayed():
            fail("the figure is shown and withheld at once")
        relative = int(text(driver, "figure-relative"))
        if not 20 <= relative <= 80:
            fail("a steady fingertip reads %d against its own rest" % relative)
        rmssd = int(text(driver, "figure-rmssd"))
        if not 15 <= rmssd <= 80:
            fail("the page shows an RMSSD of %d ms for a fingertip of 40" % rmssd)
        chart = driver.find_element(By.ID, "figure-chart")
        if chart.get_attribute("data-axis") != "100 75 50 25 0" or \
                not (chart.get_attribute("data-label") or "").startswith("figure of 100 over"):
            fail("the figure's chart: axis %r, label %r" % (chart.get_attribute("data-axis"), chart.get_attribute("data-label")))
        driver.execute_script("document.getElementById('figure-chart').scrollIntoView();")
        time.sleep(1)
        driver.save_screenshot(os.path.join(args.out, "stress-figure.png"))
        fetched = lambda link: driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "fetch(document.getElementById(arguments[0]).href).then(r => r.text()).then(done);", link)
        rows = fetched("figure-csv").splitlines()
        if not rows or not rows[0].startswith("time_s,window_s,rmssd_ms,ln_rmssd") or \
                not any(r.endswith(",") for r in rows[1:]) or not any("too few normal intervals" in r for r in rows):
            fail("the session CSV from the page: %r" % rows[:4])
        intervals = fetched("figure-rr").split()
        if len(intervals) < 60 or not all(i.isdigit() and 600 < int(i) < 1100 for i in intervals):
            fail("the RR file from the page: %r" % intervals[:10])
        print("browser test: a 90 s rest kept ann's baseline; the figure %d of 100, RMSSD %d ms, %d rows and %d "
              "intervals to download" % (relative, rmssd, len(rows) - 1, len(intervals)))

        # The same page on a phone's screen.
        driver.set_window_size(412, 915)
        time.sleep(1)
        driver.execute_script("window.scrollTo(0, 0);")
        driver.save_screenshot(os.path.join(args.out, "pulse-phone.png"))

        # A second tab while the pulse runs: its stress view says who has the sensor and offers
        # to stop it; starting a session or configuring is not offered.
        first_tab = driver.current_window_handle
        driver.switch_to.new_window("tab")
        driver.get(address.split("?")[0] + "#stress")
        wait_for("the second tab's connection", lambda: text(driver, "link") == "live", 20)
        wait_for("the stress view to name the live pulse",
                 lambda: "live pulse has the sensor" in text(driver, "stress-status"), 10)
        if driver.find_element(By.ID, "session-start").is_enabled() or driver.find_element(By.ID, "configure").is_enabled():
            fail("the stress view offers a session while the pulse has the sensor")
        if not shown(driver, "stress-stop-pulse"):
            fail("the stress view does not offer to stop the pulse")
        driver.find_element(By.ID, "stress-stop-pulse").click()
        wait_for("the session offered again", lambda: driver.find_element(By.ID, "session-start").is_enabled(), 10)
        if shown(driver, "stress-stop-pulse"):
            fail("the stress view still offers to stop a pulse that has stopped")
        if driver.find_element(By.ID, "readings-chart").get_attribute("data-axis") != "":
            fail("a new tab draws the readings of a session long over")
        driver.switch_to.window(first_tab)
        wait_for("the first tab to see the pulse stopped", lambda: driver.find_element(By.ID, "pulse-start").is_enabled(), 10)
        if text(driver, "message"):
            fail("the first tab shows a message of the second's action: " + text(driver, "message"))
        wait_for("the pulse chart to say its run stopped", lambda: "before it stopped" in
                 (driver.find_element(By.ID, "pulse-chart").get_attribute("data-label") or ""), 5)
        driver.find_element(By.ID, "tab-stress").click()
        time.sleep(1)
        driver.save_screenshot(os.path.join(args.out, "stress-phone.png"))
        driver.set_window_size(1000, 1400)

        # The server stopped under the page: said plainly, figures greyed, nothing offered.
        driver.find_element(By.ID, "tab-pulse").click()
        port = address.split("//")[1].split("/")[0].rsplit(":", 1)[1]
        stop_server(server)
        wait_for("the page to say the Pi does not answer", lambda: shown(driver, "offline"), 10)
        if "does not answer" not in text(driver, "offline"):
            fail("the offline banner reads: " + text(driver, "offline"))
        if "stale" not in driver.find_element(By.TAG_NAME, "main").get_attribute("class"):
            fail("the figures are not greyed while the Pi does not answer")
        if driver.find_element(By.ID, "pulse-start").is_enabled():
            fail("Start is offered while the Pi does not answer")
        driver.save_screenshot(os.path.join(args.out, "offline.png"))

        # Started again (its token kept, as the service keeps it): the page takes up by itself.
        # Meanwhile the folder gained 150 users, more than the live events carry: every one of
        # them can be picked for a session.
        with open(os.path.join(work, "lumiro", "users.txt"), "a") as users:
            users.writelines("u%03d/99/99/99\n" % i for i in range(150))
        server, _ = start_server(os.path.abspath(args.bin), work, TOKEN, "127.0.0.1:" + port)
        wait_for("the page to take up again", lambda: not shown(driver, "offline")
                 and text(driver, "link") == "live", 20)
        if "stale" in driver.find_element(By.TAG_NAME, "main").get_attribute("class"):
            fail("the figures stay greyed after the Pi answers again")
        wait_for("Start offered again", lambda: driver.find_element(By.ID, "pulse-start").is_enabled(), 10)
        driver.find_element(By.ID, "tab-stress").click()
        wait_for("all 151 users offered for a session", lambda: len(
            Select(driver.find_element(By.ID, "session-user")).options) == 151, 20)
        wait_for("the last user chosen", lambda: choose(driver, "session-user", "u149"), 10)
        driver.find_element(By.ID, "tab-pulse").click()

        # Started again with a new token: the page says its token is out of date, not that the
        # Pi is away, nor "no token".
        stop_server(server)
        wait_for("the page to see the server gone", lambda: shown(driver, "offline"), 10)
        server, _ = start_server(os.path.abspath(args.bin), work, NEW_TOKEN, "127.0.0.1:" + port)
        wait_for("the old token explained", lambda: "out of date" in text(driver, "message"), 20)
        if shown(driver, "offline"):
            fail("a server that refuses the token is shown as one that does not answer")
        print("browser test: %d bpm shown; screenshots in %s" % (rate, args.out))
    finally:
        if driver is not None:
            driver.quit()
        stop_server(server)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
