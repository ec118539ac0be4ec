#!/usr/bin/env python3
"""zqhost serve's page in a real browser (headless chromium through chromium-driver), on
the demo, as a person uses it: Head's mixer opened, Mouth Open dragged to 0.75 (its field
and the viewport follow), keyed at another frame (the key marker shows), the next-key
button moving the timeline, another tab chosen, Page Down and Page Up pressed in the
mixer's window; the camera's texture options' Scale set (the channel plot changes); the
scene saved, and the saved scene run to the same outputs as the same edits made with
`zqhost panel`; the key light's sound changed through "Load Audio" and the scene folder's
files; a second browser tab seeing and editing the same host; play and stop on a scene
the host cannot render at its fps. Takes the page's screenshot with the mixer open."""
import argparse
import filecmp
import json
import re
import os
import shutil
import subprocess
import sys
import time
import traceback
import wave

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def run(args, cwd):
    r = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    check(r.returncode == 0, " ".join(args) + " failed:\n" + r.stdout + r.stderr)
    return r.stdout


class Server:
    """zqhost serve on a scene, for a with block: its URL, and a clean stop on SIGTERM."""

    def __init__(self, zqhost, scene):
        self.process = subprocess.Popen([zqhost, "serve", scene], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.url = self.process.stdout.readline().strip()
        if not (self.url.startswith("http://127.0.0.1:") and "?token=" in self.url):
            self.process.kill()
            fail("no URL line: " + self.url + self.process.stderr.read())

    def __enter__(self):
        return self

    def __exit__(self, kind, value, trace):
        self.process.terminate()
        try:
            code = self.process.wait(20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            fail("zqhost serve did not stop on SIGTERM")
        if kind is None:
            check(code == 0, "zqhost serve exited with %d: %s" % (code, self.process.stderr.read()))
        return False


def write_voice(path):
    # A second sound for "Load Audio" to choose: a steady tone of one second, loud where
    # the demo's speech pauses (frame 15), so the light's channel shows the change.
    rate = 16000
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        period = 40  # 400 Hz
        frames = bytearray()
        for i in range(rate):
            value = 20000 if (i % period) < period // 2 else -20000
            frames += value.to_bytes(2, "little", signed=True)
        w.writeframes(bytes(frames))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zqhost", required=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--screenshot", required=True)
    a = parser.parse_args()

    shutil.rmtree(a.work, ignore_errors=True)
    scene_dir = os.path.join(a.work, "scene")
    shutil.copytree(a.demo, scene_dir)
    write_voice(os.path.join(scene_dir, "voice.wav"))

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--disable-gpu", "--window-size=1500,1100", "--disable-dev-shm-usage"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium's sandbox refuses to run as root
    browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    # The page draws a panel anew after every action: an element found may go meanwhile.
    wait = WebDriverWait(browser, 30, poll_frequency=0.05,
                         ignored_exceptions=(StaleElementReferenceException, NoSuchElementException))
    try:
        with Server(a.zqhost, os.path.join(scene_dir, "demo.json")) as server:
            exercise(browser, wait, server.url, a, scene_dir)
        # The demo drawn four times as large: no host draws it at 30 frames a second.
        large_dir = os.path.join(a.work, "large")
        shutil.copytree(a.demo, large_dir)
        with open(os.path.join(large_dir, "demo.json")) as f:
            scene = json.load(f)
        scene["render"] = {"width": 1280, "height": 960}
        # Frames enough that the clock does not come round to the first while it plays,
        # however slowly the host draws.
        scene["frames"] = [0, 30000]
        with open(os.path.join(large_dir, "large.json"), "w") as f:
            json.dump(scene, f)
        with Server(a.zqhost, os.path.join(large_dir, "large.json")) as server:
            play_and_stop(browser, wait, server.url)
    except Exception:
        traceback.print_exc()
        browser.save_screenshot(os.path.join(a.work, "failure.png"))
        print("the page at the failure: " + os.path.join(a.work, "failure.png"), file=sys.stderr)
        raise
    finally:
        browser.quit()
    print("the page works as a person uses it")


def find(browser, css):
    return browser.find_element(By.CSS_SELECTOR, css)


def click(browser, css):
    # Found and clicked in one go, so that a panel drawn anew meanwhile is found again.
    find(browser, css).click()
    return True


def present(browser, css):
    return len(browser.find_elements(By.CSS_SELECTOR, css)) > 0


def set_range(browser, css, value):
    # The knob let go at the value: the input takes it and fires change, as after a drag.
    element = find(browser, css)
    browser.execute_script(
        "arguments[0].value = arguments[1];"
        "arguments[0].dispatchEvent(new Event('input'));"
        "arguments[0].dispatchEvent(new Event('change'));", element, str(value))
    return True


def type_into(browser, css, text):
    # Typed and entered: the field holds the text and fires change once.
    element = find(browser, css)
    browser.execute_script(
        "arguments[0].focus(); arguments[0].value = arguments[1];"
        "arguments[0].dispatchEvent(new Event('change'));", element, text)
    return True


def focus(browser, css):
    # As a click on the window's free space: it takes the focus.
    WebDriverWait(browser, 30, poll_frequency=0.05, ignored_exceptions=(StaleElementReferenceException,)).until(
        lambda b: b.execute_script("arguments[0].focus(); return document.activeElement === arguments[0];",
                                   find(b, css)))


def press(browser, key):
    # A key pressed and let go, going to whatever has the focus.
    ActionChains(browser).send_keys(key).perform()


def picture(browser, css):
    return find(browser, css).screenshot_as_png


def settled(browser):
    # The picture on screen is the host's latest, loaded.
    return browser.execute_script(
        "const i = document.getElementById('viewport'), p = document.getElementById('plot');"
        "return i.complete && p.complete && i.naturalWidth > 0;")


def go_to_frame(browser, wait, frame):
    wait.until(lambda b: set_range(b, "#frame-slider", frame))
    # The slider holds the value at once; the label only once the host is at the frame.
    wait.until(lambda b: ("frame %d " % frame) in find(b, "#frame-label").text and settled(b))


def exercise(browser, wait, url, a, scene_dir):
    browser.get(url)
    mixer_button = '.open-panel[data-where="/items/0/plugins/0"]'
    wait.until(lambda b: present(b, mixer_button) and settled(b))
    describe = find(browser, '.plugin[data-where="/items/0/plugins/0"] .describe').text
    check("MORF" in describe, "Head's mixer shows its description: " + describe)

    # Frame 15: the speech that drives Mouth.Open on top of its keys is silent there, so
    # the field shows the weight dragged to.
    go_to_frame(browser, wait, 15)
    before = picture(browser, "#viewport")
    wait.until(lambda b: click(b, mixer_button))
    mixer = '.panel[data-where="/items/0/plugins/0"]'
    wait.until(lambda b: present(b, mixer + ' input[type=range][data-label="Open"]'))
    wait.until(lambda b: set_range(b, mixer + ' input[type=range][data-label="Open"]', 75))
    wait.until(lambda b: find(b, mixer + ' input[data-row="Open"]').get_attribute("value") == "0.750")
    wait.until(lambda b: settled(b) and picture(b, "#viewport") != before)

    # Keyed at frame 17: no key there before, the marker shows one after.
    go_to_frame(browser, wait, 17)
    marker = mixer + ' .marker[data-marker="Open"]'
    wait.until(lambda b: present(b, marker) and not present(b, marker + " img"))
    wait.until(lambda b: set_range(b, mixer + ' input[type=range][data-label="Open"]', 25))
    wait.until(lambda b: find(b, mixer + ' input[data-row="Open"]').get_attribute("value") == "0.250")
    wait.until(lambda b: present(b, marker + " img"))

    # From frame 16 the next-key button moves the timeline to the key at 17.
    go_to_frame(browser, wait, 16)
    wait.until(lambda b: click(b, mixer + ' button[data-row="Open"][data-label="image:7"]'))
    wait.until(lambda b: find(b, "#frame-slider").get_attribute("value") == "17")
    wait.until(lambda b: "frame 17 " in find(b, "#frame-label").text)
    os.makedirs(os.path.dirname(a.screenshot), exist_ok=True)
    wait.until(settled)
    browser.save_screenshot(a.screenshot)

    # Another tab: its rows are shown.
    wait.until(lambda b: click(b, mixer + ' button.tab[data-tab="Brow"]'))
    wait.until(lambda b: find(b, mixer + ' button.tab.selected').text == "Brow")
    wait.until(lambda b: not present(b, mixer + ' input[type=range][data-label="Open"]'))
    check(present(browser, mixer + " input[type=range]"), "the Brow tab shows its rows")

    # Keys pressed in the mixer's window reach its key procedure: Page Down shows the next
    # group, Page Up the one before.
    # The window keeps the focus while the page draws it anew.
    focus(browser, mixer + " .window")
    press(browser, Keys.PAGE_DOWN)
    wait.until(lambda b: find(b, mixer + " button.tab.selected").text == "Miscellaneous")
    press(browser, Keys.PAGE_UP)
    wait.until(lambda b: find(b, mixer + " button.tab.selected").text == "Brow")
    check(not find(browser, "#error").is_displayed(), "no error shown: " + find(browser, "#error").text)

    # The camera's texture options: Scale set, the panel closed, the plot changes.
    go_to_frame(browser, wait, 0)
    plot_before = picture(browser, "#plot")
    wait.until(lambda b: click(b, '.open-panel[data-where="/items/2/channels/0/plugins/0"]'))
    options = '.panel[data-where="/items/2/channels/0/plugins/0"]'
    wait.until(lambda b: present(b, options + ' input[data-label="Scale"]'))
    wait.until(lambda b: type_into(b, options + ' input[data-label="Scale"]', "3"))
    wait.until(lambda b: find(b, options + ' input[data-label="Scale"]').get_attribute("value").startswith("3"))
    wait.until(lambda b: click(b, options + " button.close"))
    wait.until(lambda b: not present(b, options))
    wait.until(lambda b: settled(b) and picture(b, "#plot") != plot_before)

    # Save under a new name in the scene's folder.
    find(browser, "#save-name").send_keys("edited.json")
    find(browser, "#save").click()
    wait.until(lambda b: find(b, "#save-result").text == "saved edited.json")
    check(not find(browser, "#error").is_displayed(), "no error shown: " + find(browser, "#error").text)

    # The same edits with zqhost panel, one after the other, and both scenes run.
    z = a.zqhost
    run([z, "panel", "demo.json", "Head", "--server", "ZQ_MorphMixer", "--frame", "15", "--set", "Open=0.75",
         "--save", "p1.json"], scene_dir)
    run([z, "panel", "p1.json", "Head", "--server", "ZQ_MorphMixer", "--frame", "17", "--set", "Open=0.25",
         "--save", "p2.json"], scene_dir)
    run([z, "panel", "p2.json", "Camera", "--set", "Scale=3", "--save", "p3.json"], scene_dir)
    # The frames around the keys; the camera's Scale moves every frame.
    run([z, "run", "edited.json", "--frames", "12-20", "--out", "out-page"], scene_dir)
    run([z, "run", "p3.json", "--frames", "12-20", "--out", "out-panel"], scene_dir)
    compared = filecmp.dircmp(os.path.join(scene_dir, "out-page"), os.path.join(scene_dir, "out-panel"))
    differ = []

    def walk(d, at):
        differ.extend(os.path.join(at, f) for f in d.diff_files + d.left_only + d.right_only if f != "summary.txt")
        for name, sub in d.subdirs.items():
            walk(sub, os.path.join(at, name))
    walk(compared, "")
    # dircmp compares sizes and times unless told; compare every file's bytes.
    for root, _, files in os.walk(os.path.join(scene_dir, "out-page")):
        for f in files:
            rel = os.path.relpath(os.path.join(root, f), os.path.join(scene_dir, "out-page"))
            if rel != "summary.txt" and not filecmp.cmp(os.path.join(scene_dir, "out-page", rel),
                                                        os.path.join(scene_dir, "out-panel", rel), shallow=False):
                differ.append(rel)
    check(not differ, "the page's saved scene runs to other outputs than zqhost panel's: " + ", ".join(sorted(set(differ))[:10]))

    load_audio(browser, wait)
    two_tabs(browser, wait, url)


def channel_value(browser, name):
    return find(browser, '#channels tr[data-channel="%s"] td:nth-child(2)' % name).text


def value_field(browser, panel, label):
    return find(browser, panel + ' input[data-label="%s"]' % label).get_attribute("value")


def load_audio(browser, wait):
    # The key light's sound: "Load Audio" offers the scene folder's files, voice.wav is
    # chosen, the panel names it and the light's channel follows the new sound (at frame
    # 15 the speech is silent and the voice is not).
    go_to_frame(browser, wait, 15)
    check(channel_value(browser, "Key.Intensity") == "0.6000", "the speech is silent at frame 15")
    plot_before = picture(browser, "#plot")
    audio = '.panel[data-where="/items/1/channels/0/plugins/0"]'
    wait.until(lambda b: click(b, '.open-panel[data-where="/items/1/channels/0/plugins/0"]'))
    wait.until(lambda b: "speech.wav" in value_field(b, audio, "Name"))
    wait.until(lambda b: click(b, audio + ' button[data-label="Load Audio"]'))
    wait.until(lambda b: find(b, "#file-dialog").is_displayed())
    check(find(browser, "#file-title").text == "Load Audio", "the request's title: " + find(browser, "#file-title").text)
    offered = [e.get_attribute("data-file") for e in browser.find_elements(By.CSS_SELECTOR, "#file-list button[data-file]")]
    check("voice.wav" in offered and "speech.wav" in offered, "the folder's sounds offered: %s" % offered)
    check(all(not f.startswith("/") and ".." not in f for f in offered), "only the folder's files: %s" % offered)
    wait.until(lambda b: click(b, '#file-list button[data-file="voice.wav"]'))
    wait.until(lambda b: not find(b, "#file-dialog").is_displayed())
    wait.until(lambda b: value_field(b, audio, "Name").endswith("voice.wav"))
    wait.until(lambda b: channel_value(b, "Key.Intensity") != "0.6000")
    wait.until(lambda b: settled(b) and picture(b, "#plot") != plot_before)
    check(not find(browser, "#error").is_displayed(), "no error shown: " + find(browser, "#error").text)


def two_tabs(browser, wait, url):
    # A second tab on the same URL sees the host as the first left it: the panels open,
    # the new sound, the frame.
    mixer = '.panel[data-where="/items/0/plugins/0"]'
    audio = '.panel[data-where="/items/1/channels/0/plugins/0"]'
    first = browser.current_window_handle
    browser.switch_to.new_window("tab")
    second = browser.current_window_handle
    browser.get(url)
    wait.until(lambda b: present(b, mixer) and present(b, audio) and settled(b))
    check(value_field(browser, audio, "Name").endswith("voice.wav"), "the second tab shows the new sound")
    check(find(browser, mixer + " button.tab.selected").text == "Brow", "the second tab shows the mixer's group")
    check("frame 15 " in find(browser, "#frame-label").text, "the second tab shows the frame")

    # An edit in the second shows in the first once the first refreshes (after its next
    # action: a step to the next frame).
    wait.until(lambda b: type_into(b, audio + ' input[data-label="Scale"]', "0.3"))
    wait.until(lambda b: value_field(b, audio, "Scale").startswith("0.3"))
    browser.switch_to.window(first)
    check(value_field(browser, audio, "Scale").startswith("0.9"), "the first tab has not refreshed yet")
    find(browser, "#next").click()
    wait.until(lambda b: "frame 16 " in find(b, "#frame-label").text)
    wait.until(lambda b: value_field(b, audio, "Scale").startswith("0.3"))

    # And back: a key pressed in the first tab's mixer shows in the second when it loads again.
    focus(browser, mixer + " .window")
    press(browser, Keys.PAGE_UP)
    wait.until(lambda b: find(b, mixer + " button.tab.selected").text == "Mouth")
    browser.switch_to.window(second)
    browser.refresh()
    wait.until(lambda b: present(b, mixer) and find(b, mixer + " button.tab.selected").text == "Mouth")
    check("frame 16 " in find(browser, "#frame-label").text, "the second tab shows the first's frame")
    browser.close()
    browser.switch_to.window(first)


def play_and_stop(browser, wait, url):
    # Play keeps to the scene's clock: a frame the host has not drawn in time is dropped,
    # and the page says so; nothing waits in a queue, so Stop holds the frame at once and
    # the host stays at the frame the page shows. How fast the host draws is the machine's
    # and its load's: every step waits for what the page shows, never for a time.
    slow = WebDriverWait(browser, 240, poll_frequency=0.05,
                         ignored_exceptions=(StaleElementReferenceException, NoSuchElementException))
    browser.get(url)
    wait.until(lambda b: present(b, "#play") and settled(b) and "frame 0 " in find(b, "#frame-label").text)
    find(browser, "#play").click()
    started = time.monotonic()
    # No host draws this scene at its 30 frames a second: once a frame after the first is
    # shown, the page has dropped the frames whose time passed meanwhile.
    slow.until(lambda b: re.match(r"\d+ frames dropped", find(b, "#dropped").text))
    find(browser, "#play").click()
    played = time.monotonic() - started
    # Once the frame being drawn at Stop is shown, Stop turns back into Play.
    slow.until(lambda b: find(b, "#play").text == "Play" and find(b, "#play").is_enabled() and settled(b))
    held = int(find(browser, "#frame-slider").get_attribute("value"))
    dropped = re.match(r"(\d+) frames dropped", find(browser, "#dropped").text)
    check(dropped and int(dropped.group(1)) > 0, "the page tells the frames dropped: " + find(browser, "#dropped").text)
    # Each frame asked for is the clock's at the time it was asked for: past the next one
    # (frames were dropped), and never ahead of the clock at Stop.
    check(2 <= held <= played * 30 + 1, "the timeline keeps to the clock: frame %d after %.1f s" % (held, played))
    time.sleep(1.0)
    check(int(find(browser, "#frame-slider").get_attribute("value")) == held, "the timeline holds after Stop")
    browser.refresh()
    wait.until(lambda b: present(b, "#frame-slider") and find(b, "#frame-label").text.startswith("frame "))
    check("frame %d " % held in find(browser, "#frame-label").text,
          "the host is at the frame the page showed at Stop: " + find(browser, "#frame-label").text)

if __name__ == "__main__":
    main()
