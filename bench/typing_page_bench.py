"""The typing page's own work, in a real headless Chromium against the real component.

Runs: /usr/bin/python3 bench/typing_page_bench.py [BUILD_DIR=build]   (BENCH_ARTICLE_CHARS=1000 for another length)
- first paint of the login page (first-contentful-paint), median of 5 loads;
- 200 keystrokes (BENCH_KEYS) at the start, the middle and the end of a 10,000-character article (or
  BENCH_ARTICLE_CHARS), one at a time: from each input event to the frame that shows its mark (measured from outside: the benchmark adds its own listener, which asks for
  the next frame and notes the time just after it was painted; nothing of this is in the
  page), median and p99, beside the same keystrokes into a plain textarea holding as much text (the two
  taking turns, a quarter of the keys at a time), as a ratio;
  twice: with frames on the display's clock (60 a second), as the examinee sees them, each key
  coming at a moment of the frame drawn at random (the same for both), so that a key that just
  misses a frame waits for the next one whatever the page does (a plain textarea's p99 is 13–19 ms
  that way); and with frames drawn as soon as they are ready
  (--disable-frame-rate-limit), which leaves the page's own work;
- the page and its files in bytes.
"""
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

build = sys.argv[1] if len(sys.argv) > 1 else "build"
work = tempfile.mkdtemp(prefix="ravlin-page-bench-")
folder = os.path.join(work, "folder")
shutil.copytree(os.path.join(build, "tests", "demo-folder"), folder)
shutil.copy(os.path.join(build, "server", "RestSvr.so"), os.path.join(folder, "RestSvr.so"))
admin = next(os.path.join(d, "ravlin-admin") for d, _, files in os.walk(os.path.join(build, "tools")) if "ravlin-admin" in files)

rng = random.Random(7)
pool = "春眠不觉晓处处闻啼鸟夜来风雨声花落知多少床前明月光疑是地上霜举头望低思故乡白日依山尽黄河入海流欲穷千里目更上一层楼，。"
article = "".join(rng.choice(pool) for _ in range(int(os.environ.get("BENCH_ARTICLE_CHARS", "10000"))))
with open(os.path.join(work, "article.txt"), "w", encoding="utf-8") as f:
    f.write(article)
created = subprocess.run([admin, "--folder", folder, "--json", "slots", "create", "--name", "bench", "--article",
                          os.path.join(work, "article.txt"), "--encoding", "utf8", "--roster", "all",
                          "--set", "考试时界面锁定=False", "--set", "测试限制时长=60"], capture_output=True, text=True, check=True)
slot = json.loads(created.stdout)["id"]
host = subprocess.Popen([os.path.join(build, "tests", "ravlin-test-componenthost"), folder, str(slot)],
                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
port = int(host.stdout.readline().split()[1])
base = f"http://127.0.0.1:{port}/"

per_place = int(os.environ.get("BENCH_KEYS", "200"))
ROUNDS = 4  # turns of the marked page and the plain textarea at each place
places = {"start": 0, "middle": len(article) // 2, "end": len(article) - per_place}


def browser(extra):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for a in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--window-size=1366,768", *extra]:
        options.add_argument(a)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def keystrokes(driver):
    """The keys at the start, middle and end, marked and into a plain textarea, in one browser."""
    driver.get(base + "?seat=BENCH")
    driver.find_element(By.ID, "number").send_keys("1001")
    driver.find_element(By.ID, "password").send_keys("123456")
    driver.find_element(By.ID, "loginButton").click()
    WebDriverWait(driver, 30).until(lambda d: d.find_element(By.ID, "typing").is_enabled())
    # From the input event to just after the frame that follows it is painted: a message posted
    # from the next animation frame arrives once that frame is done.
    to_frame = """
        window.benchLatencies = [];
        if (window.benchListener) document.removeEventListener('input', window.benchListener, true);
        window.benchListener = (e) => {
          if (e.target.id !== arguments[0]) return;
          const t0 = e.timeStamp;
          requestAnimationFrame(() => {
            const c = new MessageChannel();
            c.port1.onmessage = () => {
              window.benchLatencies.push(performance.now() - t0);
              if (window.benchNotify) window.benchNotify();
            };
            c.port2.postMessage(0);
          });
        };
        document.addEventListener('input', window.benchListener, true);"""
    def paced(target, at, keys):
        # The text up to the place typed in one go (as a reload brings it back), then one key at
        # a time, the next once the last one's frame is painted, as a typist's keys come: what is
        # measured is each key's own way to the screen, not a queue of keys.
        driver.execute_script("""
            const box = document.getElementById(arguments[0]);
            box.value = arguments[1];
            box.dispatchEvent(new Event('input', { bubbles: true }));
            box.focus();
            box.setSelectionRange(box.value.length, box.value.length);""", target, article[:at])
        if target == "typing":
            WebDriverWait(driver, 60).until(lambda d: d.find_element(By.ID, "typedCount").text == f"已输入 {at} 字")
        driver.execute_script(to_frame, target)
        box = driver.find_element(By.ID, target)
        # One wait per key, told by the listener: asking every millisecond would put the
        # driver's own scripts on the page's thread between the key and its frame.
        wait_for = """
            const done = arguments[arguments.length - 1];
            if (window.benchLatencies.length > arguments[0]) return done();
            window.benchNotify = () => { window.benchNotify = null; done(); };"""
        driver.set_script_timeout(30)
        # A typist's key comes at any moment of the display's frame, not just after one: each
        # waits up to a frame first, the same waits for the page and the plain textarea.
        waits = random.Random(at)
        for i, key in enumerate(keys):
            time.sleep(waits.uniform(0, 1 / 60))
            box.send_keys(key)
            driver.execute_async_script(wait_for, i)
        return driver.execute_script("return window.benchLatencies.slice()")

    # The same keystrokes into a textarea that marks nothing, holding as much text: what the
    # browser costs anyway. The two take turns, a few dozen keys each, so that whatever else this
    # shared machine is doing meanwhile weighs on both alike.
    driver.execute_script("const t = document.createElement('textarea'); t.id = 'plain'; document.body.append(t);")
    marked = {name: [] for name in places}
    plain = {name: [] for name in places}
    turn = -(-per_place // ROUNDS)
    for name, at in places.items():
        for start in range(at, at + per_place, turn):
            keys = article[start:min(start + turn, at + per_place)]
            marked[name] += paced("typing", start, keys)
            plain[name] += paced("plain", start, keys)
    return marked, plain


try:
    driver = browser([])
    try:
        paints = []
        for _ in range(5):
            driver.get(base + "?seat=BENCH")
            WebDriverWait(driver, 30).until(lambda d: d.execute_script(
                "return performance.getEntriesByName('first-contentful-paint').length > 0"))
            paints.append(driver.execute_script("return performance.getEntriesByName('first-contentful-paint')[0].startTime"))
        size = driver.execute_script("""
            return Promise.all(['/', '/app.js', '/state.js', '/settings.js', '/session.js', '/store.js', '/marking.js', '/typing.js',
                                '/align.js', '/flight.js', '/keys.js', '/journal.js', '/desk.js', '/style.css']
              .map(p => fetch(p).then(r => r.arrayBuffer()).then(b => b.byteLength)))
              .then(s => s.reduce((a, b) => a + b, 0));""")
        # As the examinee sees it: each frame drawn on the display's clock (60 a second).
        seen = keystrokes(driver)
    finally:
        driver.quit()
    # The page's own work: frames drawn as soon as they are ready, without waiting for the
    # display's next one (which a key may just miss, by up to a frame, whatever the page does).
    driver = browser(["--disable-frame-rate-limit", "--disable-gpu-vsync"])
    try:
        own = keystrokes(driver)
    finally:
        driver.quit()
finally:
    host.stdin.close()
    host.wait()
    shutil.rmtree(work, ignore_errors=True)


def p99(values):
    return sorted(values)[int(len(values) * 0.99) - 1]


print(f"page and its files: {size} bytes (goal <= 102400)")
print(f"first paint of the login: median {statistics.median(paints):.1f} ms of 5 loads (goal <= 300)")
for how, (marked, plain) in [("on the display's frame clock, as the examinee sees it", seen),
                             ("frames drawn when ready, the page's own work", own)]:
    print(how + ":")
    for name in places:
        mm, mp = statistics.median(marked[name]), p99(marked[name])
        pm, pp = statistics.median(plain[name]), p99(plain[name])
        print(f"  {len(article):,}-character article, at its {name}: keystroke to the frame showing its mark median {mm:.2f} ms, "
              f"p99 {mp:.2f} ms (goal <= 33; <= 16 for the page's own work); plain textarea median {pm:.2f} ms, p99 {pp:.2f} ms; "
              f"ratio median {mm / pm if pm else 0:.2f} (goal <= 1.5), p99 {mp / pp if pp else 0:.2f} (goal <= 2)")
