#!/usr/bin/python3
"""The station's page in a real browser (headless Chromium driven by Selenium): vobisk-flash --watch
--http against USB serial adapters that umockdev plugs one by one (station_rig), each with a
simulated board: a good one, one that rejects every packet (its adapter's serial is markup), a
silent one. The tiles and counters follow within a second of each result; what the adapter says
shows as text; bad requests (unknown path, wrong method, a 1 MB header, 1000 connections opened and
left idle) get their HTTP error or a closed connection while a board is flashed; the page says when
the station has stopped and comes back when it starts again. The station runs with the usual soft
limit of 1024 descriptors.

station_page_test.py UMOCKDEV_WRAPPER STATION_RIG VOBISK_FLASH VOBISK_MKIMAGE [--screenshot PNG]
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import queue
import urllib.request
import resource

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait
from selenium.common.exceptions import TimeoutException

WRAPPER, RIG, FLASH, MKIMAGE = sys.argv[1:5]
SCREENSHOT = sys.argv[6] if len(sys.argv) > 6 and sys.argv[5] == "--screenshot" else None
HOSTILE = "<img src=x onerror=document.title='owned'>"


def fail(what):
    print("station page: " + what, file=sys.stderr)
    sys.exit(1)


class Rig:
    def __init__(self, folder, port):
        self.process = subprocess.Popen(
            [WRAPPER, RIG, "--", FLASH, "--watch", "-m", "--settle", "0", "--json", "--http", "127.0.0.1:%d" % port,
             "image.fmw"], cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1,
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (1024, resource.getrlimit(
                resource.RLIMIT_NOFILE)[1])))
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def say(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()

    def expect(self, start, containing="", timeout=30):
        until = time.monotonic() + timeout
        while time.monotonic() < until:
            try:
                line = self.lines.get(timeout=max(0.01, until - time.monotonic()))
            except queue.Empty:
                break
            if line.startswith(start) and containing in line:
                return line
        fail("the rig never said %s ... %s" % (start, containing))

    def close(self):
        self.process.stdin.close()
        self.process.wait(20)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def browser(profile):
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=1280,800"):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def request(port, text, timeout=10):
    """What the page answers to a raw request: its status line, or "closed"."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        try:
            s.sendall(text)
            answer = s.recv(4096)
        except (ConnectionResetError, BrokenPipeError):
            return "closed"
        return answer.split(b"\r\n", 1)[0].decode() if answer else "closed"


def bad_requests(rig, port):
    """Bad requests while a board is flashed: each gets its error or is closed; the board passes."""
    answers = {
        "unknown path": request(port, b"GET /etc/passwd HTTP/1.1\r\nHost: s\r\nConnection: close\r\n\r\n"),
        "POST with a body": request(port, b"POST /api/state HTTP/1.1\r\nHost: s\r\nContent-Length: 5\r\n"
                                          b"Connection: close\r\n\r\nstop!"),
        "DELETE": request(port, b"DELETE /events HTTP/1.1\r\nHost: s\r\nConnection: close\r\n\r\n"),
        "a 1 MB header": request(port, b"GET / HTTP/1.1\r\nHost: s\r\nX-Big: " + b"a" * (1 << 20) + b"\r\n\r\n"),
    }
    expected = {"unknown path": ("HTTP/1.1 404",), "POST with a body": ("HTTP/1.1 405",),
                "DELETE": ("HTTP/1.1 405",), "a 1 MB header": ("HTTP/1.1 400", "HTTP/1.1 431", "closed")}
    for what, answer in answers.items():
        if not answer.startswith(expected[what]):
            fail("%s: %r" % (what, answer))
    idle = []
    for _ in range(1000):
        idle.append(socket.create_connection(("127.0.0.1", port), timeout=10))
    rig.say("plug 3 IDLE-1000 good")
    rig.expect("plugged 3")
    result = rig.expect("event ", '"event":"result","port":"/dev/ttyUSB3"', timeout=60)
    if '"result":"updated"' not in result:
        fail("with 1000 idle connections the board got %s" % result)
    # The idle connections are dropped; the page answers again.
    dropped = 0
    for s in idle:
        s.settimeout(60)
        try:
            dropped += s.recv(1) == b""
        except (ConnectionResetError, socket.timeout):
            dropped += 1
        s.close()
    status = request(port, b"GET /api/state HTTP/1.1\r\nHost: s\r\nConnection: close\r\n\r\n", timeout=60)
    if dropped != 1000 or status != "HTTP/1.1 200 OK":
        fail("after the idle connections: %d dropped, the page says %r" % (dropped, status))
    print("bad requests: %s; 1000 idle connections dropped while a board passed" %
          ", ".join("%s %s" % (what, answer) for what, answer in answers.items()))


def tile(driver, port):
    """The tile of a port as the page shows it now, read in one step (the page redraws its tiles)."""
    return driver.execute_script("""
        for (const tile of document.querySelectorAll('#tiles .tile')) {
          if (tile.querySelector('.port').textContent !== arguments[0]) continue;
          return {classes: Array.from(tile.classList), reason: tile.querySelector('.reason').textContent,
                  serial: tile.querySelector('.serial').textContent, text: tile.innerText};
        }
        return null;""", port)


def main():
    folder = tempfile.mkdtemp(prefix="vobisk-page-")
    driver = None
    rig = None
    try:
        subprocess.run([MKIMAGE, "--payload", "256", "--packets", "8", "--hex", os.path.join(folder, "image.fmw")],
                       check=True, stdout=subprocess.DEVNULL)
        port = free_port()
        rig = Rig(folder, port)
        rig.say("start")
        url = rig.expect("url ").split(" ", 1)[1]
        rig.expect("event ", '"event":"watching"')
        driver = browser(os.path.join(folder, "profile"))
        driver.get(url)
        WebDriverWait(driver, 10).until(lambda d: d.find_element(By.ID, "image-name").text == "image.fmw")
        # The page, its script and its style: everything it needs, from the program, under 64 KB.
        size = sum(len(urllib.request.urlopen(url + path, timeout=10).read()) for path in
                   ("", "station.js", "station.css"))
        if size >= 64 * 1024:
            fail("the page weighs %d bytes" % size)
        if any(e.get_attribute(a) and not e.get_attribute(a).startswith(url) for e in
               driver.find_elements(By.CSS_SELECTOR, "script, link, img") for a in ("src", "href")):
            fail("the page names something from elsewhere")

        boards = [(0, "A50285BI", "good", "passed", ""), (1, HOSTILE, "rejecting", "failed", "rejected 4 times"),
                  (2, "SILENT-3", "silent", "failed", "no answer from the device")]
        latencies = []
        for n, serial, mode, state, reason in boards:
            rig.say("plug %d %s %s" % (n, serial, mode))
            rig.expect("plugged %d" % n)
            rig.expect("event ", '"event":"result","port":"/dev/ttyUSB%d"' % n, timeout=30)
            result_seen = time.monotonic()
            # The tile and the counters follow within a second.
            def shows(d):
                return state in (tile(d, "/dev/ttyUSB%d" % n) or {"classes": []})["classes"]
            try:
                WebDriverWait(driver, 1, poll_frequency=0.02).until(shows)
            except TimeoutException:
                before = tile(driver, "/dev/ttyUSB%d" % n)
                WebDriverWait(driver, 10, poll_frequency=0.02).until(shows)
                fail("ttyUSB%d's tile showed %s only after %.2f s (at 1 s: %r)" %
                     (n, state, time.monotonic() - result_seen, before))
            latencies.append(time.monotonic() - result_seen)
            shown = tile(driver, "/dev/ttyUSB%d" % n)
            if reason not in shown["reason"]:
                fail("ttyUSB%d shows %r" % (n, shown["text"]))
            if shown["serial"] != "USB serial " + serial:
                fail("ttyUSB%d's serial shows as %r" % (n, shown["serial"]))
        if driver.find_elements(By.CSS_SELECTOR, "#tiles img, #records img") or driver.title == "owned":
            fail("a USB serial became markup")
        counters = {name: driver.find_element(By.ID, name).text for name in ("passed", "failed", "yield", "first-pass")}
        if counters != {"passed": "1", "failed": "2", "yield": "33.3 %", "first-pass": "33.3 %"}:
            fail("counters %s" % counters)
        rows = driver.find_elements(By.CSS_SELECTOR, "#records tr")
        if len(rows) != 3 or HOSTILE not in rows[1].text:
            fail("records %s" % [row.text for row in rows])
        print("tiles and counters followed the results in %s s; the page is %d bytes; a serial of markup shows as "
              "text" % (", ".join("%.3f" % s for s in latencies), size))
        if SCREENSHOT:
            driver.save_screenshot(SCREENSHOT)
            print("screenshot " + SCREENSHOT)
        bad_requests(rig, port)

        # The station stops: the page says so; it starts again: the page comes back by itself.
        rig.say("stop")
        rig.expect("stopped")
        WebDriverWait(driver, 5).until(lambda d: d.find_element(By.ID, "stopped").is_displayed())
        WebDriverWait(driver, 5).until(lambda d: d.find_element(By.ID, "lost").is_displayed())
        stopped_banner = driver.find_element(By.ID, "stopped").text
        rig.say("start")
        rig.expect("url ")
        WebDriverWait(driver, 10).until(lambda d: not d.find_element(By.ID, "lost").is_displayed() and
                                        d.find_element(By.ID, "passed").text == "0")
        if driver.find_element(By.ID, "stopped").is_displayed():
            fail("the stopped banner stayed")
        print("stopped: %r, then reconnecting; started again: back with a fresh snapshot" % stopped_banner)
        rig.say("stop")
        rig.expect("stopped")
    finally:
        if driver is not None:
            driver.quit()
        if rig is not None:
            rig.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
