"""The typing page in a real headless Chromium, against the real RestSvr.so in a component host.

Each test makes its slot with ravlin-admin (the console's own services) on a copy of the demo
folder, starts a host on it, and drives the page as an examinee would. Run one test:
    typing_page_test.py NAME     (the ctest cases are Browser<NAME>)
The paths come from the environment (tests/CMakeLists.txt sets them): RAVLIN_DEMO_FOLDER,
RAVLIN_RESTSVR_SO, RAVLIN_ADMIN, RAVLIN_COMPONENT_HOST; RAVLIN_SCREENSHOT_DIR, when set, gets
screenshots of the login, the exam and the result.
"""
import base64
import json
import os
import shutil
import socket
import threading
import subprocess
import sys
import tempfile
import time
import unittest

from selenium import webdriver

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from axe_source import axe_source  # noqa: E402
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

ARTICLE = "春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多少。"
HOSTILE = '<script>window.pwned=1</script><img src=x onerror="window.pwned=2">"&amp;'
WAIT = 30  # seconds: only a hang reaches it; every wait is for an event on the page


class Host:
    """The component host on a program folder: serves one slot, answers queries."""

    def __init__(self, folder, slot, port=0):
        self.process = subprocess.Popen([os.environ["RAVLIN_COMPONENT_HOST"], folder, str(slot), str(port)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, encoding="utf-8")
        line = self.process.stdout.readline()
        if not line.startswith("ready "):
            raise RuntimeError("the component host did not start: " + line)
        self.port = int(line.split()[1])

    def ask(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def rows(self, sql):
        answer = self.ask("query " + sql)
        if "error" in answer:
            raise RuntimeError(answer["error"])
        return [dict(zip(answer["fields"], row)) for row in answer["rows"]]

    def sessions(self):
        return self.ask("sessions")["sessions"]

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(timeout=WAIT)


class CutProxy:
    """A link between the desk and the console that can be cut as a network is: while cut, it
    takes connections and lets nothing through either way (requests hang, as over a dead link);
    mended, what hung is dropped and new connections go through again."""

    def __init__(self, port):
        self.target = port
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        self.open = threading.Event()
        self.open.set()
        self.held = []
        self.lock = threading.Lock()
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            with self.lock:
                self.held.append(client)
            if self.open.is_set():
                threading.Thread(target=self.link, args=(client,), daemon=True).start()

    def link(self, client):
        try:
            upstream = socket.create_connection(("127.0.0.1", self.target))
        except OSError:
            client.close()
            return
        with self.lock:
            self.held.append(upstream)
        def pump(a, b):
            try:
                while True:
                    data = a.recv(65536)
                    if not data:
                        break
                    self.open.wait()  # cut: nothing moves
                    b.sendall(data)
            except OSError:
                pass
            for s in (a, b):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
        threading.Thread(target=pump, args=(client, upstream), daemon=True).start()
        threading.Thread(target=pump, args=(upstream, client), daemon=True).start()

    def cut(self):
        self.open.clear()

    def mend(self):
        with self.lock:
            hung, self.held = self.held, []
        for s in hung:  # what hung over the dead link is reset, as a client's stack would do
            try:
                s.close()
            except OSError:
                pass
        self.open.set()

    def close(self):
        self.server.close()
        self.mend()


class TypingPageTest(unittest.TestCase):
    width, height = 1366, 768

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ravlin-browser-")
        self.folder = os.path.join(self.dir, "folder")
        shutil.copytree(os.environ["RAVLIN_DEMO_FOLDER"], self.folder)
        shutil.copy(os.environ["RAVLIN_RESTSVR_SO"], os.path.join(self.folder, "RestSvr.so"))
        self.hosts = []
        self.driver = None

    def tearDown(self):
        if self.driver:
            self.driver.quit()
        for host in self.hosts:
            host.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    # ---- fixtures ------------------------------------------------------------------------

    def admin(self, *args):
        run = subprocess.run([os.environ["RAVLIN_ADMIN"], "--folder", self.folder, "--json", *args],
                             capture_output=True, text=True, encoding="utf-8")
        self.assertEqual(run.returncode, 0, run.stderr)
        return json.loads(run.stdout) if run.stdout.strip() else None

    def slot(self, article=ARTICLE, name="浏览器场次", roster="all", **settings):
        path = os.path.join(self.dir, "article.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write(article)
        args = ["slots", "create", "--name", name, "--article", path, "--encoding", "utf8", "--roster", roster]
        settings.setdefault("考试时界面锁定", False)  # leaving the page is its own test
        settings.setdefault("最少字数", 1)
        for key, value in settings.items():
            args += ["--set", f"{key}={value}"]
        return self.admin(*args)["id"]

    def serve(self, slot, port=0):
        host = Host(self.folder, slot, port)
        self.hosts.append(host)
        return host

    def browser(self, width=None, height=None):
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--lang=zh-CN",
                         f"--window-size={width or self.width},{height or self.height}"]:
            options.add_argument(argument)
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.driver.set_script_timeout(WAIT)
        return self.driver

    def open(self, host, seat="PC-01"):
        driver = self.driver or self.browser()
        driver.get(f"http://127.0.0.1:{host.port}/" + (f"?seat={seat}" if seat else ""))
        self.until(lambda d: not d.find_element(By.ID, "loginView").get_attribute("hidden"))
        return driver

    def until(self, condition, message=""):
        return WebDriverWait(self.driver, WAIT, poll_frequency=0.05).until(condition, message)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def element(self, id):
        return self.driver.find_element(By.ID, id)

    def visible(self, id):
        return self.element(id).is_displayed()

    def log_in(self, number="1001", password="123456", practice=False):
        self.element("number").clear()
        self.element("number").send_keys(number)
        self.element("password").clear()
        self.element("password").send_keys(password)
        if practice:
            self.element("modePractice").click()
        self.element("loginButton").click()

    def log_in_to_exam(self, **kwargs):
        self.log_in(**kwargs)
        self.until(lambda d: self.visible("examView"), "the exam page opens")

    def committed(self):
        return int(self.element("typedCount").text.split()[1])

    def marks(self, n):
        # The page draws a line as runs of one class: each character gets its run's class.
        return self.js("""
            const marks = [];
            for (const line of document.querySelectorAll('#article > div > div'))
              for (const run of line.childNodes) {
                const cls = run.nodeType === Node.ELEMENT_NODE ? run.className.replace(/ ?\\bat$/, '') : '';
                for (const ch of run.textContent) if (ch !== '\\n') marks.push(cls);
              }
            return marks.slice(0, arguments[0]);""", n)

    def hand_in(self):
        self.element("submitButton").click()
        self.element("confirmYes").click()
        self.until(lambda d: self.visible("resultView"), "the result is shown")

    def shot(self, name):
        folder = os.environ.get("RAVLIN_SCREENSHOT_DIR")
        if folder:
            os.makedirs(folder, exist_ok=True)
            self.driver.save_screenshot(os.path.join(folder, name))

    def results(self, host, slot):
        return host.rows(f"select _ksid, 正确字数, 错误字数, 多打数, 少打数, 未完成字数, 分数, 输入文本, 时间调整 from 联网考试 where _ccid={int(slot)}")

    def journal(self, host, slot, number=1):
        """The attempt's journal as the server stored it: its batches' events, in order."""
        rows = host.rows(f"select 批号, 事件 from 答题日志 where 模式='exam' and _ccid={int(slot)} and _ksid={int(number)} order by 批号")
        self.assertEqual([r["批号"] for r in rows], list(range(1, len(rows) + 1)), "numbered from 1 without a hole")
        return [e for r in rows for e in json.loads(r["事件"])]

    def journal_check(self, host, slot):
        return host.rows(f"select 日志核对 from 联网考试 where _ccid={int(slot)}")[0]["日志核对"]

    # ---- what a person who cannot see well, or uses a screen reader, meets --------------------

    CONTROL_ROLES = {"button", "textbox", "radio", "checkbox", "combobox", "link", "spinbutton", "searchbox", "slider"}

    def unnamed_controls(self):
        """Controls in the accessibility tree (what a screen reader reads) without a name or role."""
        self.driver.execute_cdp_cmd("Accessibility.enable", {})
        nodes = self.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
        found = []
        for node in nodes:
            if node.get("ignored"):
                continue
            role = node.get("role", {}).get("value", "")
            name = node.get("name", {}).get("value", "")
            if role in self.CONTROL_ROLES and not name.strip():
                found.append(role)
        controls = [n for n in nodes if not n.get("ignored") and n.get("role", {}).get("value") in self.CONTROL_ROLES]
        return found, len(controls)

    def low_contrast(self):
        """Visible text whose contrast to what is behind it is below 4.5:1 (3:1 for large text)."""
        return self.js("""
            const rgb = (c) => (c.match(/[\\d.]+/g) || []).map(Number);
            const lum = ([r, g, b]) => { const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
                                         return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b); };
            const behind = (el) => { for (let e = el; e; e = e.parentElement) {
                const c = rgb(getComputedStyle(e).backgroundColor); if (c.length === 3 || c[3] > 0) return c.slice(0, 3); }
                return [255, 255, 255]; };
            const out = [];
            for (const el of document.querySelectorAll('body *')) {
              if (![...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim())) continue;
              const r = el.getBoundingClientRect();
              if (!r.width || !r.height || el.closest('[hidden]') || el.closest(':disabled')) continue;
              const st = getComputedStyle(el);
              if (st.visibility === 'hidden') continue;
              const a = lum(rgb(st.color)), b = lum(behind(el));
              const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
              const px = parseFloat(st.fontSize), bold = Number(st.fontWeight) >= 700;
              const need = px >= 24 || (bold && px >= 18.66) ? 3 : 4.5;
              if (ratio < need) out.push(`${el.id || el.tagName} ${st.color} on ${behind(el)}: ${ratio.toFixed(2)}`);
            }
            return out;""")

    AXE = None  # (source, version), read once

    def axe_violations(self):
        """What axe-core finds against WCAG 2.1 A and AA on the page as it stands: [rule, targets]."""
        if TypingPageTest.AXE is None:
            TypingPageTest.AXE = axe_source()
        if not self.js("return typeof window.axe === 'object'"):
            self.js(TypingPageTest.AXE[0] + "\n;return true;")  # by the driver: the page's own policy admits no script
        self.driver.set_script_timeout(60)
        return self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] }, resultTypes: ['violations'] })
              .then((r) => done(r.violations.map((v) => [v.id, v.nodes.map((n) => n.target.join(' '))])), (e) => done([['error', [String(e)]]]));""")

    def audit(self, view):
        """The checks every view passes: axe-core at WCAG 2.1 AA, and ours beside it: named
        controls, contrast, the page's language, no horizontal scrolling."""
        self.assertEqual(self.axe_violations(), [], f"{view}: axe-core {TypingPageTest.AXE and TypingPageTest.AXE[1]}")
        unnamed, controls = self.unnamed_controls()
        self.assertEqual(unnamed, [], f"{view}: controls without a name")
        self.assertGreater(controls, 0, f"{view}: the accessibility tree was read")
        self.assertEqual(self.low_contrast(), [], f"{view}: text below the contrast it needs")
        self.assertEqual(self.js("return document.documentElement.lang"), "zh-CN")
        self.assertEqual(self.js("return document.documentElement.scrollWidth <= window.innerWidth"), True,
                         f"{view}: no horizontal scrolling")

    def zoom(self, percent, width=1366, height=768):
        """The browser's zoom: the same window, its CSS pixels that many times larger."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": int(width * 100 / percent), "height": int(height * 100 / percent),
            "deviceScaleFactor": percent / 100, "mobile": False})

    # ---- tests -----------------------------------------------------------------------------

    def test_FullExamStoresWhatTheServerAnswered(self):
        slot = self.slot()
        host = self.serve(slot)
        self.open(host)
        self.assertEqual(self.element("seat").get_attribute("value"), "PC-01")
        self.log_in_to_exam()
        self.assertEqual(self.element("barSlot").text, "浏览器场次")
        self.assertEqual(self.element("articleTitle").text, "article")  # the file's name, not its path
        self.assertEqual(self.element("barAttempt").text, "第 1 次 / 共 3 次")
        self.assertTrue(self.element("barClock").text.startswith("剩余 0"))
        typed = "春眠不觉晓，处处闻啼鸟。夜来风雨声，花落知多"
        self.element("typing").send_keys(typed[:10] + "错" + typed[11:])
        self.until(lambda d: self.committed() == len(typed))
        self.assertEqual(self.marks(12)[9:12], ["ok", "bad", "ok"])
        self.hand_in()
        shown = {name: self.element(f"r{name}").text for name in ["分数", "正确字数", "错误字数", "多打数", "少打数", "未完成字数"]}
        rows = self.results(host, slot)
        self.assertEqual(len(rows), 1)
        row = rows[0]
        for name in ["正确字数", "错误字数", "多打数", "少打数", "未完成字数"]:
            self.assertEqual(shown[name], str(row[name]), name)
        self.assertEqual(float(shown["分数"]), float(row["分数"]))
        self.assertEqual(row["正确字数"], len(typed) - 1)
        self.assertEqual(row["错误字数"], 1)
        self.assertIsNone(row["输入文本"])  # kept for dictation slots only (the restart test has one)
        state = host.rows(f"select 状态, 计算机名, 考试次数 from 场次档案 where _ccid={slot} and 考生号='1001'")[0]
        self.assertEqual((state["状态"], state["计算机名"], state["考试次数"]), ("已交卷", "PC-01", 1))

    def test_SettingsAreHonoured(self):
        cases = [
            ("dictation hides the article", dict(不显示文本=True, 查看成绩=True)),
            ("load on start waits for the button", dict(开始考试加载文本=True)),
            ("auto-end submits at the article's length", dict(打完字数自动结束=True)),
            ("dictation auto-ends at the length it was told", dict(不显示文本=True, 打完字数自动结束=True)),
            ("highlighting off", dict(错误高亮=True)),
            ("results hidden", dict(查看成绩=True)),
            ("hot keys disabled refuse a paste", dict(考试时禁用热键=True)),
            ("hot keys allowed take a paste", dict(考试时禁用热键=False)),
        ]
        for name, settings in cases:
            with self.subTest(name):
                if self.driver:
                    self.driver.quit()
                    self.driver = None
                for host in self.hosts:
                    host.stop()
                slot = self.slot(article="春眠不觉晓", name=name, **settings)
                host = self.serve(slot)
                self.open(host)
                self.js("localStorage.clear(); sessionStorage.clear();")
                self.log_in_to_exam()
                if "开始考试加载文本" in settings:
                    self.assertTrue(self.visible("startPanel"))
                    self.assertFalse(self.visible("articlePanel"))
                    self.assertFalse(self.visible("typing"))
                    self.assertEqual(self.element("barClock").text, "")
                    self.element("startButton").click()
                    self.until(lambda d: self.visible("typing"))
                    self.assertTrue(self.visible("articlePanel"))
                    self.assertTrue(self.element("barClock").text.startswith("剩余"))
                if settings.get("不显示文本"):
                    self.assertFalse(self.visible("articlePanel"))
                    self.assertTrue(self.visible("dictationNote"))
                    # Not in the page at all, nor in what it keeps: the inspector shows nothing.
                    held = self.js("return document.documentElement.outerHTML + JSON.stringify(localStorage)"
                                   " + JSON.stringify(sessionStorage)")
                    self.assertNotIn("春眠", held)
                else:
                    self.assertTrue(self.visible("articlePanel"))
                if "考试时禁用热键" in settings:
                    self.driver.execute_cdp_cmd("Browser.grantPermissions", {
                        "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"],
                        "origin": f"http://127.0.0.1:{host.port}"})
                    self.driver.execute_async_script(
                        "const done = arguments[0]; navigator.clipboard.writeText('粘贴的字').then(() => done(), () => done())")
                    self.element("typing").send_keys("春")
                    self.element("typing").send_keys(Keys.CONTROL, "v")
                    # The editing command itself, as a menu gives it: no modifier key to refuse.
                    for kind in ("rawKeyDown", "keyUp"):
                        self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {"type": kind, "key": "v", "code": "KeyV",
                                                                               "windowsVirtualKeyCode": 86, "commands": ["paste"]})
                    self.element("typing").send_keys("眠")
                    self.until(lambda d: self.element("typing").get_attribute("value").endswith("眠"))
                    value = self.element("typing").get_attribute("value")
                    if settings["考试时禁用热键"]:
                        self.assertEqual(value, "春眠")
                    else:
                        self.assertEqual(value, "春粘贴的字粘贴的字眠")
                    continue
                if settings.get("打完字数自动结束"):
                    self.element("typing").send_keys("春眠不觉晓")
                    self.until(lambda d: self.visible("resultView"), "handed in by itself")
                    self.assertEqual(len(self.results(host, slot)), 1)
                    continue
                self.element("typing").send_keys("春X")
                self.until(lambda d: self.committed() == 2)
                if settings.get("不显示文本"):
                    self.assertEqual(self.marks(2), [], "no article on the page to mark")
                else:
                    self.assertEqual(self.marks(2), ["", ""] if settings.get("错误高亮") else ["ok", "bad"])
                self.hand_in()
                hidden = settings.get("查看成绩", False)
                self.assertEqual(self.element("resultTitle").text, "已交卷")
                self.assertEqual(self.visible("resultTable"), not hidden)
                if not hidden:
                    self.assertEqual(self.element("r正确字数").text, "1")

    def test_LeavingThePageIsCountedAndReachesTheSessionList(self):
        slot = self.slot(考试时界面锁定=True)
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.until(lambda d: self.js("return !!document.fullscreenElement"), "full screen asked for")
        self.js("document.exitFullscreen()")
        self.until(lambda d: self.visible("leaveWarning"))
        self.assertIn("1 次", self.element("leaveWarning").text)
        # Back to full screen, then away to another tab and back: a second time.
        self.element("leaveWarning").find_element(By.TAG_NAME, "button").click()
        self.until(lambda d: self.js("return !!document.fullscreenElement"))
        first = self.driver.current_window_handle
        self.driver.switch_to.new_window("tab")
        self.driver.switch_to.window(first)
        self.until(lambda d: "2 次" in self.element("leaveWarning").text)
        self.until(lambda d: [s.get("leftWindow") for s in host.sessions()] == [2], "the session list has it")

    def test_EveryLeavingIsCountedEvenWithoutGoingBackToFullScreen(self):
        slot = self.slot(考试时界面锁定=True)
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.until(lambda d: self.js("return !!document.fullscreenElement"), "full screen asked for")
        first = self.driver.current_window_handle
        for n in (1, 2, 3):  # to another tab and back, 回到全屏 never pressed
            self.driver.switch_to.new_window("tab")
            self.driver.switch_to.window(first)
            self.until(lambda d: f"{n} 次" in self.element("leaveWarning").text, f"leaving {n} counted")
        self.until(lambda d: [s.get("leftWindow") for s in host.sessions()] == [3], "the session list has it")

    def test_AReloadKeepsTheTextAndTheTime(self):
        slot = self.slot()
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.element("typing").send_keys("春眠不觉晓，处处")
        self.until(lambda d: self.committed() == 8)
        attempt = self.js("return localStorage.getItem('ravlin.attempt.exam.1001')")
        self.until(lambda d: "春眠不觉晓，处处" in self.js("return localStorage.getItem('ravlin.attempt.exam.1001')"))
        started = json.loads(attempt)["startedAt"]
        # Time has visibly passed on the clock before the reload (an event on the page, not a sleep).
        self.until(lambda d: self.element("barClock").text.split()[1] < "05:00", "the clock runs")
        self.driver.refresh()
        self.until(lambda d: self.visible("examView"), "back in the exam, without logging in")
        self.assertEqual(self.element("typing").get_attribute("value"), "春眠不觉晓，处处")
        self.assertEqual(self.committed(), 8)
        self.assertEqual(self.marks(8), ["ok"] * 8)
        again = json.loads(self.js("return localStorage.getItem('ravlin.attempt.exam.1001')"))
        self.assertEqual(again["startedAt"], started)
        self.assertEqual(again["attemptId"], json.loads(attempt)["attemptId"])
        left = self.element("barClock").text.split()[1]
        self.assertLess(left, "05:00")
        self.hand_in()
        self.assertEqual(len(self.results(host, slot)), 1)

    def test_TheClockAndTheSaveNoteAreWrittenOnlyWhenTheyChange(self):
        slot = self.slot()
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.element("typing").send_keys("春眠")
        self.until(lambda d: self.committed() == 2)
        # Every write the page makes to either is seen; each must say something new.
        self.js("""
            window.writes = {barClock: [], journalState: []};
            for (const id of Object.keys(window.writes)) {
              const node = document.getElementById(id);
              new MutationObserver(() => window.writes[id].push(node.textContent))
                .observe(node, {childList: true, characterData: true, subtree: true});
            }""")
        self.until(lambda d: len(self.js("return window.writes.barClock")) >= 3, "the clock has moved three times")
        for name, texts in self.js("return window.writes").items():
            with self.subTest(name):
                self.assertEqual([t for i, t in enumerate(texts) if i > 0 and t == texts[i - 1]], [], texts)

    def test_ANewTabAfterACrashResumesTheAttemptAtLogin(self):
        slot = self.slot()
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.element("typing").send_keys("春眠不觉晓")
        self.until(lambda d: "春眠不觉晓" in (self.js("return localStorage.getItem('ravlin.attempt.exam.1001')") or ""))
        before = json.loads(self.js("return localStorage.getItem('ravlin.attempt.exam.1001')"))
        crashed = self.driver.current_window_handle
        self.driver.switch_to.new_window("tab")  # a tab of its own: no session of the old one
        self.driver.switch_to.window(crashed)
        self.driver.close()
        self.driver.switch_to.window(self.driver.window_handles[0])
        self.driver.get(f"http://127.0.0.1:{host.port}/?seat=PC-01")
        self.until(lambda d: self.visible("loginView"), "a new tab asks for the login")
        self.log_in_to_exam()
        self.assertEqual(self.element("typing").get_attribute("value"), "春眠不觉晓")
        after = json.loads(self.js("return localStorage.getItem('ravlin.attempt.exam.1001')"))
        self.assertEqual((after["attemptId"], after["startedAt"]), (before["attemptId"], before["startedAt"]))
        self.element("typing").send_keys("，处处")
        self.until(lambda d: self.committed() == 8)
        self.hand_in()
        rows = self.results(host, slot)
        self.assertEqual([r["正确字数"] for r in rows], [8])

    def test_AComponentRestartMidExamStoresOneResult(self):
        slot = self.slot(上传考生测试文本=True, 不显示文本=True, 查看成绩=True)
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.element("typing").send_keys("春眠不觉晓")
        self.until(lambda d: self.committed() == 5)
        port = host.port
        host.stop()  # the console closes: the sessions go with it
        self.element("submitButton").click()
        self.element("confirmYes").click()
        self.until(lambda d: "重试" in self.element("saveState").text, "no answer: it tries again")
        again = self.serve(slot, port)
        self.until(lambda d: self.visible("resultView"), "handed in once the console is back")
        rows = self.results(again, slot)
        self.assertEqual(len(rows), 1)
        self.assertEqual(rows[0]["输入文本"], "春眠不觉晓")
        attempts = again.rows(f"select count(*) n from 联网考试尝试 where _ccid={slot}")
        self.assertEqual(attempts[0]["n"], 1)
        self.assertEqual(self.journal_check(again, slot), "一致", "the journal's last batches went before the result")

    def test_BackspaceClearsTheMarksOfDeletedPositions(self):
        slot = self.slot(article="春眠不觉晓")
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        for typed in ("春眠不", "春眠X"):
            with self.subTest(typed):
                self.element("typing").clear()
                self.element("typing").send_keys(typed)
                self.until(lambda d: self.committed() == 3)
                self.element("typing").send_keys(Keys.BACKSPACE)
                self.until(lambda d: self.committed() == 2)
                self.assertEqual(self.marks(3), ["ok", "ok", ""])

    def test_AKeptAttemptOfAnotherSlotIsNotResumedIntoANewOne(self):
        first = self.slot(article="春眠不觉晓", name="甲场")
        host = self.serve(first)
        self.open(host)
        self.log_in_to_exam()
        self.element("typing").send_keys("春眠")
        self.until(lambda d: self.committed() == 2)
        port = host.port
        host.stop()
        second = self.slot(article="白日依山尽", name="乙场")
        self.serve(second, port)
        self.driver.refresh()
        self.js("sessionStorage.clear();")  # a new login in the same browser, the kept attempt still there
        self.driver.refresh()
        self.until(lambda d: not d.find_element(By.ID, "loginView").get_attribute("hidden"))
        self.log_in_to_exam()
        self.assertEqual(self.element("typing").get_attribute("value"), "")
        self.assertEqual(self.js("return document.getElementById('article').textContent.replace(/\\n/g, '')"), "白日依山尽")
        self.assertEqual(self.element("saveState").text, "本机保存的另一场考试未交卷的输入已丢弃")
        kept = self.js("return Object.keys(localStorage).filter(k => k.startsWith('ravlin.article.')).map(k => localStorage.getItem(k).trim())")
        self.assertEqual(kept, ["白日依山尽"], "the other slot's article is gone with its attempt")

    def test_TypedLineBreaksCountAsTheArticlesOwn(self):
        slot = self.slot(article="春眠不觉晓\n处处闻啼鸟", 度量单位=3)
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.element("typing").send_keys("春眠不觉晓")
        self.element("typing").send_keys(Keys.ENTER)
        self.element("typing").send_keys("处处闻啼鸟")
        self.until(lambda d: self.committed() == 10)
        self.hand_in()
        rows = self.results(host, slot)
        self.assertEqual(len(rows), 1)
        self.assertEqual((rows[0]["正确字数"], rows[0]["错误字数"], rows[0]["多打数"], rows[0]["少打数"]), (10, 0, 0, 0))

    def test_CharactersOutsideTheBmpAreMarkedWhereTheServerCountsThem(self):
        # 𠀀 and 😀 are two UTF-16 units each, as the server counts; one span each on the page.
        slot = self.slot(article="春𠀀风😀雨", 度量单位=3)
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.js("const t = document.getElementById('typing'); t.value = '春𠀀风😁'; t.dispatchEvent(new Event('input'));")
        self.until(lambda d: self.committed() == 6)
        self.assertEqual(self.marks(5), ["ok", "ok", "ok", "bad", ""])
        self.js("const t = document.getElementById('typing'); t.value = '春𠀀风😀雨'; t.dispatchEvent(new Event('input'));")
        self.until(lambda d: self.committed() == 7)
        self.assertEqual(self.marks(5), ["ok"] * 5)
        self.hand_in()
        rows = self.results(host, slot)
        self.assertEqual(len(rows), 1)
        self.assertEqual((rows[0]["正确字数"], rows[0]["错误字数"], rows[0]["多打数"], rows[0]["少打数"]), (7, 0, 0, 0))

    def test_AFullStorageIsSaidAndTypingGoesOn(self):
        slot = self.slot(article="春眠不觉晓")
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.js("Storage.prototype.setItem = function () { throw new DOMException('full', 'QuotaExceededError'); };")
        self.element("typing").send_keys("春眠")
        self.until(lambda d: self.committed() == 2)
        self.until(lambda d: "无法保存" in self.element("storageState").text, "the full storage is said")
        self.element("typing").send_keys("不")
        self.until(lambda d: self.committed() == 3)
        self.assertEqual(self.marks(3), ["ok", "ok", "ok"])
        self.hand_in()
        self.assertEqual(len(self.results(host, slot)), 1)

    def test_HotKeysAreRefusedWhereverTheFocusIsButNotTheZoomKeys(self):
        slot = self.slot(article="春眠不觉晓", 考试时禁用热键=True)
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.element("article").click()  # the focus leaves the typing area
        refused = """
            const at = document.activeElement === document.getElementById('typing') ? document.getElementById('typing') : document.body;
            const e = new KeyboardEvent(arguments[0], Object.assign({cancelable: true, bubbles: true}, arguments[1]));
            at.dispatchEvent(e);
            return e.defaultPrevented;"""
        cases = [("keydown", {"key": "F12"}, True), ("keydown", {"key": "u", "ctrlKey": True}, True),
                 ("keydown", {"key": "=", "ctrlKey": True}, False), ("keydown", {"key": "0", "ctrlKey": True}, False)]
        for kind, init, expected in cases:
            with self.subTest(init):
                self.assertEqual(self.js(refused, kind, init), expected)
        menu = "const e = new MouseEvent('contextmenu', {cancelable: true, bubbles: true}); document.getElementById('article').dispatchEvent(e); return e.defaultPrevented;"
        self.assertTrue(self.js(menu))

    def test_BackToLoginLeavesNothingOfTheLastExamineeInTheForm(self):
        slot = self.slot(article="春眠")
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.element("typing").send_keys("春眠")
        self.until(lambda d: self.committed() == 2)
        self.hand_in()
        self.element("againButton").click()
        self.until(lambda d: self.visible("loginView"))
        self.assertEqual(self.element("number").get_attribute("value"), "")
        self.assertEqual(self.element("password").get_attribute("value"), "")
        # Nothing of the attempt (its text, its article) is left for the next person at the desk.
        self.assertEqual(self.js("return Object.keys(localStorage).filter(k => k !== 'ravlin.seat')"), [])
        self.log_in_to_exam(number="1002")
        self.assertEqual(self.element("typedCount").text, "已输入 0 字", "the next examinee starts from nothing")

    def test_TheArticleFollowsTheTypingPosition(self):
        slot = self.slot(article=ARTICLE * 200)  # lines in several blocks, those out of view not laid out
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        typed = (ARTICLE * 200)[:3000]
        self.js("const t = document.getElementById('typing'); t.value = arguments[0]; t.dispatchEvent(new Event('input'));", typed)
        self.until(lambda d: self.committed() == 3000)
        self.assertGreater(self.js("return document.getElementById('article').children.length"), 2)
        self.assertEqual(self.marks(3001)[-3:], ["ok", "ok", ""])
        in_view = """
            const panel = document.getElementById('articlePanel'), at = document.querySelector('#article span.at');
            const p = panel.getBoundingClientRect(), r = at.getBoundingClientRect();
            return panel.scrollTop > 0 && r.top >= p.top && r.bottom <= p.bottom;"""
        self.until(lambda d: self.js(in_view), "the typing position is in view")
        # Key by key past the lines in view: followed as the typing reaches each new line.
        self.element("typing").send_keys((ARTICLE * 200)[3000:3300])
        self.until(lambda d: self.committed() == 3300)
        self.until(lambda d: self.js(in_view), "the typing position is in view after typing on")

    def test_ASecondTabOfTheSameExamineeTakesOverAndTheFirstSaysSo(self):
        slot = self.slot(article="春眠不觉晓")
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.element("typing").send_keys("春眠")
        self.until(lambda d: self.committed() == 2)
        self.until(lambda d: "春眠" in (self.js("return localStorage.getItem('ravlin.attempt.exam.1001')") or ""),
                   "the typing is kept in the browser (at most a second later)")
        first = self.driver.current_window_handle
        self.driver.switch_to.new_window("tab")  # its own session storage, the same attempt kept
        self.open(host)
        self.log_in_to_exam()
        self.assertEqual(self.element("typing").get_attribute("value"), "春眠")
        self.element("typing").send_keys("不")
        self.until(lambda d: self.committed() == 3)
        second = self.driver.current_window_handle
        self.driver.switch_to.window(first)
        # Its next heartbeat (every 1.5 s in an exam), or its hand-in, hears of the new login.
        self.until(lambda d: self.visible("leaveWarning") and "另一" in self.element("leaveWarning").text, "the first tab says it gave way")
        self.assertEqual(self.element("typing").get_attribute("disabled"), "true")
        self.assertEqual(self.element("submitButton").get_attribute("disabled"), "true")
        self.assertEqual(len(self.results(host, slot)), 0, "nothing stored from the page that gave way")
        self.driver.switch_to.window(second)
        self.hand_in()
        rows = self.results(host, slot)
        self.assertEqual(len(rows), 1)
        self.assertEqual(rows[0]["正确字数"], 3)

    def test_MarksHoldAsTheTypingMovesToTheNextLineAndBack(self):
        # The line typed in is a span per character, the others runs of one mark: the marks read
        # the same either way, and a line left behind keeps its marks in a few boxes.
        text = ARTICLE * 6
        slot = self.slot(article=text)
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        first = self.js("return document.querySelector('#article > div > div').textContent.length")
        typed = text[:2] + "x" + text[3:first + 3]
        self.element("typing").send_keys(typed)
        self.until(lambda d: self.committed() == first + 3)
        expected = ["ok", "ok", "bad"] + ["ok"] * first + [""] * 5
        self.assertEqual(self.marks(first + 8), expected)
        nodes = """return Array.from(document.querySelectorAll('#article > div > div'), (l) => [l.childNodes.length, l.textContent.length]).slice(0, 2)"""
        self.assertEqual(self.js(nodes)[0], [3, first], "the first line: ok, wrong, ok")
        second = self.js(nodes)[1][1]
        self.assertEqual(self.js(nodes)[1], [second, second], "the line typed in: a span per character")
        self.element("typing").send_keys(Keys.BACK_SPACE * 4)
        self.until(lambda d: self.committed() == first - 1)
        self.assertEqual(self.marks(first + 8), ["ok", "ok", "bad"] + ["ok"] * (first - 4) + [""] * 9)
        self.assertEqual(self.js(nodes), [[first, first], [1, second]], "back on the first line: the second is one run again")
        self.element("typing").send_keys(text[first - 1:first + 1])
        self.until(lambda d: self.committed() == first + 1)
        self.assertEqual(self.marks(first + 3), ["ok", "ok", "bad"] + ["ok"] * (first - 2) + [""] * 2)
        self.assertEqual(self.js("return document.querySelector('#article span.at').textContent"), text[first + 1])

    def test_EveryMarkHasAShapeBesideItsColour(self):
        slot = self.slot()
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.element("typing").send_keys("春眠x觉晓处处y闻啼鸟")  # a slip, a skip, an extra key
        self.until(lambda d: self.committed() == 11)
        self.assertEqual(self.marks(12), ["ok", "ok", "bad", "ok", "ok", "miss", "ok", "ok", "ok extra", "ok", "ok", ""])
        shapes = """
            return ['bad', 'miss', 'extra', 'at'].map((mark) => {
              const style = getComputedStyle(document.querySelector('#article span.' + mark));
              return [mark, style.textDecorationLine !== 'none' || style.boxShadow !== 'none'];
            });"""
        for mode in ["", "highContrast"]:
            if mode:
                self.element(mode).click()
            self.assertEqual(self.js(shapes), [["bad", True], ["miss", True], ["extra", True], ["at", True]], mode)

    def test_TheArticleIsOneBlockPerShownLineAtAnyWidth(self):
        slot = self.slot(article=ARTICLE * 20)
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        one_line_each = """
            const article = document.getElementById('article');
            const lines = Array.from(article.querySelectorAll(':scope > div > div'));
            const tall = parseFloat(getComputedStyle(article).lineHeight) * 1.5;
            return [lines.length > 3, lines.every(l => l.tagName === 'DIV' && l.getBoundingClientRect().height < tall),
                    Array.from(article.textContent).length, article.scrollWidth <= article.clientWidth];"""
        cells = len(ARTICLE * 20)
        self.until(lambda d: self.js(one_line_each) == [True, True, cells, True], "a block per line")
        before = self.js("return document.querySelectorAll('#article > div > div').length")
        self.driver.set_window_size(900, 768)  # narrower: more lines, found again
        self.until(lambda d: self.js(one_line_each) == [True, True, cells, True] and
                   self.js("return document.querySelectorAll('#article > div > div').length") > before, "split again at the new width")
        self.element("typing").send_keys("春眠")
        self.until(lambda d: self.committed() == 2)
        self.assertEqual(self.marks(3), ["ok", "ok", ""])

    def test_TheHeartbeatLogsInAgainAfterARestart(self):
        slot = self.slot()
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.element("typing").send_keys("春眠")
        self.until(lambda d: self.committed() == 2)
        port = host.port
        host.stop()
        again = self.serve(slot, port)
        # Before any hand-in, within three heartbeats: the new component knows the examinee.
        deadline = time.time() + 40
        while time.time() < deadline and not any(s.get("examineeNumber") == "1001" for s in again.sessions()):
            time.sleep(0.5)
        self.assertTrue(any(s.get("examineeNumber") == "1001" for s in again.sessions()), again.sessions())

    def test_AHostileArticleAndNameAreShownAsText(self):
        slot = self.slot(article=HOSTILE, name=HOSTILE, 度量单位=3)  # as written, not turned full width
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.assertEqual(self.element("barSlot").text, HOSTILE)
        self.assertEqual(self.js("return document.getElementById('article').textContent.replace(/\\n/g, '')"), HOSTILE)
        self.assertEqual(self.js("return document.querySelectorAll('#article img, #article script, main img').length"), 0)
        self.assertIsNone(self.js("return window.pwned === undefined ? null : window.pwned"))

    def test_CompositionCountsOnlyCommittedText(self):
        slot = self.slot()
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.element("typing").click()
        self.driver.execute_cdp_cmd("Input.imeSetComposition", {"text": "chun", "selectionStart": 4, "selectionEnd": 4})
        self.until(lambda d: "chun" in self.element("typing").get_attribute("value"))
        self.assertEqual(self.committed(), 0)
        self.assertEqual(self.marks(4), ["", "", "", ""])
        self.driver.execute_cdp_cmd("Input.insertText", {"text": "春"})
        self.until(lambda d: self.committed() == 1)
        self.assertEqual(self.element("typing").get_attribute("value"), "春")
        self.assertEqual(self.marks(1), ["ok"])

    def test_LoginRefusalsShowTheServersTexts(self):
        slot = self.slot(roster="1001,1002", 考试次数=1)
        host = self.serve(slot)
        self.open(host)
        message = lambda: self.element("loginMessage").text
        cases = [("1001", "wrong", "考生号或密码错误"), ("9999", "123456", "考生号或密码错误"), ("1003", "123456", "该考生不在本场考试的名单中")]
        for number, password, text in cases:
            with self.subTest(number=number, password=password):
                self.log_in(number, password)
                self.until(lambda d: message() not in ("", "正在登录…"))
                self.assertEqual(message(), text)
        # The one attempt used, the next login is refused.
        self.log_in_to_exam(number="1002")
        self.hand_in()
        self.element("againButton").click()
        self.log_in("1002", "123456")
        self.until(lambda d: message() not in ("", "正在登录…"))
        self.assertEqual(message(), "本场考试的考试次数已用完")
        # Guessing a password from this desk: refused with the wait, in the server's words. The
        # wait runs from the last failure, so on a slow machine a try may come after it: the
        # waits double, and one of the next tries lands within one.
        for _ in range(10):
            self.log_in("1001", "guess")
            self.until(lambda d: message() not in ("", "正在登录…"))
            if message().startswith("密码错误次数过多"):
                break
        self.assertRegex(message(), r"^密码错误次数过多，请 \d+ 秒后再试$")
        # No exam running.
        idle = self.serve(-1)
        self.driver.get(f"http://127.0.0.1:{idle.port}/?seat=PC-02")
        self.until(lambda d: self.visible("loginView"))
        self.log_in("1001", "123456")
        self.until(lambda d: message() not in ("", "正在登录…"))
        self.assertEqual(message(), "当前没有正在进行的考试")

    def test_PracticeIsStoredAsAPracticeResult(self):
        host = self.serve(1)
        self.open(host)
        self.log_in(practice=True)
        self.until(lambda d: self.visible("examView"))
        self.assertEqual(self.element("barSlot").text, "练习")
        article = self.js("return document.getElementById('article').textContent.replace(/\\n/g, '')")
        self.assertGreaterEqual(len(article), 300)
        self.element("typing").send_keys(article[:20])
        self.until(lambda d: self.committed() == 20)
        self.hand_in()
        self.assertEqual(self.element("r正确字数").text, "20")
        rows = host.rows("select 正确字数, 尝试号 from 联网练习 where _ksid=1")
        self.assertEqual([r["正确字数"] for r in rows], [20])
        # Practice is journalled too, its article with its start (for the replay in 练习成绩).
        batches = host.rows(f"select 事件 from 答题日志 where 模式='practice' and _ksid=1 and 尝试号='{rows[0]['尝试号']}' order by 批号")
        events = [e for b in batches for e in json.loads(b["事件"])]
        self.assertEqual(events[0]["e"], "start")
        self.assertEqual(events[0]["article"].replace("\r\n", ""), article)
        self.assertEqual("".join(e["s"] for e in events if e["e"] == "c"), article[:20])

    def test_ScreenshotsAtTwoSizes(self):
        slot = self.slot(article=ARTICLE * 6)
        host = self.serve(slot)
        for width, height in [(1366, 768), (1920, 1080)]:
            with self.subTest(size=f"{width}x{height}"):
                if self.driver:
                    self.driver.quit()
                self.driver = None
                self.browser(width, height)
                self.open(host, seat=f"PC-{width}")
                self.js("localStorage.clear(); sessionStorage.clear();")
                self.shot(f"browser-login-{width}x{height}.png")
                self.log_in_to_exam(number="1001" if width == 1366 else "1002")
                self.element("typing").send_keys("春眠不觉晓，处处闻啼乌。夜来风雨声，")
                self.until(lambda d: self.committed() == 18)
                self.shot(f"browser-exam-{width}x{height}.png")
                # What a person sees: the article's first characters on screen, marked, and no
                # horizontal scrolling.
                seen = self.js("""
                    const first = document.querySelector('#article > div > div');
                    const texts = document.createTreeWalker(first, NodeFilter.SHOW_TEXT);
                    const shown = document.createRange();
                    let node = texts.nextNode(), left = 5;
                    shown.setStart(node, 0);
                    while (node.length < left) { left -= node.length; node = texts.nextNode(); }
                    shown.setEnd(node, left);
                    const r = shown.getBoundingClientRect();
                    const inView = r.width > 0 && r.height > 0 && r.left >= 0 && r.right <= window.innerWidth && r.top >= 0 && r.bottom <= window.innerHeight;
                    return [shown.toString(), inView, document.documentElement.scrollWidth <= window.innerWidth];""")
                self.assertEqual(seen, ["春眠不觉晓", True, True])
                self.assertEqual(self.marks(5), ["ok"] * 5)
                self.hand_in()
                self.shot(f"browser-result-{width}x{height}.png")
                self.assertTrue(self.visible("resultView"))
                self.assertEqual(self.js("return document.documentElement.scrollWidth <= window.innerWidth"), True)


    def test_EveryViewIsAccessibleAtEverySizeAndMode(self):
        slot = self.slot(article=ARTICLE * 6, 开始考试加载文本=True)
        host = self.serve(slot)
        sizes = [("1366x768", 1366, 768, 100), ("1024x768", 1024, 768, 100), ("1366x768-zoom200", 1366, 768, 200)]
        for number, (label, width, height, percent) in zip(["1001", "1002", "1003"], sizes):
            with self.subTest(size=label):
                if self.driver:
                    self.driver.quit()
                self.driver = None
                self.browser(width, height)
                if percent != 100:
                    self.zoom(percent, width, height)
                self.open(host, seat=f"PC-{number}")
                self.audit(f"login {label}")
                self.shot(f"a11y-login-{label}.png")
                self.log_in_to_exam(number=number)
                self.audit(f"waiting {label}")
                self.shot(f"a11y-waiting-{label}.png")
                self.element("startButton").click()
                self.until(lambda d: self.visible("articlePanel"))
                self.element("typing").send_keys("春眠不觉晓，处处闻啼乌。")
                self.until(lambda d: self.committed() == 12)
                self.audit(f"exam {label}")
                self.shot(f"a11y-exam-{label}.png")
                for mode in ["highContrast", "largeText"]:
                    self.element(mode).click()
                    self.until(lambda d: self.element(mode).get_attribute("aria-pressed") == "true")
                    self.audit(f"exam {label} {mode}")
                    self.shot(f"a11y-exam-{label}-{mode}.png")
                self.assertEqual(self.js("return document.activeElement.id"), "typing", "a mode's button gives the typing back")
                self.element("highContrast").click()
                self.element("largeText").click()
                self.hand_in()
                self.audit(f"result {label}")
                self.shot(f"a11y-result-{label}.png")

    def test_LargeTextAndHighContrastAreTheExamineesAndEndWithThem(self):
        slot = self.slot()
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        size = lambda: self.js("return parseFloat(getComputedStyle(document.getElementById('article')).fontSize)")
        before = size()
        self.element("largeText").click()
        self.element("highContrast").click()
        self.assertAlmostEqual(size(), before * 1.5, delta=0.5)
        self.assertEqual(self.js("return getComputedStyle(document.body).backgroundColor"), "rgb(0, 0, 0)")
        self.element("typing").send_keys("春眠")
        self.until(lambda d: self.committed() == 2)
        self.driver.refresh()  # kept over a reload of the same examinee's tab
        self.until(lambda d: self.visible("examView"))
        self.assertEqual(self.element("largeText").get_attribute("aria-pressed"), "true")
        self.assertAlmostEqual(size(), before * 1.5, delta=0.5)
        self.hand_in()
        self.element("againButton").click()
        self.until(lambda d: self.visible("loginView"))
        self.assertEqual([self.element(m).get_attribute("aria-pressed") for m in ["largeText", "highContrast"]], ["false", "false"],
                         "the next examinee at the desk starts with the page as it is")

    def test_KeyboardAloneFromLoginToTheResult(self):
        slot = self.slot()
        host = self.serve(slot)
        self.open(host)
        keys = lambda *k: self.driver.switch_to.active_element.send_keys(*k)
        self.assertEqual(self.js("return document.activeElement.id"), "number")
        keys("1001", Keys.TAB, "123456", Keys.ENTER)
        self.until(lambda d: self.visible("examView"))
        self.until(lambda d: self.js("return document.activeElement.id") == "typing")
        keys("春眠不觉晓")
        self.until(lambda d: self.committed() == 5)
        keys(Keys.TAB)
        self.assertEqual(self.js("return document.activeElement.id"), "handButton")  # 举手 first, then 交卷
        keys(Keys.TAB)
        self.assertEqual(self.js("return document.activeElement.id"), "submitButton")
        keys(Keys.ENTER)
        self.until(lambda d: self.js("return document.activeElement.id") == "confirmYes")
        keys(Keys.ENTER)
        self.until(lambda d: self.visible("resultView"))
        self.assertEqual(self.js("return document.activeElement.id"), "resultTitle")
        self.assertEqual(self.element("r正确字数").text, "5")
        keys(Keys.TAB)
        self.assertEqual(self.js("return document.activeElement.id"), "againButton")

    def test_ASkippedCharacterIsOneLeftOutAsTheServerCountsIt(self):
        slot = self.slot()
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        # 不 skipped, 处 typed twice, 啼 mistyped: three marks, the rest right.
        self.element("typing").send_keys("春眠觉晓，处处处闻错鸟。")
        self.until(lambda d: self.committed() == 12)
        marks = self.marks(12)
        plain = [m.replace("extra", "").strip() for m in marks]
        self.assertEqual(plain, ["ok", "ok", "miss", "ok", "ok", "ok", "ok", "ok", "ok", "bad", "ok", "ok"])
        self.assertIn("extra", " ".join(marks[6:9]), "the extra 处 is marked in the run of 处 or just after it")
        self.hand_in()
        row = self.results(host, slot)[0]
        shown = {"少打数": marks.count("miss"), "多打数": sum("extra" in m for m in marks), "错误字数": marks.count("bad")}
        self.assertEqual(shown, {"少打数": row["少打数"], "多打数": row["多打数"], "错误字数": row["错误字数"]})
        self.assertEqual(shown, {"少打数": 1, "多打数": 1, "错误字数": 1})

    def test_TheJournalReplaysToWhatWasTypedAndTheResultSaysSo(self):
        slot = self.slot(上传考生测试文本=True, 考试时界面锁定=True)
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        typing = self.element("typing")
        typing.send_keys("春眠不觉")
        typing.send_keys(Keys.BACKSPACE, "觉晓", Keys.ENTER, "处处")
        self.until(lambda d: self.committed() == 7)
        self.until(lambda d: self.element("journalState").text.startswith("已保存"), "the server confirmed the journal")
        self.driver.refresh()  # a reload keeps the unsent batches with the attempt
        self.until(lambda d: self.visible("examView"))
        self.element("typing").send_keys("闻")
        self.until(lambda d: self.committed() == 8)
        self.hand_in()
        events = self.journal(host, slot)
        text = ""
        for e in events:
            if e["e"] == "c":
                text = text[:e["p"]] + e["s"] + text[e["p"] + e["d"]:]
        self.assertEqual(text, "春眠不觉晓\n处处闻")
        self.assertEqual(self.journal_check(host, slot), "一致")
        kinds = [e["e"] for e in events]
        self.assertEqual((kinds[0], kinds[-1]), ("start", "handin"))
        changes = [e for e in events if e["e"] == "c"]
        self.assertTrue(all(e["v"] == "k" and e["u"] == 1 for e in changes), "typed by keys, trusted")
        self.assertTrue(all(b["t"] >= a["t"] for a, b in zip(events, events[1:])), "times in order")
        self.assertIn({"p": 3, "d": 1, "s": ""}, [{k: e[k] for k in "pds"} for e in changes], "the Backspace is there")

    def test_ADeskChangeGoesOnWithTheTextAndTheOldDeskGivesWay(self):
        slot = self.slot()
        host = self.serve(slot)
        self.open(host, seat="PC-01")
        self.log_in_to_exam()
        self.element("typing").send_keys("春眠不觉晓，")
        self.until(lambda d: self.committed() == 6)
        self.until(lambda d: self.element("journalState").text.startswith("已保存"), "the server has the journal")
        first = self.driver
        self.driver = None
        try:
            self.browser()  # another desk: a browser of its own, nothing kept in it
            self.open(host, seat="PC-02")
            self.log_in_to_exam()
            self.assertEqual(self.element("typing").get_attribute("value"), "春眠不觉晓，")
            self.assertEqual(self.committed(), 6)
            self.assertIn("恢复", self.element("saveState").text)
            self.assertEqual(self.marks(6), ["ok"] * 6)
            self.element("typing").send_keys("处处")
            self.until(lambda d: self.committed() == 8)
            second = self.driver
            self.driver = first  # the old desk hears it at its next heartbeat or batch
            first.execute_script("document.getElementById('typing').value += '闻'; document.getElementById('typing').dispatchEvent(new Event('input'));")
            self.until(lambda d: self.visible("leaveWarning") and "另一" in self.element("leaveWarning").text, "the old desk gives way")
            self.driver = second
            self.hand_in()
            self.assertEqual(self.journal_check(host, slot), "一致")
            row = self.results(host, slot)[0]
            self.assertEqual((row["正确字数"], row["错误字数"]), (8, 0))
            kinds = [e["e"] for e in self.journal(host, slot)]
            self.assertIn("resume", kinds, "the desk change is in the journal")
        finally:
            first.quit()

    def test_ABrowserKilledMidExamGoesOnAtAnotherDesk(self):
        slot = self.slot()
        host = self.serve(slot)
        self.open(host, seat="PC-01")
        self.log_in_to_exam()
        self.element("typing").send_keys("春眠不觉晓，处处")
        self.until(lambda d: self.committed() == 8)
        self.until(lambda d: self.element("journalState").text.startswith("已保存") and not self.js("return document.getElementById('journalState').classList.contains('late')")
                   and len(self.journal(host, slot)) > 0 and "".join(e.get("s", "") for e in self.journal(host, slot)) == "春眠不觉晓，处处",
                   "the console holds all of it")
        # The desk dies: the browser is killed outright, nothing of it closes properly.
        driver_pid = self.driver.service.process.pid
        children = subprocess.run(["pgrep", "-P", str(driver_pid)], capture_output=True, text=True).stdout.split()
        self.assertTrue(children, "the browser runs under its driver")
        for pid in children:
            os.kill(int(pid), 9)
        try:
            self.driver.quit()
        except Exception:
            pass
        self.driver = None
        self.browser()  # another desk, nothing kept in its browser
        self.open(host, seat="PC-02")
        self.log_in_to_exam()
        self.assertEqual(self.element("typing").get_attribute("value"), "春眠不觉晓，处处")
        self.element("typing").send_keys(Keys.END, "闻啼鸟")
        self.until(lambda d: self.committed() == 11)
        self.hand_in()
        self.assertEqual(self.journal_check(host, slot), "一致")
        row = self.results(host, slot)[0]
        self.assertEqual((row["正确字数"], row["错误字数"]), (11, 0))

    def test_ChineseThroughAnInputMethodIsJournalledAsCommitsAndRaisesNoHint(self):
        article = "春眠不觉晓处处闻啼鸟夜来风雨声花落知多少" * 3
        slot = self.slot(article=article)
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.element("typing").click()
        # Phrases of one to three characters, each composed in pinyin and then committed, as
        # an input method does (the DevTools protocol's IME path); one phrase after another is
        # committed and counted before the next begins.
        at, n = 0, 0
        while at < len(article):
            size = 1 + n % 3
            phrase = article[at:at + size]
            for pinyin in ["c", "ch", "chun"][: 1 + n % 3]:
                self.driver.execute_cdp_cmd("Input.imeSetComposition", {"text": pinyin, "selectionStart": len(pinyin), "selectionEnd": len(pinyin)})
            self.driver.execute_cdp_cmd("Input.insertText", {"text": phrase})
            at += len(phrase)
            n += 1
            self.until(lambda d: self.committed() == at)
        self.hand_in()
        self.assertEqual(self.journal_check(host, slot), "一致")
        self.assertIsNone(host.rows(f"select 标记 from 联网考试 where _ccid={slot}")[0]["标记"], "no hint for an input method's typing")
        events = self.journal(host, slot)
        changes = [e for e in events if e["e"] == "c"]
        self.assertEqual(len(changes), n, "a committed phrase is one change")
        self.assertTrue(all(e["v"] == "i" for e in changes), [e["v"] for e in changes][:5])
        self.assertEqual(sum(e["e"] == "cs" for e in events), n)
        self.assertNotIn("chun", json.dumps(events, ensure_ascii=False), "composition text is not journalled")

    def test_TextAScriptPutsInIsJournalledAsNoPersonsAndSaidSo(self):
        slot = self.slot()
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.element("typing").send_keys("春眠")
        self.until(lambda d: self.committed() == 2)
        self.js("const t = document.getElementById('typing'); t.value += '不觉晓'; t.dispatchEvent(new Event('input', { bubbles: true }));")
        self.until(lambda d: self.committed() == 5)
        self.hand_in()
        changes = [e for e in self.journal(host, slot) if e["e"] == "c"]
        self.assertEqual([(e["s"], e["u"]) for e in changes], [("春", 1), ("眠", 1), ("不觉晓", 0)])
        hints = host.rows(f"select 标记 from 联网考试 where _ccid={slot}")[0]["标记"]
        self.assertTrue(hints.startswith("非人工输入：3 个字符"), hints)

    def test_TypingGoesOnWhileTheConsoleIsAwayAndTheJournalCatchesUp(self):
        slot = self.slot()
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.element("typing").send_keys("春眠")
        self.until(lambda d: self.element("journalState").text.startswith("已保存"))
        port = host.port
        host.stop()  # the console (or the network to it) is away
        self.element("typing").send_keys("不觉晓，处处")
        self.until(lambda d: self.committed() == 8, "typing goes on")
        self.until(lambda d: "尚未保存" in self.element("journalState").text or "late" in self.element("journalState").get_attribute("class"),
                   "the page says the console has not confirmed")
        again = self.serve(slot, port)
        # Back: the page logs in again and sends what it holds, without another key.
        self.until(lambda d: len(self.journal(again, slot)) >= 9 and "late" not in self.element("journalState").get_attribute("class"),
                   "the backlog reaches the console")
        self.hand_in()
        self.assertEqual(self.journal_check(again, slot), "一致")
        self.assertEqual(self.results(again, slot)[0]["正确字数"], 8)

    def test_TheNetworkCutForAMinuteLosesNothing(self):
        slot = self.slot(测试限制时长=10)
        host = self.serve(slot)
        link = CutProxy(host.port)
        self.addCleanup(link.close)
        self.browser()
        self.driver.get(f"http://127.0.0.1:{link.port}/?seat=PC-01")
        self.until(lambda d: not d.find_element(By.ID, "loginView").get_attribute("hidden"))
        self.log_in_to_exam()
        self.element("typing").send_keys("春眠")
        self.until(lambda d: "".join(e.get("s", "") for e in self.journal(host, slot)) == "春眠", "the console holds the start")
        link.cut()
        # A minute without the console: the examinee types on, a few characters now and then.
        typed = "春眠"
        for piece in ["不觉", "晓，", "处处", "闻啼", "鸟。", "夜来"]:
            time.sleep(10)
            self.element("typing").send_keys(piece)
            typed += piece
        self.until(lambda d: self.committed() == len(typed), "typing went on")
        self.assertIn("late", self.element("journalState").get_attribute("class"), "the page says the console has not confirmed")
        self.assertEqual("".join(e.get("s", "") for e in self.journal(host, slot)), "春眠", "nothing got through the cut")
        link.mend()
        self.until(lambda d: "".join(e.get("s", "") for e in self.journal(host, slot)) == typed
                   and "late" not in self.element("journalState").get_attribute("class"), "the backlog reaches the console")
        self.hand_in()
        self.assertEqual(self.journal_check(host, slot), "一致")
        self.assertEqual(self.results(host, slot)[0]["正确字数"], len(typed))

    # ---- invigilation ----------------------------------------------------------------------

    def act(self, host, action, number="1001", **more):
        answer = host.ask("act " + json.dumps({"action": action, "examineeNumber": number, "operator": "监考甲", **more}, ensure_ascii=False))
        self.assertNotIn("error", answer, answer)
        return answer

    def session_of(self, host, number="1001"):
        return next(s for s in host.sessions() if s["examineeNumber"] == number)

    def test_TheInvigilatorsActionsReachThePageAndAreConfirmed(self):
        slot = self.slot(测试限制时长=5)
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.element("typing").send_keys("春眠")
        self.until(lambda d: self.committed() == 2)

        self.act(host, "message", text="请注意坐姿")
        self.until(lambda d: "请注意坐姿" in self.element("messages").text, "the message is shown")
        self.shot("invigilation_message.png")
        self.audit("a message from the invigilator")
        button = self.element("messages").find_element(By.TAG_NAME, "button")
        self.assertEqual(button.text, "知道了")
        button.click()
        self.until(lambda d: host.rows("select 确认时间 from 操作记录 where 操作='发送消息'")[0]["确认时间"], "read, and the console knows")
        self.assertEqual(self.element("messages").text, "")

        self.act(host, "pause")
        self.until(lambda d: self.visible("pausePanel"), "the page shows the pause")
        self.shot("invigilation_paused.png")
        self.audit("paused")
        self.element("highContrast").click()
        self.audit("paused, high contrast")
        self.element("highContrast").click()
        self.assertFalse(self.element("typing").is_enabled())
        shown = self.element("barClock").text
        time.sleep(2.5)  # time passes; the clock stands
        self.assertEqual(self.element("barClock").text, shown)
        self.act(host, "resume")
        self.until(lambda d: not self.visible("pausePanel") and self.element("typing").is_enabled(), "typing again")
        self.element("typing").send_keys("不觉")
        self.until(lambda d: self.committed() == 4)

        self.admin("live", "act", "extend", "--number", "1001", "--minutes", "5", "--port", str(host.port))  # from the command line
        self.until(lambda d: self.element("barClock").text.startswith("剩余 09:") or self.element("barClock").text.startswith("剩余 10:"),
                   "five minutes more on the clock")
        self.assertIn("5 分钟", self.element("saveState").text)

        self.element("handButton").click()
        self.assertEqual(self.element("handButton").text, "已举手")
        self.until(lambda d: self.session_of(host)["handRaised"], "the raised hand reaches the session list")
        desk = self.admin("live", "desks", "--port", str(host.port))["desks"][0]
        self.assertEqual((desk["examineeNumber"], desk["handRaised"], desk["extraMinutes"]), ("1001", True, 5))
        self.act(host, "handled")
        self.until(lambda d: self.element("handButton").text == "举手", "answered")

        self.act(host, "collect")
        self.until(lambda d: self.visible("resultView"), "collected: the result is stored")
        row = self.results(host, slot)[0]
        self.assertEqual(row["正确字数"], 4)
        self.assertIn("延时 5 分钟", row["时间调整"])
        self.assertIn("暂停", row["时间调整"])
        audit = host.rows("select 操作, 操作员, 值, 确认时间, 尝试号 from 操作记录 order by _id")
        self.assertEqual([a["操作"] for a in audit], ["发送消息", "暂停", "继续", "延时", "已处理", "收卷"])
        self.assertTrue(all(a["确认时间"] for a in audit), audit)
        self.assertEqual([a["操作员"] for a in audit][3][:13], "ravlin-admin")
        self.assertTrue(all(a["操作员"] == "监考甲" and a["尝试号"] for a in audit[:3] + audit[4:]), audit)
        kinds = [e["e"] for e in self.journal(host, slot)]
        for kind in ["cmd", "read", "pause", "continue", "hand"]:
            self.assertIn(kind, kinds)

    def test_AnAccommodationHoldsFromTheLogin(self):
        slot = self.slot(测试限制时长=10)
        self.admin("roster", "set", "--slot", str(slot), "--number", "1001", "--extra-minutes", "4", "--time-factor", "1.5", "--large-text")
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.until(lambda d: self.element("barClock").text.startswith("剩余 1"), "the clock runs")
        self.assertIn(self.element("barClock").text[:5], ["剩余 19", "剩余 18"])  # 10 × 1.5 + 4 minutes
        self.assertTrue(self.js("return document.documentElement.classList.contains('large-text')"))
        self.assertEqual(self.element("largeText").get_attribute("aria-pressed"), "true")
        self.element("typing").send_keys("春眠")
        self.until(lambda d: self.committed() == 2)
        self.hand_in()
        self.assertEqual(self.results(host, slot)[0]["时间调整"], "时间×1.5；加时 4 分钟")
        run = subprocess.run([os.environ["RAVLIN_ADMIN"], "--folder", self.folder, "live", "desks", "--port", "1"],
                             capture_output=True, text=True, encoding="utf-8")
        self.assertEqual(run.returncode, 1)
        self.assertIn("无法连接", run.stderr)

    def test_AMessageToEveryDeskAndAPauseSurviveAReload(self):
        slot = self.slot()
        host = self.serve(slot)
        self.open(host)
        self.log_in_to_exam()
        self.element("typing").send_keys("春")
        self.until(lambda d: self.committed() == 1)
        host.ask("act " + json.dumps({"action": "message", "all": True, "operator": "监考甲", "text": "全体注意"}, ensure_ascii=False))
        self.act(host, "pause")
        self.until(lambda d: self.visible("pausePanel") and "全体注意" in self.element("messages").text)
        self.driver.refresh()  # not read, still paused: both come back
        self.until(lambda d: self.visible("examView") and self.visible("pausePanel") and "全体注意" in self.element("messages").text,
                   "after the reload")
        self.assertFalse(self.element("typing").is_enabled())


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: typing_page_test.py NAME")
    suite = unittest.TestSuite([TypingPageTest("test_" + sys.argv[1])])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
