#!/usr/bin/env python3
"""zqhost serve's page in a real browser (headless chromium through chromium-driver), on
the demo, as a person uses it: Head's mixer opened, Mouth Open dragged to 0.75 (its field
and the viewport follow), keyed at another frame (the key marker shows), the next-key
button moving the timeline, another tab chosen, play and stop; the camera's texture options' Scale set
(the channel plot changes); the scene saved, and the saved scene run to the same outputs
as the same edits made with `zqhost panel`. Takes the page's screenshot with the mixer
open."""
import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import time
import traceback

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
from selenium.webdriver.common.by import By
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
    server = subprocess.Popen([a.zqhost, "serve", os.path.join(scene_dir, "demo.json")],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    url = server.stdout.readline().strip()
    check(url.startswith("http://127.0.0.1:") and "?token=" in url, "no URL line: " + url)

    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--disable-gpu", "--window-size=1500,1100", "--disable-dev-shm-usage"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium's sandbox refuses to run as root
    browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    # The page draws a panel anew after every action: an element found may go meanwhile.
    wait = WebDriverWait(browser, 30, poll_frequency=0.05, ignored_exceptions=(StaleElementReferenceException, NoSuchElementException))
    try:
        exercise(browser, wait, url, a, scene_dir)
    except Exception:
        traceback.print_exc()
        browser.save_screenshot(os.path.join(a.work, "failure.png"))
        print("the page at the failure: " + os.path.join(a.work, "failure.png"), file=sys.stderr)
        raise
    finally:
        browser.quit()
        server.terminate()
        try:
            code = server.wait(20)
        except subprocess.TimeoutExpired:
            server.kill()
            fail("zqhost serve did not stop on SIGTERM")
    check(code == 0, "zqhost serve exited with %d: %s" % (code, server.stderr.read()))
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


def picture(browser, css):
    return find(browser, css).screenshot_as_png


def settled(browser):
    # The picture on screen is the host's latest, loaded.
    return browser.execute_script(
        "const i = document.getElementById('viewport'), p = document.getElementById('plot');"
        "return i.complete && p.complete && i.naturalWidth > 0;")


def go_to_frame(browser, wait, frame):
    wait.until(lambda b: set_range(b, "#frame-slider", frame))
    wait.until(lambda b: find(b, "#frame-slider").get_attribute("value") == str(frame) and settled(b))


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

    # Play runs the timeline on at the scene's fps; Stop holds it.
    find(browser, "#play").click()
    wait.until(lambda b: int(find(b, "#frame-slider").get_attribute("value")) > 19)
    find(browser, "#play").click()
    check(find(browser, "#play").text == "Play", "Stop turns back into Play")
    time.sleep(0.3)
    held = find(browser, "#frame-slider").get_attribute("value")
    time.sleep(0.5)
    check(find(browser, "#frame-slider").get_attribute("value") == held, "the timeline holds after Stop")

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


if __name__ == "__main__":
    main()
