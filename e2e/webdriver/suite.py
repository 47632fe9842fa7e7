"""WebDriver tests of the real Kestrovan window (WebKitWebDriver + python3-selenium).

    /usr/bin/python3 suite.py /path/to/kestrovan

Run it on an X display (run.sh starts one with xvfb-run). Each run gets fresh
XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and XDG_CACHE_HOME folders; screenshots go
to $KESTROVAN_ARTIFACTS (default build/e2e-artifacts).
"""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib
from pathlib import Path

from books import PACKAGING_GUIDE, build_chaptered_epub, build_epub, build_fragment_epub, build_hostile_epub, build_pdf, layout_books
from books import build_shape_epubs
from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By
from selenium.webdriver.webkitgtk.options import Options
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
DRIVER = "/usr/bin/WebKitWebDriver"
# The one limit of a wait: it ends only a wait for what never comes, so it is long enough for a
# machine whose cores are all busy. KESTROVAN_WAIT_MS sets another.
WAIT_S = int(os.environ.get("KESTROVAN_WAIT_MS", "120000")) / 1000
CSP = ("default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline' blob:; "
       "img-src 'self' data: blob:; media-src 'self' blob:; font-src 'self' data: blob:; "
       "connect-src 'self'; worker-src 'self' blob:; frame-src 'self' blob:; object-src 'none'; "
       "base-uri 'none'; form-action 'none'")


def png(width: int, height: int) -> bytes:
    """An opaque red RGBA image."""
    def chunk(kind: bytes, data: bytes) -> bytes:
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    rows = b"".join(b"\0" + b"\xff\0\0\xff" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


BINARY = ""
ENV_ROOT = Path()
ARTIFACTS = Path()

# Fetches from the page and hands back [status, headers, text]; the callback is the last
# argument of an async script.
FETCH_JS = """
const [url, init, done] = [arguments[0], arguments[1], arguments[arguments.length - 1]];
fetch(url, init).then(async (r) => {
  const headers = {};
  r.headers.forEach((v, k) => { headers[k] = v; });
  done([r.status, headers, await r.text()]);
}).catch((e) => done([0, {}, String(e)]));
"""


def data_dir() -> Path:
    return ENV_ROOT / "data" / "com.kestrovan.app"


def asset_url(path: Path) -> str:
    from urllib.parse import quote
    return "/asset" + "/".join(quote(seg, safe="") for seg in str(path).split("/"))


def app_processes() -> list:
    """Pids of kestrovan processes of this run: BINARY with our XDG_RUNTIME_DIR."""
    want = os.path.realpath(BINARY)
    marker = b"XDG_RUNTIME_DIR=" + os.environ["XDG_RUNTIME_DIR"].encode()
    pids = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if (os.path.realpath(entry / "exe") == want
                    and marker in (entry / "environ").read_bytes().split(b"\0")):
                pids.append(int(entry.name))
        except OSError:
            continue
    return pids


def wait_until(predicate, what: str, timeout: float = WAIT_S):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def start_session() -> webdriver.WebKitGTK:
    wait_until(lambda: not app_processes(), "the previous instance to end")
    opts = Options()
    opts.binary_location = BINARY
    opts.set_capability("browserName", "kestrovan")
    driver = webdriver.WebKitGTK(executable_path=DRIVER, options=opts)
    WebDriverWait(driver, WAIT_S).until(
        lambda d: d.execute_script("return document.readyState") == "complete")
    return driver


def start_model_server(pieces: list):
    """An OpenAI-compatible chat endpoint on 127.0.0.1 that streams `pieces`, 50 ms apart."""
    import threading
    from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

    class Handler(BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_POST(self):
            self.rfile.read(int(self.headers.get("Content-Length", "0")))
            if not self.path.endswith("/chat/completions"):
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.end_headers()
            for piece in pieces:
                time.sleep(0.05)
                chunk = {"choices": [{"index": 0, "delta": {"content": piece}, "finish_reason": None}]}
                self.wfile.write(f"data: {json.dumps(chunk)}\n\n".encode())
                self.wfile.flush()
            done = {"choices": [{"index": 0, "delta": {}, "finish_reason": "stop"}]}
            self.wfile.write(f"data: {json.dumps(done)}\n\ndata: [DONE]\n\n".encode())

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class RealWindow(unittest.TestCase):
    """Tests share one running window, in the order written; the last one restarts it."""

    driver = None

    @classmethod
    def setUpClass(cls) -> None:
        cls.driver = start_session()

    @classmethod
    def tearDownClass(cls) -> None:
        if cls.driver is not None:
            cls.driver.quit()

    def tearDown(self) -> None:
        self.screenshot(self._testMethodName)

    # Helpers

    def after_frames(self) -> None:
        """Returns once the page has drawn two more frames."""
        self.driver.execute_async_script(
            "const done = arguments[0];"
            "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")

    def screenshot(self, name: str) -> None:
        if self.driver is None:
            return
        try:
            # The snapshot can show the previous frame; let two frames pass first.
            self.after_frames()
            self.driver.save_screenshot(str(ARTIFACTS / f"{name}.png"))
        except Exception as e:  # a failed screenshot must not hide the test's own result
            print(f"screenshot {name} failed: {e}", file=sys.stderr)

    def fetch(self, url: str, init: dict = None):
        return self.driver.execute_async_script(FETCH_JS, url, init or {})

    def reading_notebook_pdf(self):
        """The ids of test_06f's notebook and of the PDF (source2e) it reads."""
        notebook = next(n for n in self.call("list_notebooks")[2] if n["title"] == "Reading in the window")["id"]
        pdf = next(x["id"] for x in self.call("list_notebook_documents", {"notebookId": notebook})[2]
                   if x["kind"] == "pdf")
        return notebook, pdf

    def call(self, command: str, args: dict = None):
        status, headers, text = self.fetch(
            f"/ipc/{command}", {"method": "POST", "body": json.dumps(args or {})})
        return status, headers.get("content-type"), json.loads(text) if text else None

    def record_events(self) -> None:
        # Wraps whatever listener the page's bridge installed, so the page keeps working.
        self.driver.execute_script("""
            if (!window.__e2eEvents) {
              window.__e2eEvents = [];
              const inner = window.__kestrovanEvents;
              window.__kestrovanEvents = (batch) => {
                window.__e2eEvents.push(...batch);
                if (inner) inner(batch);
              };
            }
            window.__e2eEvents.length = 0;""")

    def events_until(self, last_event: str) -> list:
        def got():
            events = self.driver.execute_script("return window.__e2eEvents")
            return events if events and events[-1]["event"] == last_event else None
        return wait_until(got, f"the event {last_event}")

    def drag(self, paths: list, *ending: str) -> None:
        cmd = ["/usr/bin/python3", str(HERE / "drag_files.py")]
        for p in paths:
            cmd += ["--path", str(p)]
        cmd += ["--over", "400,300", "--over", "430,320", *ending]
        done = subprocess.run(cmd, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)

    # Tests, in order

    def test_01_the_window_opens_on_the_front_end(self):
        d = self.driver
        self.assertTrue(d.current_url.startswith("kestrovan://localhost/"), d.current_url)
        self.assertEqual(d.title, "Kestrovan")
        rect = d.get_window_rect()
        self.assertEqual((rect["width"], rect["height"]), (1280, 800), "first start size")
        self.assertTrue(d.execute_script("return isSecureContext"))
        # The built front end renders into #root and installs the event listener; the
        # stand-in page (front end not built) is static.
        if d.execute_script("return document.getElementById('root') !== null"):
            WebDriverWait(d, WAIT_S).until(lambda d: d.execute_script(
                "return document.getElementById('root').childElementCount > 0"
                " && typeof window.__kestrovanEvents === 'function'"))
        else:
            self.assertTrue(d.execute_script(
                "return document.getElementById('standin') !== null"), "neither page")
        status, headers, body = self.fetch("/index.html")
        self.assertEqual(status, 200)
        self.assertEqual(headers.get("content-security-policy"), CSP)
        self.assertIn("</html>", body)

    def test_02_health_check_answers_through_the_bridge(self):
        self.assertEqual(self.call("health_check"),
                         (200, "application/json", "ok (schema v22)"))
        self.assertEqual(self.call("list_card"),
                         (400, "application/json", "Command list_card not found"))
        status, _, _ = self.fetch("/ipc/health_check")
        self.assertEqual(status, 405, "commands are POST only")

    def test_02b_the_page_reads_its_script_heap_from_the_window(self):
        read = "return JSON.parse(kestrovanHeapStatistics())"
        before = self.driver.execute_script(read)
        self.assertLessEqual(before["heapSize"], before["heapCapacity"])
        # A million small objects held by the page: about 30 MB more live heap than before.
        after = self.driver.execute_script(
            "window.__held = Array.from({ length: 1000000 }, (_, i) => ({ i })); " + read)
        self.driver.execute_script("delete window.__held")
        self.assertGreater(after["heapSize"] - before["heapSize"], 16 << 20, (before, after))

    def test_03_book_content_cannot_reach_a_command(self):
        d = self.driver
        # Inline script is refused by the page's policy.
        ran = d.execute_async_script("""
            const done = arguments[0];
            const s = document.createElement('script');
            s.textContent = 'window.__inlineRan = true';
            document.head.appendChild(s);
            setTimeout(() => done(window.__inlineRan === true), 100);""")
        self.assertFalse(ran, "inline script ran")
        # Nor does script inside book content shown in a frame: handlers, script elements.
        ran = d.execute_async_script("""
            const done = arguments[0];
            const book = '<img src="missing.png" onerror="parent.__bookRan = 1">'
                + '<script>parent.__bookRan = 2</script>'
                + '<svg><script>parent.__bookRan = 3</script></svg>';
            const f = document.createElement('iframe');
            f.src = URL.createObjectURL(new Blob([book], {type: 'text/html'}));
            f.onload = () => setTimeout(() => { f.remove(); done(window.__bookRan || 0); }, 200);
            document.body.appendChild(f);""")
        self.assertEqual(ran, 0, "script in a book frame ran")
        # A frame of our own origin (as book content is shown) is not the top document.
        answer = d.execute_async_script("""
            const done = arguments[0];
            const f = document.createElement('iframe');
            f.src = URL.createObjectURL(new Blob(['<p>book</p>'], {type: 'text/html'}));
            f.onload = () => f.contentWindow
                .fetch('kestrovan://localhost/ipc/health_check', {method: 'POST', body: '{}'})
                .then(async (r) => done([r.status, await r.text()]))
                .catch((e) => done([0, String(e)]))
                .finally(() => f.remove());
            document.body.appendChild(f);""")
        self.assertEqual(answer[0], 403, answer)
        self.assertEqual(json.loads(answer[1]),
                         "commands are answered only for the application's page")

    def test_04_an_async_command_answers_and_its_file_loads_as_an_asset(self):
        status, ctype, name = self.call("save_excerpt_image", {"png": list(png(2, 1))})
        self.assertEqual((status, ctype), (200, "application/json"), name)
        stored = data_dir() / "images" / name
        self.assertTrue(stored.is_file(), stored)
        size = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const img = new Image();
            img.onload = () => done([img.naturalWidth, img.naturalHeight]);
            img.onerror = () => done(null);
            img.src = arguments[0];""", asset_url(stored))
        self.assertEqual(size, [2, 1])

    def test_04b_raw_audio_bytes_reach_the_page(self):
        # The build places the speech program beside the executable; a missing one fails here.
        self.assertTrue((Path(BINARY).parent / "kestrovan-say").exists(),
                        "kestrovan-say is not built beside the executable")
        status, _, voices = self.call("list_system_voices")
        self.assertEqual(status, 200, voices)
        self.assertTrue(voices, "no system voice")
        got = self.driver.execute_async_script("""
            const [voice, done] = [arguments[0], arguments[arguments.length - 1]];
            fetch('/ipc/synthesize_system_speech', {method: 'POST',
                body: JSON.stringify({text: 'Hello', voice, rate: 1})})
              .then(async (r) => {
                const bytes = new Uint8Array(await r.arrayBuffer());
                const audio = await new AudioContext().decodeAudioData(bytes.buffer.slice(0));
                done([r.status, r.headers.get('content-type'),
                      String.fromCharCode(...bytes.slice(0, 4)), audio.duration > 0]);
              }).catch((e) => done([0, '', String(e), false]));""", voices[0]["id"])
        self.assertEqual(got, [200, "audio/wav", "RIFF", True])

    def test_05_assets_are_served_from_the_three_folders_only(self):
        docs = data_dir() / "documents"
        docs.mkdir(parents=True, exist_ok=True)
        book = docs / "a book é.pdf"
        book.write_bytes(b"%PDF-1.7 0123456789")
        # A key left in the settings file would be moved to the keyring by the next settings save.
        settings = data_dir() / "llm.json"
        if settings.exists():
            self.addCleanup(settings.write_bytes, settings.read_bytes())
        else:
            self.addCleanup(settings.unlink, missing_ok=True)
        settings.write_text('{"apiKey": "secret"}')
        (docs / "link.pdf").unlink(missing_ok=True)
        (docs / "link.pdf").symlink_to(data_dir() / "kestrovan.db")

        status, headers, body = self.fetch(asset_url(book))
        self.assertEqual((status, headers.get("content-type"), body),
                         (200, "application/pdf", "%PDF-1.7 0123456789"))
        status, headers, body = self.fetch(asset_url(book), {"headers": {"Range": "bytes=9-12"}})
        self.assertEqual((status, headers.get("content-range"), body),
                         (206, "bytes 9-12/19", "0123"))

        refused = {
            "database": asset_url(data_dir() / "kestrovan.db"),
            "settings": asset_url(data_dir() / "llm.json"),
            "dot-dot": asset_url(docs) + "/../kestrovan.db",
            "encoded dot-dot": asset_url(docs) + "/%2e%2e/llm.json",
            "encoded slash": asset_url(docs) + "%2F..%2Fkestrovan.db",
            "symlink": asset_url(docs / "link.pdf"),
            "outside": "/asset/etc/passwd",
        }
        for name, url in refused.items():
            with self.subTest(name):
                self.assertEqual(self.fetch(url)[0], 403, url)
        self.assertEqual(self.fetch(asset_url(docs / "missing.pdf"))[0], 404)

    def test_06_files_dropped_on_the_window_reach_the_page(self):
        # Not books, so the Library's drop import leaves them alone.
        files = [ENV_ROOT / "drop" / "one.txt", ENV_ROOT / "drop" / "two words.md"]
        for f in files:
            f.parent.mkdir(exist_ok=True)
            f.write_bytes(b"x")
        paths = [str(f) for f in files]

        self.record_events()
        self.drag(files, "--drop")
        events = self.events_until("shell-drag-drop")
        self.assertEqual(events[0]["event"], "shell-drag-enter")
        self.assertEqual({e["event"] for e in events[1:-1]}, {"shell-drag-over"})
        self.assertEqual(events[-1]["payload"], {"paths": paths, "position": {"x": 430, "y": 320}})
        self.assertEqual(events[0]["payload"], {"paths": paths, "position": {"x": 400, "y": 300}})

        self.record_events()
        self.drag(files[:1], "--back")
        events = self.events_until("shell-drag-leave")
        self.assertEqual([e["event"] for e in events],
                         ["shell-drag-enter", "shell-drag-over", "shell-drag-leave"])
        self.assertEqual(events[-1]["payload"], {"paths": [], "position": None})

    def test_06b_books_dropped_on_the_library_are_imported(self):
        d = self.driver
        d.execute_script("location.hash = '#/library'")
        WebDriverWait(d, WAIT_S).until(lambda d: d.execute_script(
            "return [...document.querySelectorAll('h1')].some((h) => h.textContent === 'Library')"))
        self.assertEqual(self.call("list_documents")[2], [], "books before the drop")
        books = ENV_ROOT / "books"
        books.mkdir(exist_ok=True)
        pdf, epub = books / "Deep Work.pdf", books / "The Fixture Book.epub"
        pdf.write_bytes(build_pdf("Deep Work", "Ada Marsh"))
        epub.write_bytes(build_epub("The Fixture Book", "Ann Example"))

        self.drag([pdf, epub], "--drop")

        def imported():
            status, _, docs = self.call("list_documents")
            return docs if status == 200 and len(docs) == 2 else None
        docs = wait_until(imported, "both books in list_documents")
        self.assertEqual(sorted(doc["kind"] for doc in docs), ["epub", "pdf"])
        for doc in docs:
            self.assertTrue(Path(doc["filePath"]).is_file(), doc["filePath"])

        # Each listed book has its card; the titles settle once the metadata pass is done.
        def cards_match():
            titles = sorted(doc["title"] for doc in self.call("list_documents")[2])
            shown = d.execute_script(
                "return [...document.querySelectorAll('[aria-label=\"Documents\"] article')]"
                ".filter((a) => a.getBoundingClientRect().height > 0)"
                ".map((a) => a.getAttribute('aria-label')).sort()")
            return titles if shown == titles else None
        titles = wait_until(cards_match, "a visible card for each imported book")
        self.assertEqual(titles, ["Deep Work", "The Fixture Book"])

    def test_06c_a_notebook_opens_and_switches_its_panes(self):
        d = self.driver
        status, _, notebook = self.call("create_notebook", {"title": "Window notebook"})
        self.assertEqual(status, 200, notebook)
        for doc in self.call("list_documents")[2]:
            self.assertEqual(self.call("attach_document_to_notebook",
                                       {"notebookId": notebook["id"], "documentId": doc["id"]})[0], 200)
        d.execute_script(f"location.hash = '#/notebook/{notebook['id']}'")

        def panes():
            return d.execute_script(
                "return [!!document.querySelector('.reader-pane'), !!document.querySelector('.workspace-study')]")
        wait_until(lambda: panes() == [True, True] or None, "the reader and the study pane side by side")
        self.screenshot("workspace_split")
        d.find_element(By.CSS_SELECTOR, 'button[aria-label="Map only (Ctrl+2)"]').click()
        wait_until(lambda: panes() == [False, True] or None, "the map alone")
        self.screenshot("workspace_map_only")
        d.find_element(By.CSS_SELECTOR, 'button[aria-label="Reader only (Ctrl+1)"]').click()
        wait_until(lambda: panes() == [True, False] or None, "the reader alone")
        d.find_element(By.CSS_SELECTOR, 'button[aria-label^="Split view"]').click()
        wait_until(lambda: panes() == [True, True] or None, "the split view again")
        layout = json.loads(d.execute_script(
            f"return localStorage.getItem('kestrovan:workspace-layout:{notebook['id']}')"))
        self.assertEqual(layout["paneView"], "split")

    def test_06d_a_review_card_is_rated_with_a_key(self):
        d = self.driver
        status, _, notebook = self.call("create_notebook", {"title": "Review in the window"})
        self.assertEqual(status, 200, notebook)
        status, _, card = self.call("create_excerpt", {
            "notebookId": notebook["id"], "displayTitle": "Rated by key",
            "excerptText": "Pressed in the real window.", "color": "green"})
        self.assertEqual(status, 200, card)
        d.execute_script("location.hash = '#/review'")
        start = WebDriverWait(d, WAIT_S).until(lambda d: d.execute_script(
            "return [...document.querySelectorAll('button')].find((b) =>"
            " b.textContent === 'Start all' && !b.disabled) ?? null"))
        start.click()
        WebDriverWait(d, WAIT_S).until(lambda d: d.execute_script(
            "return document.querySelector('.review-card .review-title')?.textContent === 'Rated by key'"))
        actions = ActionChains(d)
        actions.send_keys(" ").perform()
        WebDriverWait(d, WAIT_S).until(lambda d: d.execute_script(
            "return document.querySelector('[aria-label=\"Rate this card\"]') !== null"))
        actions.send_keys("3").perform()
        WebDriverWait(d, WAIT_S).until(lambda d: d.execute_script(
            "return document.body.textContent.includes('Session done — 1 cards reviewed')"))
        status, _, state = self.call("get_review_state", {"cardId": card["id"]})
        self.assertEqual(status, 200, state)
        self.assertEqual((state["state"], state["reps"], state["lapses"]), (2, 1, 0))
        self.assertGreaterEqual(state["due"] - state["lastReview"], 86_400_000)

    def test_06e_the_map_builds_and_links_cards(self):
        d = self.driver
        status, _, notebook = self.call("create_notebook", {"title": "Map in the window"})
        self.assertEqual(status, 200, notebook)
        made = {}
        for title in ("Window parent", "Window child", "Window other"):
            status, _, card = self.call("create_excerpt", {
                "notebookId": notebook["id"], "displayTitle": title, "color": "blue"})
            self.assertEqual(status, 200, card)
            made[title] = card
        d.execute_script(f"location.hash = '#/notebook/{notebook['id']}'")

        def node(title):
            return WebDriverWait(d, WAIT_S).until(lambda d: d.execute_script(
                "return [...document.querySelectorAll('.react-flow__node')].find((n) =>"
                " n.textContent.includes(arguments[0])) ?? null", title))

        def card(title):
            cards = self.call("list_cards", {"notebookId": notebook["id"]})[2]
            return next(c for c in cards if c["displayTitle"] == title)

        def centre(element):
            return d.execute_script(
                "const r = arguments[0].getBoundingClientRect();"
                " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]", element)

        def press_along(points, *keys):
            # Presses at the first point of the viewport, moves through the others and releases, with
            # `keys` held: an element as the target of an action is refused on canvas nodes here.
            actions = ActionChains(d, duration=40)
            pointer, keyboard = actions.w3c_actions.pointer_action, actions.w3c_actions.key_action
            for key in keys:
                actions.key_down(key)
            pointer.move_to_location(*points[0])
            keyboard.pause()
            pointer.pointer_down()
            keyboard.pause()
            for x, y in points[1:]:
                pointer.move_to_location(x, y)
                keyboard.pause()
            pointer.pointer_up()
            keyboard.pause()
            for key in keys:
                actions.key_up(key)
            actions.perform()

        def drag(source, target, *keys):
            # The canvas needs several moves to see a drag.
            wait_until(settled, "the cards to stand still")
            (fx, fy), (tx, ty) = centre(source), centre(target)
            press_along([(fx, fy)] + [(fx + (tx - fx) * i // 12, fy + (ty - fy) * i // 12) for i in range(1, 13)],
                        *keys)

        def tap(element, *keys):
            wait_until(settled, "the cards to stand still")
            press_along([centre(element)], *keys)

        def settled():
            # Aim only once the camera has made its first move (this small map is never shown at the
            # canvas's origin) and neither it nor a new layout moves the cards any more.
            where = ("return [document.querySelector('.react-flow__viewport')?.style.transform ?? null,"
                     " ...[...document.querySelectorAll('.react-flow__node')]"
                     ".map((n) => JSON.stringify(n.getBoundingClientRect()))]")
            seen = [d.execute_script(where)]
            for _ in range(3):
                time.sleep(0.25)
                seen.append(d.execute_script(where))
            placed = seen[0][0] not in (None, "translate(0px) scale(1)")
            return placed and len(seen[0]) == 4 and all(s == seen[0] for s in seen) or None

        # Dragging a card onto another makes it that card's child.
        drag(node("Window child"), node("Window parent"))
        wait_until(lambda: card("Window child")["parentCardId"] == made["Window parent"]["id"] or None,
                   "the child under the parent")

        # Alt+drag from a card's handle to another card links them. Window managers often take
        # Alt+drag; where one does, the strip's "Link selected cards" does the same.
        source = node("Window other").find_element(By.CSS_SELECTOR, ".react-flow__handle.source")
        target = node("Window parent").find_element(By.CSS_SELECTOR, ".react-flow__handle.target")
        drag(source, target, Keys.ALT)

        def links():
            return self.call("list_card_links", {"notebookId": notebook["id"]})[2]
        got = wait_until(lambda: links() or None, "a link from Alt+drag")
        self.assertEqual([(l["fromCardId"], l["toCardId"]) for l in got],
                         [(made["Window other"]["id"], made["Window parent"]["id"])])
        self.assertIsNone(card("Window parent")["parentCardId"], "Alt+drag does not reparent")

        # Ctrl+click adds to the selection: the strip offers grouping the two cards.
        tap(node("Window other"))
        tap(node("Window parent"), Keys.CONTROL)
        WebDriverWait(d, WAIT_S).until(lambda d: d.execute_script(
            "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Group 2 cards')"))
        self.screenshot("map_two_selected")

        # A saved view and the tree survive a reload.
        d.find_element(By.CSS_SELECTOR, 'button[aria-label="Canvas views"]').click()
        WebDriverWait(d, WAIT_S).until(lambda d: d.execute_script(
            "return [...document.querySelectorAll('[role=menuitem]')].find((m) =>"
            " m.textContent === 'Save current view') ?? null")).click()
        field = WebDriverWait(d, WAIT_S).until(lambda d: d.execute_script(
            "return document.querySelector('input[aria-label=\"Canvas view name\"]')"))
        field.send_keys("Window view")
        field.send_keys(Keys.ENTER)
        wait_until(lambda: self.call("list_canvas_views", {"notebookId": notebook["id"]})[2] or None, "the saved view")
        d.refresh()
        node("Window child")
        self.assertEqual(card("Window child")["parentCardId"], made["Window parent"]["id"])
        views = self.call("list_canvas_views", {"notebookId": notebook["id"]})[2]
        self.assertEqual([v["name"] for v in views], ["Window view"])
        d.find_element(By.CSS_SELECTOR, 'button[aria-label="Canvas views"]').click()
        WebDriverWait(d, WAIT_S).until(lambda d: d.execute_script(
            "return [...document.querySelectorAll('[role=menuitem]')].some((m) => m.textContent === 'Window view')"))
        ActionChains(d).send_keys(Keys.ESCAPE).perform()
        self.screenshot("map_after_reload")
        # A labelled link at both sizes: the label reads on the card colour, the strip stays whole.
        self.call("add_card_link", {"fromCardId": made["Window other"]["id"], "toCardId": made["Window parent"]["id"],
                                    "label": "supports"})
        d.refresh()
        node("Window child")
        size = d.get_window_size()
        self.addCleanup(d.set_window_size, size["width"], size["height"])
        for width, height in ((1280, 800), (900, 600)):
            d.set_window_rect(width=width, height=height)
            wait_until(lambda: d.execute_script(
                "return [...document.querySelectorAll('.react-flow__edge-text')].some((t) => t.textContent === 'supports')")
                or None, "the link label")
            time.sleep(0.5)
            self.screenshot(f"map_link_label_{width}")
    def test_06h_an_answer_streams_from_the_model_server(self):
        d = self.driver
        pieces = ["Deep work ", "needs long ", "quiet hours ", "[1]."]
        server = start_model_server(pieces)
        try:
            base = f"http://127.0.0.1:{server.server_port}/v1"
            patch = {"enabled": True, "preset": "custom", "baseUrl": base, "chatModel": "acme/chat",
                     "embeddingModel": "", "strict": True, "temperature": 0.2}
            for _ in range(2):  # the first save switches the preset, the second sets its model
                status, _, saved = self.call("save_llm_settings", {"patch": patch})
                self.assertEqual(status, 200, saved)
            doc = next(x for x in self.call("list_documents")[2] if x["kind"] == "pdf")
            status, _, notebook = self.call("create_notebook", {"title": "Ask in the window"})
            self.assertEqual(status, 200, notebook)
            self.call("attach_document_to_notebook", {"notebookId": notebook["id"], "documentId": doc["id"]})
            status, _, _ = self.call("index_document_content", {"documentId": doc["id"], "pages": [
                {"page": 1, "text": "Deep work needs long quiet hours and a closed door."}]})
            self.assertEqual(status, 200)

            d.execute_script(f"location.hash = '#/notebook/{notebook['id']}?doc={doc['id']}&view=split'")
            # The notebook's panes mount in steps; a tab found early can be replaced before the click.
            def open_ask_tab():
                try:
                    tab = next((t for t in d.find_elements(By.CSS_SELECTOR, '[role="tab"]') if t.text == "Ask"), None)
                    if tab is not None:
                        tab.click()
                    return tab is not None and tab.get_attribute("aria-selected") == "true"
                except StaleElementReferenceException:
                    return False
            wait_until(open_ask_tab, "the Ask tab, chosen")
            box = wait_until(lambda: d.find_elements(By.CSS_SELECTOR, 'textarea[aria-label="Question"]'),
                             "the question box")[0]
            self.record_events()
            box.send_keys("What does deep work need?")
            d.find_element(By.XPATH, '//button[normalize-space()="Ask"][@type="submit"]').click()

            def answered():
                return d.execute_script(
                    "const a = [...document.querySelectorAll('.assistant-answer:not(.assistant-streaming)')];"
                    "return a.length === 1 && !!a[0].querySelector('.assistant-chip') ? a[0].textContent : null")
            text = wait_until(answered, "the stored answer with its chip")
            self.assertIn("Deep work needs long quiet hours", text)
            deltas = [e["payload"]["text"] for e in d.execute_script("return window.__e2eEvents")
                      if e["event"] == "llm-delta"]
            self.assertEqual("".join(deltas), "".join(pieces))
        finally:
            server.shutdown()
            server.server_close()
    def test_06j_the_settings_screen_shows_the_reading_section(self):
        d = self.driver
        self.addCleanup(d.execute_script, "location.hash = '#/library'")
        d.execute_script("location.hash = '#/settings'")
        reading = wait_until(lambda: next((h for h in d.find_elements(By.CSS_SELECTOR, ".settings-section-title")
                                           if h.text == "Reading"), None), "the Reading section")
        section = reading.find_element(By.XPATH, "./ancestor::section[1]")
        sepia = section.find_element(By.XPATH, './/button[@role="radio"][normalize-space()="Sepia"]')
        sepia.click()
        wait_until(lambda: sepia.get_attribute("aria-checked") == "true" or None, "Sepia chosen")
        stored = json.loads(d.execute_script("return localStorage.getItem('kestrovan.reading')"))
        self.assertEqual(stored["tone"], "sepia")
        size = d.get_window_size()
        self.addCleanup(d.set_window_size, size["width"], size["height"])
        for width, height in ((1280, 800), (900, 600)):
            d.set_window_size(width, height)
            d.execute_script("arguments[0].scrollIntoView({block: 'start'})",
                             d.find_element(By.CSS_SELECTOR, ".settings-section"))
            self.screenshot(f"settings-reading-{width}")

    # Section frames of the book on screen sit in the renderer's closed shadow tree, out of reach of
    # window.frames in this window; the documents are reached from the view element the reader owns.
    SECTION_DOCS = """
        const sectionDocs = () => [...document.querySelectorAll('.epub-view foliate-view')]
          .flatMap((view) => view.renderer?.getContents?.() ?? []).map((c) => c.doc)
          // A section being swapped out for the next one can leave a document with no root for a moment.
          .filter((doc) => doc?.documentElement && doc.defaultView?.frameElement);"""
    SECTION_WITH = SECTION_DOCS + """
        return sectionDocs().some((doc) => doc.documentElement?.textContent.includes(arguments[0]));"""

    # The book view's turns: how many were asked, how many have ended (the renderer takes the next
    # one again), how many moved the view; and whether the slider shows the place reached. The
    # renderer drops a turn asked while it is busy with another, so a turn is asked only once the
    # last one has ended. The counts wrap the view's own methods, which every turn goes through.
    TURNS = """
        const view = document.querySelector('.epub-view foliate-view');
        if (!view) return null;
        if (!view.__turns) {
          const turns = view.__turns = {asked: 0, ended: 0, moved: 0};
          for (const name of ['next', 'prev']) {
            const turn = view[name].bind(view);
            view[name] = async (...args) => {
              turns.asked += 1;
              try { return await turn(...args); } finally { turns.ended += 1; }
            };
          }
          view.addEventListener('relocate', () => { turns.moved += 1; });
        }
        const fraction = view.lastLocation?.fraction;
        const slider = document.querySelector('input[aria-label^="Book progress"]')?.value;
        const shown = fraction !== undefined && slider === String(Math.round(Math.min(1, Math.max(0, fraction)) * 1000));
        return {...view.__turns, shown};"""

    def turn_page(self, turn) -> None:
        """Turns one page with `turn` (a click or a key) and waits until the turn has ended and the
        slider shows the place it reached; a turn the renderer dropped is asked again."""
        d = self.driver
        idle = lambda: (lambda t: t if t and t["asked"] == t["ended"] else None)(d.execute_script(self.TURNS))
        before = wait_until(idle, "the book view taking turns")

        def turned():
            state = idle()
            if state is None:
                return None
            if state["moved"] > before["moved"]:
                return state["shown"] or None
            if state["asked"] == before["asked"]:  # not asked yet, or dropped
                before["asked"] += 1
                turn()
            return None
        wait_until(turned, "a page turn to end with the slider at its place")

    def next_page(self) -> None:
        self.turn_page(lambda: self.driver.find_element(By.CSS_SELECTOR, 'button[aria-label="Next page"]').click())

    def open_book_in_notebook(self, name: str, data: bytes, title: str) -> tuple:
        d = self.driver
        path = Path(tempfile.mkdtemp(prefix="kestrovan-wd-epub-")) / name
        path.write_bytes(data)
        status, _, imported = self.call("import_documents", {"paths": [str(path)]})
        self.assertEqual(status, 200, imported)
        document = imported[0]["document"]
        status, _, notebook = self.call("create_notebook", {"title": title})
        self.assertEqual(status, 200, notebook)
        self.assertEqual(self.call("attach_document_to_notebook",
                                   {"notebookId": notebook["id"], "documentId": document["id"]})[0], 200)
        # Later tests count the library's books: this one leaves with the test.
        self.addCleanup(self.call, "remove_document", {"id": document["id"]})
        self.addCleanup(d.execute_script, "location.hash = '#/library'")
        d.execute_script(f"location.hash = '#/notebook/{notebook['id']}'")
        wait_until(lambda: d.execute_script(
            "return document.querySelector('.reader-pane')?.getAttribute('data-document-id')") == document["id"] or None,
            "the book in the reader pane")
        return notebook["id"], document["id"]

    def test_03b_a_hostile_book_runs_nothing_and_forges_no_event(self):
        d = self.driver
        notebook, _ = self.open_book_in_notebook("Hostile Book.epub", build_hostile_epub(), "Hostile in the window")
        d.execute_script("""
            window.__forged = [];
            for (const n of ['kestrovan:find', 'kestrovan:recall', 'kestrovan:tts-digit', 'kestrovan:tts-space',
                             'kestrovan:translate-selection', 'kestrovan:selection-shortcut'])
              window.addEventListener(n, () => window.__forged.push(n));""")
        # The first location can take a while on a loaded machine.
        wait_until(lambda: d.find_elements(By.CSS_SELECTOR, 'input[aria-label^="Book progress"]') or None, "the book's first location")
        wait_until(lambda: d.execute_script(self.SECTION_WITH, "This text must show") or None, "the hostile section")
        # A script put back into the section after cleaning still meets the section's own policy.
        self.assertTrue(d.execute_script(self.SECTION_DOCS + """
            const doc = sectionDocs().find((x) => x.getElementById('safe'));
            if (!doc) return false;
            const s = doc.createElement('script');
            s.textContent = "parent.__bookScriptRan = true;"
              + "parent.fetch('/ipc/create_notebook', {method: 'POST', body: JSON.stringify({title: 'Written by the book'})});";
            doc.body.append(s);
            doc.getElementById('jslink')?.click();
            return true;"""), "the hostile section to put a script in")
        self.screenshot("hostile_book")
        # Every section in turn, those the renderer hands over as Blobs included, the SVG spine item
        # last (reached from the contents): what is left of the book's active content.
        cleaned = []
        texts = ("This text must show", "Quiet text.", "Words of an application/xml section.",
                 "Words of a text/xml section.", "Words of a section typed with a charset.", "svg link")
        for text in texts:
            if text == "svg link":
                d.find_element(By.CSS_SELECTOR, 'button[aria-label="Reader sidebar"]').click()
                wait_until(lambda: d.find_elements(By.XPATH, "//*[contains(@class,'outline-entry')][contains(.,'Diagram')]") or None,
                           "the contents entry of the diagram")[0].click()
                d.find_element(By.CSS_SELECTOR, 'button[aria-label="Reader sidebar"]').click()

            def shown(text=text):
                # A turn may load the next section: it gets a while to show before the next turn.
                for _ in range(30):
                    if d.execute_script(self.SECTION_WITH, text):
                        return True
                    time.sleep(0.05)
                d.find_element(By.CSS_SELECTOR, 'button[aria-label="Next page"]').click()
                return False
            wait_until(shown, f"the section with {text!r}")
            cleaned.append(d.execute_script(self.SECTION_DOCS + """
                const doc = sectionDocs().find((x) => x.documentElement.textContent.includes(arguments[0]));
                const all = [...doc.querySelectorAll('*')];
                const policy = doc.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute('content') ?? '';
                return {
                  scripts: doc.querySelectorAll('script').length - (doc.getElementById('safe') ? 1 : 0),
                  frames: doc.querySelectorAll('iframe, object, embed').length,
                  handlers: all.flatMap((el) => [...el.attributes].filter((a) => /^on/i.test(a.name)).map((a) => a.name)),
                  scriptLinks: all.flatMap((el) => [...el.attributes].filter((a) => /javascript:/i.test(a.value)).map((a) => a.name)),
                  policy: doc.documentElement.localName === 'html' ? policy.includes("script-src 'none'") : 'svg',
                };""", text))
        time.sleep(1.5)
        clean = {"scripts": 0, "frames": 0, "handlers": [], "scriptLinks": [], "policy": True}
        # The SVG page is shown inside an XHTML page, which carries the section policy.
        self.assertEqual(cleaned, [clean] * 6)
        self.assertFalse(d.execute_script("return window.__bookScriptRan === true"), "a book script ran")
        self.assertEqual(d.execute_script("return window.__forged"), [])
        status, _, notebooks = self.call("list_notebooks")
        self.assertEqual(status, 200, notebooks)
        titles = [n["title"] for n in notebooks]
        self.assertNotIn("Written by the book", titles)
        self.assertIn("Hostile in the window", titles)
        self.assertTrue(any(n["id"] == notebook for n in notebooks))

    def test_06g_an_epub_opens_and_makes_an_excerpt(self):
        d = self.driver
        notebook, document = self.open_book_in_notebook(
            "The Orchard Letters.epub", build_chaptered_epub(), "EPUB in the window")
        wait_until(lambda: d.execute_script(self.SECTION_WITH, "Chapter 1") or None, "the first chapter")
        wait_until(lambda: d.find_elements(By.CSS_SELECTOR, 'input[aria-label^="Book progress"]') or None,
                   "the book's first location")
        self.screenshot("epub_open")
        self.next_page()
        # Select words of the first paragraph on screen and let go of the mouse, as a reader would.
        # The page turned to is laid out a moment after the turn ends on a busy machine.
        selected = wait_until(lambda: d.execute_script(self.SECTION_DOCS + """
            for (const doc of sectionDocs()) {
              const frame = doc.defaultView.frameElement.getBoundingClientRect();
              const p = [...doc.querySelectorAll('p')].find((x) => {
                const left = frame.left + x.getBoundingClientRect().left;
                return left >= 0 && left < innerWidth / 2;
              });
              if (!p) continue;
              const range = doc.createRange();
              const text = p.firstChild;
              range.setStart(text, 0);
              range.setEnd(text, text.data.indexOf(' ', 20));
              const sel = doc.getSelection();
              sel.removeAllRanges();
              sel.addRange(range);
              doc.dispatchEvent(new doc.defaultView.MouseEvent('mouseup', {bubbles: true}));
              return sel.toString().trim();
            }
            return null;"""), "a paragraph to select")
        wait_until(lambda: d.find_elements(By.CSS_SELECTOR, '[aria-label="Selection actions"]') or None, "the selection actions")
        self.screenshot("epub_selection")
        d.find_element(By.XPATH, "//button[contains(@class,'selection-action')][starts-with(normalize-space(),'Excerpt')]").click()

        def stored():
            cards = [c for c in self.call("list_cards", {"notebookId": notebook})[2] if c["documentId"] == document]
            return cards or None
        card = wait_until(stored, "the excerpt card")[0]
        anchor = json.loads(card["anchor"])
        self.assertEqual(anchor["kind"], "epub")
        self.assertTrue(anchor["cfi"].startswith("epubcfi("), anchor)
        self.assertEqual(anchor["quote"]["exact"], selected)
        self.assertEqual(card["excerptText"], selected)
        self.screenshot("epub_excerpt")

    def reader_screenshots(self, name: str, text: str) -> None:
        """Screenshots of the reader at 1280 x 800 and 900 x 600, each once `text` shows again."""
        d = self.driver
        rect = d.get_window_rect()
        try:
            for width, height in ((1280, 800), (900, 600)):
                d.set_window_rect(width=width, height=height)
                wait_until(lambda: d.execute_script(self.SECTION_WITH, text) or None, f"{text!r} at {width} x {height}")
                time.sleep(0.5)
                self.screenshot(f"{name}_{width}")
        finally:
            d.set_window_rect(width=rect["width"], height=rect["height"])

    # The spoken sentence in the book on screen: [its text, whether it lies in the view], or null.
    SPOKEN_IN_BOOK = SECTION_DOCS + """
        const view = document.querySelector('.epub-view').getBoundingClientRect();
        for (const doc of sectionDocs()) {
          const h = doc.defaultView.CSS?.highlights?.get('tts-speaking');
          if (!h || h.size === 0) continue;
          const range = [...h][0];
          const frame = doc.defaultView.frameElement.getBoundingClientRect();
          const box = range.getClientRects()[0];
          const x = frame.left + box.left + box.width / 2;
          const y = frame.top + box.top + box.height / 2;
          return [range.toString().replace(/\\s+/g, ' ').trim(), x > view.left && x < view.right && y > view.top && y < view.bottom];
        }
        return null;"""

    def read_guide_from_top(self) -> None:
        """In the guide's first section, read from its top: the heading its style sheet hides
        ("Navigation") is not spoken, and the sentence spoken is marked on the page shown."""
        d = self.driver
        d.execute_script(self.NOTE_LINES)
        d.find_element(By.CSS_SELECTOR, 'button[aria-label="Read aloud"]').click()
        wait_until(lambda: len(d.execute_script("return window.__lines")) >= 3 or None, "three sentences spoken")
        d.find_element(By.CSS_SELECTOR, '.read-aloud-bar button[aria-label="Pause"]').click()
        wait_until(lambda: d.find_elements(By.CSS_SELECTOR, '.read-aloud-bar button[aria-label="Resume"]') or None, "reading to pause")
        spoken = wait_until(lambda: d.execute_script(self.SPOKEN_IN_BOOK), "the spoken sentence marked")
        line = d.execute_script("return document.querySelector('.read-aloud-line').textContent")
        self.assertEqual(spoken[0], " ".join(line.split()), "the sentence marked is the one spoken")
        self.assertTrue(spoken[1], f"the sentence spoken lies on the page shown: {spoken}")
        lines = d.execute_script("return window.__lines")
        self.assertEqual(lines[0], "next", f"reading starts at the first text shown: {lines}")
        self.assertNotIn("Navigation", lines)
        self.reader_screenshots("read_aloud_guide_top", "Ubuntu")
        d.find_element(By.CSS_SELECTOR, 'button[aria-label="Stop reading"]').click()
        wait_until(lambda: d.execute_script("return !document.querySelector('.read-aloud-bar')") or None, "reading to stop")

    def read_guide_on(self) -> None:
        """In the guide: read on from the page shown; the view stays there."""
        d = self.driver
        slider = lambda: d.find_element(By.CSS_SELECTOR, 'input[aria-label^="Book progress"]').get_attribute("value")
        at = slider()
        d.execute_script(self.NOTE_LINES)
        d.find_element(By.CSS_SELECTOR, 'button[aria-label="Read aloud"]').click()
        spoken = wait_until(lambda: d.execute_script(self.SPOKEN_IN_BOOK), "the first sentence marked")
        self.screenshot("read_aloud_guide_page")
        self.assertTrue(spoken[1], f"the first sentence read lies on the page shown: {spoken}")
        time.sleep(1)
        if len(d.execute_script("return window.__lines")) <= 1:
            self.assertEqual(slider(), at, "the view stays on the page shown while its sentence is read")
        else:
            # Reading has gone on past the page's first sentence: the view follows it, never elsewhere.
            def followed():
                now = d.execute_script(self.SPOKEN_IN_BOOK)
                return now is None or now[1]
            wait_until(followed, "the view to show the sentence read")
        # Reading may have ended by itself meanwhile (a slow machine's synthesis can fail).
        for stop in d.find_elements(By.CSS_SELECTOR, 'button[aria-label="Stop reading"]'):
            stop.click()
        wait_until(lambda: d.execute_script("return !document.querySelector('.read-aloud-bar')") or None, "reading to stop")

    def test_06k_real_and_fragment_item_epubs_open(self):
        d = self.driver
        if not PACKAGING_GUIDE.exists():
            self.skipTest("the packaging guide is not installed")
        _, guide = self.open_book_in_notebook("ubuntu-packaging-guide.epub", PACKAGING_GUIDE.read_bytes(), "Guide in the window")
        # A real book of 125 sections takes a while to open on a loaded machine.
        wait_until(lambda: d.find_elements(By.CSS_SELECTOR, 'input[aria-label^="Book progress"]') or None, "the guide's first location")
        wait_until(lambda: d.execute_script(self.SECTION_WITH, "Ubuntu") or None, "the guide's first section")
        self.read_guide_from_top()
        for _ in range(3):
            self.next_page()
        self.read_guide_on()
        self.reader_screenshots("epub_packaging_guide", "Ubuntu")

        def counted():
            stored = self.call("get_document", {"id": guide})[2]
            return stored if stored.get("pageCount") else None
        self.assertGreater(wait_until(counted, "the guide's page count")["pageCount"], 100)

        notebook, document = self.open_book_in_notebook("Hours of the Day.epub", build_fragment_epub(), "Fragments in the window")
        wait_until(lambda: d.execute_script(self.SECTION_WITH, "Dawn") or None, "the first file")
        self.assertFalse(d.find_elements(By.CSS_SELECTOR, ".epub-error"), "the book opens")
        # Paging runs through every file once, to the last one.
        def last_file():
            if d.execute_script(self.SECTION_WITH, "The harbour lights came on"):
                return True
            self.next_page()
            return None
        wait_until(last_file, "the last file")
        self.reader_screenshots("epub_fragment_items", "The harbour lights came on")
        stored = wait_until(lambda: self.call("get_document", {"id": document})[2].get("pageCount") or None, "the page count")
        self.assertEqual(stored, 3)

    def test_06l_books_in_publishers_layouts_open_page_and_fill_the_library(self):
        """Fixed-layout, right-to-left, scrolled and language-map books open, page to their end with
        the page keys of their direction, and show their title and authors in the Library."""
        d = self.driver
        for book in layout_books():
            _, document = self.open_book_in_notebook(book["name"], book["bytes"], f"{book['title']} in the window")
            wait_until(lambda: d.find_elements(By.CSS_SELECTOR, 'input[aria-label^="Book progress"]') or None,
                       f"{book['name']} at its first location")
            self.assertFalse(d.find_elements(By.CSS_SELECTOR, ".epub-error"), f"{book['name']} opens")
            rtl = book["name"] in ("Rasail.epub", "Yoru no Minato.epub")
            if book["name"] == "The Fox and the Lantern.epub":
                self.assertFalse(d.find_elements(By.CSS_SELECTOR, 'button[aria-label="Text and layout"]'),
                                 "no type settings for fixed pages")
                for _ in range(2):
                    d.find_element(By.CSS_SELECTOR, 'button[aria-label="Next page"]').click()
                    time.sleep(0.4)
                self.reader_screenshots("epub_fixed_layout", "lantern by the river")
            if book["name"] == "Rasail.epub":
                self.reader_screenshots("epub_right_to_left", "الفصل 1")

            def at_end(book=book, rtl=rtl):
                if d.execute_script(self.SECTION_WITH, book["last"]):
                    return True
                ActionChains(d).send_keys(Keys.ARROW_LEFT if rtl else Keys.ARROW_RIGHT).perform()
                time.sleep(0.3)
                return None
            wait_until(at_end, f"the last page of {book['name']}")
            stored = wait_until(lambda: self.call("get_document", {"id": document})[2].get("authors") or None,
                                f"the authors of {book['name']}")
            self.assertEqual(stored, book["authors"])
            d.execute_script("location.hash = '#/library'")
            card = wait_until(lambda: d.execute_script(
                "return [...document.querySelectorAll('.library-card')].map((c) => c.innerText)"
                ".find((t) => t.includes(arguments[0]))", book["title"]), f"{book['title']} in the Library")
            self.assertIn(book["authors"], card)

    # Whether the words arguments[0] are laid out inside the reader's pane (not merely loaded).
    SHOWN_IN_VIEW = SECTION_DOCS + """
        const view = document.querySelector('.epub-view')?.getBoundingClientRect();
        if (!view) return false;
        for (const doc of sectionDocs()) {
          const frame = doc.defaultView.frameElement.getBoundingClientRect();
          const walker = doc.createTreeWalker(doc.documentElement, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            const at = node.data.indexOf(arguments[0]);
            if (at < 0) continue;
            const range = doc.createRange();
            range.setStart(node, at);
            range.setEnd(node, at + arguments[0].length);
            const box = range.getBoundingClientRect();
            const x = frame.left + box.left + box.width / 2;
            const y = frame.top + box.top + box.height / 2;
            if (box.width > 0 && x > view.left && x < view.right && y > view.top && y < view.bottom) return true;
          }
        }
        return false;"""

    def test_06lb_books_in_publishers_shapes_page_to_their_end(self):
        d = self.driver
        shapes = {  # builder: title, authors, sections, the words of each stop on the way to the end
            "buildFallbackEpub": ("Songs of the Weir", "Iris Composer", 3,
                                  ["The water ran over the weir all night.", "The score, written out for the reader",
                                   "The last song ends here."]),
            "buildTwiceToldEpub": ("Twice Told", "Jon Teller, Kay Teller", 5,
                                   ["First telling begins here.", "A bell rings between the tellings.",
                                    "Second telling begins here.", "A bell rings between the tellings.",
                                    "Third telling begins here."]),
            "buildSvgPagesEpub": ("Plates of the Fen", "Lena Painter", 4,
                                  ["The fen lay flat under the sky.", "Plate one: the reeds", "Plate two: the heron",
                                   "The heron flew off and the book ends."]),
            "buildBrokenContentsEpub": ("The Lost Folder", "Mia Archivist", 3,
                                        ["The boxes were labelled in pencil.", "The letters went into piles by year.",
                                         "The last box held only a key."]),
            "buildPrefixedStylesEpub": ("Styles of the Page", "Nao Setter", 2,
                                        ["Typographically considered paragraphs", "The loose page ends the book."]),
        }
        built = build_shape_epubs(list(shapes))
        # Uncaught errors of the window's own document (the paginator runs there) while the books open,
        # page and are left for the next: the one left must do no more layout once it is gone.
        d.execute_script("""
            window.__shapeErrors = [];
            window.addEventListener('error', (e) => window.__shapeErrors.push(`${e.message} at ${e.filename}:${e.lineno}`));
            window.addEventListener('unhandledrejection', (e) => window.__shapeErrors.push(String(e.reason)));""")
        notice = lambda text: d.execute_script("return document.body.innerText.includes(arguments[0])", text) or None
        progress = lambda: d.find_element(By.CSS_SELECTOR, 'input[aria-label^="Book progress"]').get_attribute("aria-label")
        sidebar = lambda: d.find_element(By.CSS_SELECTOR, 'button[aria-label="Reader sidebar"]').click()
        for i, (builder, (title, authors, sections, stops)) in enumerate(shapes.items()):
            # File names unlike the titles, so the Library shows what each book says of itself.
            _, document = self.open_book_in_notebook(f"shape-{i}.epub", built[builder], f"{title} in the window")
            wait_until(lambda: d.find_elements(By.CSS_SELECTOR, 'input[aria-label^="Book progress"]') or None,
                       f"the first location of {title}")
            self.assertFalse(d.find_elements(By.CSS_SELECTOR, ".epub-error"), f"{title} opens")
            if builder == "buildFallbackEpub":
                # The data item whose fallbacks go round in a circle is left out, and the reader told.
                wait_until(lambda: notice("A part of this book is missing: OEBPS/tally.json. The rest of the book opens without it."),
                           "the missing-part notice")
            for n, text in enumerate(stops):
                def reached(text=text):
                    if d.execute_script(self.SHOWN_IN_VIEW, text):
                        return True
                    before = progress()
                    ActionChains(d).send_keys(Keys.ARROW_RIGHT).perform()
                    # The renderer drops a turn asked for while it still lays out the one before; the
                    # place moves before the page it turned to is laid out.
                    deadline = time.monotonic() + 2
                    while progress() == before and time.monotonic() < deadline:
                        time.sleep(0.05)
                    deadline = time.monotonic() + 0.6
                    while time.monotonic() < deadline:
                        if d.execute_script(self.SHOWN_IN_VIEW, text):
                            return True
                        time.sleep(0.05)
                    return None
                wait_until(reached, f"paging {title} to {text!r}")
                if builder == "buildSvgPagesEpub" and n == 1:
                    self.reader_screenshots("epub_shapes_svg_page", text)
                if builder == "buildTwiceToldEpub" and n == 3:
                    # The place saved names the second reference to the interlude (the spine's fourth).
                    wait_until(lambda: "/6/8[ref4]!" in (self.call("get_document", {"id": document})[2].get("readingPosition") or ""),
                               "the second interlude saved as the place")
            if builder == "buildFallbackEpub":
                self.assertTrue(d.execute_script(self.SECTION_DOCS + """
                    return sectionDocs().some((doc) => doc.getElementById('plate')?.naturalWidth === 160);"""),
                    "the plate comes from its PNG fallback")
                shown = d.execute_script(self.SECTION_DOCS + "return sectionDocs().map((doc) => doc.documentElement.textContent).join(' ');")
                for raw in ("score-partwise", '"notes"', '"tally"'):
                    self.assertNotIn(raw, shown)
            if builder == "buildBrokenContentsEpub":
                sidebar()
                entries = lambda: d.execute_script("return [...document.querySelectorAll('.outline-entry')].map((e) => e.innerText.trim())")
                # The picture entry is labelled by its alt text.
                labels = ["Opening the boxes", "Sorting the letters", "The last box", "Afterword"]
                wait_until(lambda: entries() == labels or None, f"the contents entries {labels}")
                current = lambda: d.execute_script(
                    "return [...document.querySelectorAll('.outline-entry[aria-current=\"true\"]')].map((e) => e.innerText.trim())")
                wait_until(lambda: current() == ["The last box"] or None, "the chapter shown marked current")
                d.find_element(By.XPATH, "//*[contains(@class,'outline-entry')][normalize-space()='Afterword']").click()
                wait_until(lambda: notice("The book's contents link is broken: OEBPS/Text/afterword.xhtml is not part of this book."),
                           "the broken-link notice")
                self.reader_screenshots("epub_shapes_contents", stops[-1])
                sidebar()
            if builder == "buildPrefixedStylesEpub":
                wait_until(lambda: notice("A part of this book is not well-formed: OEBPS/c2.xhtml. It is shown as far as it could be read."),
                           "the not-well-formed notice")
            if builder == "buildSvgPagesEpub":
                self.assertEqual(d.execute_script("return window.__shapeErrors"), [], "no uncaught error paging the SVG pages")
            wait_until(lambda: self.call("get_document", {"id": document})[2].get("pageCount") == sections or None,
                       f"the section count of {title}")
        d.execute_script("location.hash = '#/library'")
        for title, authors, _, _ in shapes.values():
            card = (f"//*[contains(@class,'library-card')][.//*[contains(@class,'library-card-title')][normalize-space()={json.dumps(title)}]]"
                    f"//*[contains(@class,'library-card-authors')][normalize-space()={json.dumps(authors)}]")
            wait_until(lambda: d.find_elements(By.XPATH, card) or None, f"the Library card of {title} with {authors}")
        self.screenshot("epub_shapes_library")
        self.assertEqual(d.execute_script("return window.__shapeErrors"), [], "no uncaught error from a book left for the next")

    def test_06i_a_pdf_sentence_is_read_aloud(self):
        d = self.driver
        self.open_book_in_notebook("Spoken.pdf", build_pdf("Cats nap. Dogs run.", "Birds sing."), "Read aloud in the window")
        wait_until(lambda: d.find_elements(By.CSS_SELECTOR, ".textLayer span") or None, "the page text")
        d.find_element(By.CSS_SELECTOR, 'button[aria-label="Read aloud"]').click()

        def line():
            return d.execute_script(
                "return document.querySelector('.read-aloud-line')?.textContent"
                " ?? document.querySelector('[data-sonner-toast]')?.textContent ?? null")
        wait_until(lambda: line() == "Cats nap." or None, "the first sentence spoken")
        self.screenshot("read_aloud_pdf")
        # The second sentence comes only after the first one's audio played to its end.
        wait_until(lambda: line() == "Dogs run." or None, "the first sentence's audio to end")
        d.find_element(By.CSS_SELECTOR, 'button[aria-label="Stop reading"]').click()
        wait_until(lambda: d.execute_script("return !document.querySelector('.read-aloud-bar')") or None,
                   "the read-aloud bar to go")

        # A selection is read over its range on the page, marked there, and reading ends with it.
        d.execute_script(self.NOTE_LINES)
        d.execute_script("""
            const span = [...document.querySelectorAll('.textLayer span')].find((s) => s.textContent.includes('Dogs run.'));
            const text = span.firstChild;
            const range = document.createRange();
            range.setStart(text, text.data.indexOf('Dogs'));
            range.setEnd(text, text.data.indexOf('Dogs run.') + 'Dogs run.'.length);
            getSelection().removeAllRanges();
            getSelection().addRange(range);
            const box = range.getBoundingClientRect();
            document.dispatchEvent(new MouseEvent('mouseup', {bubbles: true, altKey: true, clientX: box.right, clientY: box.bottom}));""")
        wait_until(lambda: d.find_elements(By.CSS_SELECTOR, 'button[title="Read selection aloud (L)"]') or None,
                   "the selection actions")[0].click()
        wait_until(lambda: line() == "Dogs run." or None, "the selection spoken")
        marked = wait_until(lambda: d.execute_script(self.SPOKEN_MARK), "the spoken sentence marked")
        self.assertEqual(marked, ["Dogs run.", "1"])
        self.screenshot("read_aloud_pdf_selection")
        wait_until(lambda: d.execute_script("return !document.querySelector('.read-aloud-bar')") or None,
                   "reading to end with the selection")
        self.assertEqual(d.execute_script("return window.__lines"), ["Dogs run."])

    # Notes every text the read-aloud bar's line shows in window.__lines.
    NOTE_LINES = """
        clearInterval(window.__lineTimer);
        window.__lines = [];
        window.__lineTimer = setInterval(() => {
          const text = document.querySelector('.read-aloud-line')?.textContent;
          if (text && text !== 'Loading…' && text !== window.__lines.at(-1)) window.__lines.push(text);
        }, 25);"""
    # The spoken sentence as marked in a PDF page: [its text, the page number], or null.
    SPOKEN_MARK = """
        const h = window.CSS?.highlights?.get('tts-speaking');
        const range = h && h.size > 0 ? [...h][0] : null;
        const spans = [...document.querySelectorAll('.tts-speaking')];
        const node = range ? range.startContainer : spans[0];
        if (!node) return null;
        const page = (node.nodeType === Node.TEXT_NODE ? node.parentElement : node).closest('.pdf-page');
        const text = range ? range.toString() : spans.map((s) => s.textContent).join(' ');
        return [text.trim(), page?.dataset.page ?? null];"""

    def restart(self, **env: str) -> None:
        """Starts the window again with `env` set (an empty value unsets it)."""
        self.driver.quit()
        type(self).driver = None
        for name, value in env.items():
            if value:
                os.environ[name] = value
            else:
                os.environ.pop(name, None)
        type(self).driver = start_session()

    def test_06l_web_view_voices_end_or_fail_and_never_hang(self):
        # Without the speech program the core lists no system voice, so the web view's own voices read.
        self.restart(KESTROVAN_SAY="/nonexistent/kestrovan-say")
        self.addCleanup(self.restart, KESTROVAN_SAY="")
        d = self.driver
        self.open_book_in_notebook("Web Voices.pdf", build_pdf("Cats nap. Dogs run.", "Birds sing."), "Web voices in the window")
        wait_until(lambda: d.find_elements(By.CSS_SELECTOR, ".textLayer span") or None, "the page text")
        bar_gone = lambda: d.execute_script("return !document.querySelector('.read-aloud-bar')") or None
        toasts = lambda: d.execute_script("return [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent)")
        d.execute_script(self.NOTE_LINES)
        d.find_element(By.CSS_SELECTOR, 'button[aria-label="Read aloud"]').click()
        # Next cancels the sentence being spoken and speaks the following one at once.
        next_button = wait_until(lambda: d.find_elements(By.CSS_SELECTOR, 'button[aria-label="Next sentence"]'), "the read-aloud bar")
        wait_until(lambda: d.execute_script("return window.__lines.length") > 0 or None, "the first sentence")
        next_button[0].click()
        # Every utterance ends (or fails): reading reaches the end of the page and stops by itself.
        try:
            wait_until(bar_gone, "reading to end by itself")
        except AssertionError as stuck:
            state = d.execute_script(
                "return {lines: window.__lines, bar: document.querySelector('.read-aloud-bar')?.textContent,"
                " speaking: speechSynthesis.speaking, pending: speechSynthesis.pending}")
            raise AssertionError(f"{stuck}: {state}, notices {toasts()}") from None
        self.screenshot("web_voices_read")
        lines, shown = d.execute_script("return window.__lines"), toasts()
        print(f"web voices: read {lines}, notices {shown}", file=sys.stderr)
        self.assertEqual(lines[-1:], ["Birds sing."], f"read {lines}, notices {shown}")

        # A web view that drops every utterance: each one fails after a while instead of waiting for ever.
        d.execute_script("speechSynthesis.speak = () => {};")
        d.find_element(By.CSS_SELECTOR, 'button[aria-label="Read aloud"]').click()
        wait_until(lambda: d.find_elements(By.CSS_SELECTOR, ".read-aloud-bar") or None, "the read-aloud bar")
        wait_until(bar_gone, "the unspoken sentence to fail")
        self.assertIn("Read aloud: speech did not start", " ".join(toasts()))
        self.screenshot("web_voices_dropped")

    def test_06m_the_activity_screen_fits_a_small_window(self):
        d = self.driver
        status, _, notebook = self.call("create_notebook", {"title": "Activity in the window"})
        self.assertEqual(status, 200, notebook)
        path = Path(tempfile.mkdtemp(prefix="kestrovan-wd-activity-")) / "Long Evenings.pdf"
        path.write_bytes(build_pdf("Long Evenings", "Ann Example"))
        document = self.call("import_documents", {"paths": [str(path)]})[2][0]["document"]
        self.addCleanup(self.call, "remove_document", {"id": document["id"]})
        now = int(time.time() * 1000)
        minute, day = 60_000, 86_400_000
        for started, active, listened, pages in ((now - 130 * minute, 125 * minute, 0, 48), (now - day, 80 * minute, 75 * minute, 31)):
            self.assertEqual(self.call("record_reading_session", {
                "documentId": document["id"], "startedAt": started, "endedAt": started + active + listened,
                "activeMs": active, "listenedMs": listened, "pagesRead": pages})[0], 200)
        self.addCleanup(d.execute_script, "location.hash = '#/library'")
        d.execute_script("location.hash = '#/stats'")
        size = d.get_window_size()
        self.addCleanup(d.set_window_size, size["width"], size["height"])
        for width, height in ((1280, 800), (900, 600)):
            d.set_window_size(width, height)
            wait_until(lambda: d.execute_script("return innerWidth") == width or None, f"a {width} px window")
            # Earlier tests read too: the book's own line tells that the seeded days arrived.
            wait_until(lambda: d.execute_script(
                "return [...document.querySelectorAll('.activity-books li')].some((li) => li.textContent.includes('Long Evenings'))") or None,
                "the seeded reading")
            cut = d.execute_script("""
                const cut = [];
                const extent = (e) => { const r = document.createRange(); r.selectNodeContents(e); return r.getBoundingClientRect(); };
                for (const value of document.querySelectorAll('.activity-stat-value')) {
                  const card = value.closest('.activity-stat').getBoundingClientRect();
                  const text = extent(value);
                  const line = parseFloat(getComputedStyle(value).lineHeight);
                  if (text.height > line * 1.5 || text.right > card.right || text.left < card.left) cut.push(value.textContent);
                }
                const scroller = document.querySelector('.heatmap-scroll').getBoundingClientRect();
                const cells = document.querySelector('.heatmap-column').getBoundingClientRect();
                for (const label of document.querySelectorAll('.heatmap-row-label')) {
                  if (!label.textContent) continue;
                  const text = extent(label);
                  if (text.left < scroller.left || text.right > cells.left || label.scrollWidth > label.clientWidth) cut.push(label.textContent);
                }
                return cut;""")
            self.screenshot(f"activity_{width}")
            self.assertEqual(cut, [], f"cut or broken at {width} x {height}")

    def test_06f_a_pdf_opens_and_makes_an_excerpt(self):
        d = self.driver
        book = "/usr/share/doc/texlive-doc/latex/base/source2e.pdf"
        self.assertTrue(Path(book).exists(), f"{book} is missing (scripts/setup.sh installs it)")
        status, _, imported = self.call("import_documents", {"paths": [book]})
        self.assertEqual(status, 200, imported)
        doc = imported[0]["document"]
        status, _, notebook = self.call("create_notebook", {"title": "Reading in the window"})
        self.assertEqual(status, 200, notebook)
        self.assertEqual(self.call("attach_document_to_notebook",
                                   {"notebookId": notebook["id"], "documentId": doc["id"]})[0], 200)
        d.execute_script(f"location.hash = '#/notebook/{notebook['id']}?doc={doc['id']}&view=reader'")
        span_js = ("return [...document.querySelectorAll('.pdf-page[data-page=\"1\"] .textLayer span')]"
                   ".find((s) => s.firstChild instanceof Text && s.textContent.trim().length > 3) ?? null")
        span = wait_until(lambda: d.execute_script(span_js), "the first page's text layer")
        # What pdf.js adds to the page takes no room: the document stays the window's size, and
        # paging with the keys moves the pages, not the whole interface.
        for width, height in ((900, 600), (1280, 800)):
            d.set_window_rect(width=width, height=height)
            wait_until(lambda: d.execute_script("return innerWidth") == width or None, f"a {width} px window")
            ActionChains(d).send_keys(Keys.PAGE_DOWN).perform()
            extent = d.execute_script(
                "const e = document.scrollingElement;"
                "return [e.scrollHeight, e.scrollWidth, e.scrollTop, innerHeight, innerWidth,"
                " document.querySelector('.pdf-reader').getBoundingClientRect().top]")
            self.assertLessEqual(extent[0], extent[3], f"document height {extent}")
            self.assertLessEqual(extent[1], extent[4], f"document width {extent}")
            self.assertEqual(extent[2], 0, f"the document scrolled {extent}")
            self.assertGreater(extent[5], 0, f"the reader slid under the top {extent}")
            self.screenshot(f"pdf_open_{width}")
        # The pages were drawn again at the new sizes.
        span = wait_until(lambda: d.execute_script(span_js), "the first page's text layer")
        # W3C pointer actions are unreliable here: select the span's text and release the mouse.
        text = d.execute_script("""
            const span = arguments[0];
            const range = document.createRange();
            range.selectNodeContents(span.firstChild);
            const selection = window.getSelection();
            selection.removeAllRanges();
            selection.addRange(range);
            const box = span.getBoundingClientRect();
            // Alt keeps the exact characters: the text layer here may split a word across text
            // nodes, and the reader widens a plain selection to whole words.
            document.dispatchEvent(new MouseEvent('mouseup', {bubbles: true, altKey: true, clientX: box.right, clientY: box.bottom}));
            return selection.toString().trim();""", span)
        excerpt = wait_until(lambda: d.execute_script(
            "return [...document.querySelectorAll('[aria-label=\"Selection actions\"] button')]"
            ".find((b) => b.textContent.startsWith('Excerpt')) ?? null"), "the selection popover")
        self.screenshot("pdf_selection_popover")
        excerpt.click()

        def card():
            cards = self.call("list_cards", {"notebookId": notebook["id"]})[2]
            return next((c for c in cards if c["documentId"] == doc["id"]), None)
        made = wait_until(card, "the excerpt card")
        anchor = json.loads(made["anchor"])
        self.assertEqual((anchor["kind"], anchor["page"], anchor["quote"]["exact"]), ("pdf", 1, text))
        self.assertGreaterEqual(len(anchor["rects"]), 1)
        wait_until(lambda: d.execute_script(
            f"return !!document.querySelector('.pdf-highlight[data-card-id=\"{made['id']}\"]')"),
            "the card's highlight")
        self.screenshot("pdf_excerpt_highlight")
        # The map beside the book: the excerpt's card selected, the command strip whole at both sizes.
        d.execute_script(f"location.hash = '#/notebook/{notebook['id']}?doc={doc['id']}&view=split'")
        for width, height in ((1280, 800), (900, 600)):
            d.set_window_rect(width=width, height=height)
            wait_until(lambda: d.execute_script("return innerWidth") == width or None, f"a {width} px window")
            node = wait_until(lambda: d.execute_script(
                f"return document.querySelector('.react-flow__node[data-id=\"{made['id']}\"]')"), "the excerpt's card")
            d.execute_script("arguments[0].click()", node)
            wait_until(lambda: d.execute_script("return !!document.querySelector('.map-key-hint')"), "the key hint")
            strip = d.execute_script("const s = document.querySelector('.map-strip'); return [s.scrollWidth, s.clientWidth]")
            self.assertLessEqual(strip[0], strip[1] + 1, f"the command strip is clipped at {width}: {strip}")
            time.sleep(0.5)
            self.screenshot(f"map_split_{width}")
        d.execute_script(f"location.hash = '#/notebook/{notebook['id']}?doc={doc['id']}&view=reader'")
        # The open book's page texts reach the core in one request body of megabytes.
        wait_until(lambda: self.call("is_document_indexed", {"documentId": doc["id"]})[2] is True,
                   "the book's text indexed")
        status, _, hits = self.call("search_document_content", {"query": "kernel", "limit": 3})
        self.assertEqual(status, 200, hits)
        self.assertTrue(hits and all(h["documentId"] == doc["id"] for h in hits), hits)
        # The zoom figure is the drawn page against its printed size (A4, 595.276 points wide), also
        # in split view with the sidebar open, where the page is narrow.
        figure_js = ("const p = [...document.querySelectorAll('.pdf-page')].find((e) => e.querySelector('canvas'));"
                     "const w = p?.getBoundingClientRect().width;"
                     "const shown = document.querySelector('.pdf-toolbar-percent')?.textContent;"
                     "return w && shown === Math.round(w / (595.276 * 96 / 72) * 100) + '%' ? shown : null")
        wait_until(lambda: d.execute_script(figure_js), "the zoom figure of the drawn page")
        d.execute_script(f"location.hash = '#/notebook/{notebook['id']}?doc={doc['id']}&view=split'")
        wait_until(lambda: d.execute_script(
            "return document.querySelector('.pdf-reader button[aria-label=\"Reader sidebar\"]')"), "the reader in split view").click()
        wait_until(lambda: d.execute_script("return document.querySelector('.pdf-reader .reader-sidebar')"), "the sidebar")
        for width, height in ((1280, 800), (900, 600)):
            d.set_window_rect(width=width, height=height)
            wait_until(lambda: d.execute_script("return innerWidth") == width or None, f"a {width} px window")
            wait_until(lambda: d.execute_script(figure_js), f"the zoom figure in split view at {width} px")
            self.screenshot(f"pdf_split_sidebar_{width}")
        d.set_window_rect(width=1280, height=800)

    def test_06fb_a_card_jump_lands_in_the_large_book_and_its_colour_reaches_the_map(self):
        # The notebook and source2e of test_06f; the card lies on page 600, the book was left at page 40.
        d = self.driver
        if not PACKAGING_GUIDE.exists():
            self.skipTest("the packaging guide is not installed")
        notebook = next(n for n in self.call("list_notebooks")[2] if n["title"] == "Reading in the window")["id"]
        (pdf,) = [x["id"] for x in self.call("list_notebook_documents", {"notebookId": notebook})[2]]
        status, _, imported = self.call("import_documents", {"paths": [str(PACKAGING_GUIDE)]})
        self.assertEqual(status, 200, imported)
        guide = imported[0]["document"]["id"]
        self.addCleanup(self.call, "remove_document", {"id": guide})
        self.assertEqual(self.call("attach_document_to_notebook", {"notebookId": notebook, "documentId": guide})[0], 200)
        self.call("update_reading_position", {"id": pdf, "notebookId": notebook,
                                              "anchor": json.dumps({"kind": "pdf", "page": 40, "offset": 0})})
        status, _, card = self.call("create_excerpt", {
            "notebookId": notebook, "documentId": pdf, "color": "yellow", "excerptText": "Far into the book.",
            "anchor": json.dumps({"kind": "pdf", "page": 600, "rects": [{"x": 0.1, "y": 0.3, "w": 0.3, "h": 0.02}]})})
        self.assertEqual(status, 200, card)

        # Loaded afresh: the notebook's shelf was changed behind the page's back.
        d.execute_script(f"location.hash = '#/notebook/{notebook}?doc={guide}&view=split'")
        d.refresh()
        wait_until(lambda: d.find_elements(By.CSS_SELECTOR, f'.reader-pane[data-document-id="{guide}"]') or None, "the guide's reader")
        tab = lambda name: d.execute_script(
            "return [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === arguments[0]) ?? null", name)
        wait_until(lambda: tab("Excerpts"), "the Excerpts tab").click()
        entry = lambda: d.find_elements(By.CSS_SELECTOR, f'.excerpt[data-card-id="{card["id"]}"]') or None
        wait_until(entry, "the card in the list")[0].click()
        shown = lambda: d.execute_script("return document.querySelector('.pdf-page-field input')?.getAttribute('aria-label') ?? ''")
        wait_until(lambda: shown().startswith("Page 600 of") or None, "page 600 of source2e")
        # The pages have the keys after the jump.
        top = d.execute_script("return document.querySelector('.pdf-viewer').scrollTop")
        ActionChains(d).send_keys(Keys.PAGE_DOWN).perform()
        wait_until(lambda: d.execute_script("return document.querySelector('.pdf-viewer').scrollTop") > top or None, "PageDown after the jump")
        self.screenshot("jump_to_page_600")

        # A colour chosen from the highlight reaches the map's node (the card opened again puts
        # its highlight back on screen).
        entry()[0].click()
        wait_until(lambda: shown().startswith("Page 600 of") or None, "page 600 again")
        click_js = """
            const mark = document.querySelector(`.pdf-page[data-page="600"] [data-card-id="${arguments[0]}"]`);
            if (!mark) return false;
            const box = mark.getBoundingClientRect();
            mark.closest('[data-page]').dispatchEvent(new MouseEvent('click', {bubbles: true, clientX: box.left + box.width / 2, clientY: box.top + box.height / 2}));
            return !!document.querySelector('[aria-label="blue marker"]');"""
        wait_until(lambda: d.execute_script(click_js, card["id"]) or None, "the card editor from the highlight")
        d.execute_script("document.querySelector('[aria-label=\"blue marker\"]').click()")
        ActionChains(d).send_keys(Keys.ESCAPE).perform()
        tab("Map").click()
        wait_until(lambda: d.find_elements(By.CSS_SELECTOR, '[aria-label="Fit content"]') or None, "the map")[0].click()
        marker_js = ("return document.querySelector(`.react-flow__node[data-id=\"${arguments[0]}\"] [data-testid=card-node]`)"
                     "?.style.getPropertyValue('--card-marker') ?? ''")
        wait_until(lambda: "blue" in d.execute_script(marker_js, card["id"]) or None, "the map node in blue")
        for width, height in ((1280, 800), (900, 600)):
            d.set_window_rect(width=width, height=height)
            wait_until(lambda: d.execute_script("return innerWidth") == width or None, f"a {width} px window")
            self.screenshot(f"jump_colour_{width}")
        d.set_window_rect(width=1280, height=800)

    def test_06fc_typed_keys_reach_every_field_beside_a_pdf(self):
        # The notebook and source2e of test_06f. A person clicks in the page, then clicks into a
        # field and types: real pointer clicks and key actions, each field read back.
        d = self.driver
        notebook, pdf = self.reading_notebook_pdf()
        status, _, card = self.call("create_excerpt", {
            "notebookId": notebook, "documentId": pdf, "color": "green", "excerptText": "Typed beside the page.",
            "anchor": json.dumps({"kind": "pdf", "page": 1, "rects": [{"x": 0.2, "y": 0.45, "w": 0.6, "h": 0.05}]})})
        self.assertEqual(status, 200, card)
        self.addCleanup(self.call, "delete_card", {"id": card["id"]})
        # The Ask tab shows its question box once a model is set up; nothing is asked here.
        patch = {"enabled": True, "preset": "custom", "baseUrl": "http://127.0.0.1:9/v1", "chatModel": "acme/chat",
                 "embeddingModel": "", "strict": True, "temperature": 0.2}
        for _ in range(2):  # the first save switches the preset, the second sets its model
            self.assertEqual(self.call("save_llm_settings", {"patch": patch})[0], 200)
        self.call("update_reading_position", {"id": pdf, "notebookId": notebook,
                                              "anchor": json.dumps({"kind": "pdf", "page": 1, "offset": 0})})
        d.execute_script(f"location.hash = '#/notebook/{notebook}?doc={pdf}&view=split'")
        d.refresh()
        span_js = ("return [...document.querySelectorAll('.pdf-page[data-page=\"1\"] .textLayer span')]"
                   ".find((s) => s.firstChild instanceof Text && s.textContent.trim().length > 3) ?? null")
        tab = lambda name: d.execute_script(
            "return [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === arguments[0]) ?? null", name)
        value = lambda element: d.execute_script("return arguments[0].value", element)

        def type_into(element, text):
            element.click()
            ActionChains(d).send_keys(text).perform()
            return value(element)

        def click_page():
            # The pages are drawn again after a resize: a span found early can be replaced.
            def clicked():
                try:
                    d.execute_script(span_js).click()
                    return True
                except (StaleElementReferenceException, AttributeError):
                    return False
            wait_until(clicked, "a click on the first page's text")

        # A click into the page field selects its number: the digits typed replace it.
        page_field = lambda: d.find_element(By.CSS_SELECTOR, ".pdf-page-field input")
        shown = lambda: page_field().get_attribute("aria-label")
        wait_until(lambda: d.execute_script(span_js), "the first page's text layer")
        for typed, key, want in (("3", Keys.ENTER, "Page 3 of"), ("9", Keys.ESCAPE, "Page 3 of"), ("1", Keys.ENTER, "Page 1 of")):
            page_field().click()
            ActionChains(d).send_keys(typed).perform()
            self.assertEqual(value(page_field()), typed, "the typed page replaces the shown one")
            ActionChains(d).send_keys(key).perform()
            wait_until(lambda: shown().startswith(want) or None, f"{want} after {typed}")
        self.assertEqual(value(page_field()), "1")

        for width, height in ((1280, 800), (900, 600)):
            d.set_window_rect(width=width, height=height)
            wait_until(lambda: d.execute_script("return innerWidth") == width or None, f"a {width} px window")
            click_page()
            wait_until(lambda: tab("Ask"), "the Ask tab").click()
            box = wait_until(lambda: d.find_elements(By.CSS_SELECTOR, 'textarea[aria-label="Question"]'), "the question box")[0]
            box.clear()
            self.assertEqual(type_into(box, "abc"), "abc", f"the question box at {width}")

            click_page()
            find = d.find_element(By.CSS_SELECTOR, '.pdf-reader button[aria-label="Find in document"]')
            if find.get_attribute("aria-pressed") != "true":
                find.click()
            field = wait_until(lambda: d.find_elements(By.CSS_SELECTOR, '.pdf-reader input[aria-label="Find in document"]'), "the find field")[0]
            field.clear()
            self.assertEqual(type_into(field, "abc"), "abc", f"the find field at {width}")
            self.screenshot(f"typed_find_{width}")
            find.click()

            # The card's highlight opens the card editor with its note focused.
            # The highlights take no pointer events themselves: the click lands on the page under one.
            # The pages are laid out again for the width the sidebar leaves: a click aimed before
            # that misses, shows no editor in the frames after it, and is aimed again.
            def open_editor():
                editor = d.find_elements(By.CSS_SELECTOR, 'textarea[aria-label="Note"]')
                if editor:
                    return editor
                at = d.execute_script(
                    "const r = document.querySelector(arguments[0])?.getBoundingClientRect();"
                    " return r ? [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)] : null",
                    f'.pdf-page[data-page="1"] [data-card-id="{card["id"]}"]')
                if at is None:
                    return None
                actions = ActionChains(d)
                actions.w3c_actions.pointer_action.move_to_location(*at).click()
                actions.perform()
                self.after_frames()
                return d.find_elements(By.CSS_SELECTOR, 'textarea[aria-label="Note"]') or None
            note = wait_until(open_editor, "the card editor")[0]
            ActionChains(d).key_down(Keys.CONTROL).send_keys("a").key_up(Keys.CONTROL).send_keys(Keys.BACKSPACE, "ab").perform()
            self.assertEqual(value(note), "ab", f"the note, focused on opening, at {width}")
            self.assertEqual(type_into(note, "c"), "abc", f"the note at {width}")
            self.screenshot(f"typed_note_{width}")
            ActionChains(d).send_keys(Keys.ESCAPE).perform()
            stored = lambda: next(c for c in self.call("list_cards", {"notebookId": notebook})[2] if c["id"] == card["id"])
            wait_until(lambda: stored()["noteMd"] == "abc" or None, "the note stored")

        # A search hit opens at its words, marked and in view.
        status, _, hits = self.call("search_document_content", {"query": "hyphenation", "limit": 1})
        self.assertEqual(status, 200, hits)
        from urllib.parse import quote
        word = re.search(r"\[mark\](.*?)\[/mark\]", hits[0]["snippet"]).group(1)
        # The mark lasts seconds once the view is at it, and a script call can take longer than that
        # on a busy machine: the page itself looks every frame and keeps the words it saw marked in view.
        watch_js = """
            const watch = {};
            window.hitWatch = watch;
            const look = () => {
              if (window.hitWatch !== watch) return;
              const [range] = [...(CSS.highlights.get('search-flash') ?? [])];
              const view = document.querySelector('.pdf-viewer')?.getBoundingClientRect();
              const box = range?.getBoundingClientRect();
              if (view && box && box.height > 0 && box.top >= view.top && box.bottom <= view.bottom) watch.marked = range.toString();
              else requestAnimationFrame(look);
            };
            requestAnimationFrame(look);"""
        for width, height in ((1280, 800), (900, 600)):
            d.set_window_rect(width=width, height=height)
            wait_until(lambda: d.execute_script("return innerWidth") == width or None, f"a {width} px window")
            d.execute_script(watch_js)
            d.execute_script(f"location.hash = '#/document/{hits[0]['documentId']}?page={hits[0]['page']}&from=search&find={quote(word)}'")
            self.assertEqual(wait_until(lambda: d.execute_script("return window.hitWatch.marked ?? null"), "the hit's words marked in view"), word)
            self.screenshot(f"search_hit_marked_{width}")
            d.execute_script("location.hash = '#/library'")
        d.set_window_rect(width=1280, height=800)

    def test_06fd_the_find_results_and_the_pages_scroll_with_bars_that_hold_still(self):
        # The notebook and source2e of test_06f. A floating bar shows whenever its list changes and
        # fades out over seconds, each step repainting the list: a bar that holds still takes room.
        d = self.driver
        notebook, pdf = self.reading_notebook_pdf()
        d.execute_script(f"location.hash = '#/notebook/{notebook}?doc={pdf}&view=reader'")
        bars_js = """
            return arguments[0].map((selector) => {
              const e = document.querySelector(selector);
              if (!e || e.scrollHeight <= e.clientHeight) return [selector, null];
              const style = getComputedStyle(e);
              return [selector, e.offsetWidth - e.clientWidth - parseFloat(style.borderLeftWidth) - parseFloat(style.borderRightWidth)];
            });"""
        scrollers = (".reader-sidebar-body[data-state=active]", ".pdf-viewer")
        for width, height in ((1280, 800), (900, 600)):
            d.set_window_rect(width=width, height=height)
            wait_until(lambda: d.execute_script("return innerWidth") == width or None, f"a {width} px window")
            find = wait_until(lambda: d.find_elements(By.CSS_SELECTOR, '.pdf-reader button[aria-label="Find in document"]'),
                              "the find button")[0]
            if find.get_attribute("aria-pressed") != "true":
                find.click()
            field = wait_until(lambda: d.find_elements(By.CSS_SELECTOR, '.pdf-reader input[aria-label="Find in document"]'),
                               "the find field")[0]
            field.clear()
            field.click()
            ActionChains(d).send_keys("NFSS").perform()
            # Capitals may arrive as small letters; find takes no account of case.
            self.assertEqual(d.execute_script("return arguments[0].value", field).lower(), "nfss", f"the find field at {width}")
            count = wait_until(lambda: d.execute_script(
                "const c = document.querySelector('.find-count'); return c && /^\\d+ matches$/.test(c.textContent) ? c.textContent : null"),
                f"the find count at {width}")
            self.assertGreater(int(count.split()[0]), 20, count)
            bars = dict(d.execute_script(bars_js, list(scrollers)))
            for selector in scrollers:
                self.assertIsNotNone(bars[selector], f"{selector} scrolls at {width}: {bars}")
                self.assertGreater(bars[selector], 0, f"the bar of {selector} floats over it at {width}: {bars}")
            self.screenshot(f"find_results_{width}")
            find.click()
        d.set_window_rect(width=1280, height=800)

    def test_06fe_a_zoom_keeps_the_page_and_lays_the_pages_out_at_once(self):
        # The notebook and source2e of test_06f. Zoom steps clicked in the toolbar, deep in the book:
        # in every frame until the pages are drawn again each page's box has the page's own shape,
        # and the page read stays the one in view.
        d = self.driver
        notebook, pdf = self.reading_notebook_pdf()
        d.execute_script(f"location.hash = '#/notebook/{notebook}?doc={pdf}&view=reader'")
        page_field = lambda: d.find_element(By.CSS_SELECTOR, ".pdf-page-field input")
        wait_until(lambda: d.find_elements(By.CSS_SELECTOR, ".pdf-page-field input"), "the page field")
        page_field().click()
        ActionChains(d).send_keys("300", Keys.ENTER).perform()
        wait_until(lambda: page_field().get_attribute("aria-label").startswith("Page 300 of") or None, "page 300")
        # Watches each frame's page boxes against the shape of page 300's drawn canvas until stopped.
        watch_js = """
            const canvas = document.querySelector('.pdf-page[data-page="300"] > canvas');
            const shape = canvas.height / canvas.width;
            window.__boxes = [];
            const frame = () => {
              for (const p of document.querySelectorAll('.pdf-page')) {
                const r = p.getBoundingClientRect();
                if (Math.abs(r.height - r.width * shape) > 2) window.__boxes.push([p.dataset.page, r.width, r.height]);
              }
              if (window.__boxes !== null) requestAnimationFrame(frame);
            };
            requestAnimationFrame(frame);"""
        # Drawn at the width shown: the canvas's pixels per CSS px are the screen's again.
        drawn_js = ("const p = document.querySelector('.pdf-page[data-page=\"300\"]'); const c = p?.querySelector('canvas');"
                    "return !!c && Math.abs(c.width / c.getBoundingClientRect().width - devicePixelRatio) < 0.02"
                    " && !!p.querySelector('.textLayer .endOfContent')")
        for width, height in ((1280, 800), (900, 600)):
            d.set_window_rect(width=width, height=height)
            wait_until(lambda: d.execute_script("return innerWidth") == width or None, f"a {width} px window")
            wait_until(lambda: d.execute_script(drawn_js), f"page 300 drawn at {width}")
            for label in ("Zoom in", "Zoom in", "Zoom out"):
                d.execute_script(watch_js)
                before = d.find_element(By.CSS_SELECTOR, ".pdf-toolbar-percent").text
                d.find_element(By.CSS_SELECTOR, f'.pdf-reader button[aria-label="{label}"]').click()
                wait_until(lambda: d.find_element(By.CSS_SELECTOR, ".pdf-toolbar-percent").text != before or None,
                           f"{label} at {width}")
                wait_until(lambda: d.execute_script(drawn_js), f"page 300 drawn after {label} at {width}")
                boxes = d.execute_script("const b = window.__boxes; window.__boxes = null; return b")
                self.assertEqual(boxes, [], f"pages out of shape after {label} at {width}")
                self.assertTrue(page_field().get_attribute("aria-label").startswith("Page 300 of"),
                                f"{label} at {width}: {page_field().get_attribute('aria-label')}")
            self.screenshot(f"pdf_zoomed_{width}")
            d.find_element(By.CSS_SELECTOR, '.pdf-reader button[aria-label="Zoom out"]').click()
        d.set_window_rect(width=1280, height=800)

    def test_07_the_shell_dialogs_refuse_bad_options(self):
        status, _, text = self.fetch("/shell/dialog/open", {"method": "POST", "body": "[]"})
        self.assertEqual((status, json.loads(text)),
                         (400, "invalid dialog options: the body is not a JSON object"))
        status, _, _ = self.fetch("/shell/nothing", {"method": "POST", "body": "{}"})
        self.assertEqual(status, 404)

    def test_07b_commands_answer_quickly_while_a_backup_is_written(self):
        # KESTROVAN_E2E_EXPORT_MIB sizes the library (1024 by default; the short run uses less).
        mib = int(os.environ.get("KESTROVAN_E2E_EXPORT_MIB", "1024"))
        docs = data_dir() / "documents"
        docs.mkdir(parents=True, exist_ok=True)
        chunk = os.urandom(1 << 20)  # incompressible, so the archive costs what a library does
        files = 16
        for i in range(files):
            with open(docs / f"{i:064x}.pdf", "wb") as f:
                for _ in range(max(1, mib // files)):
                    f.write(chunk)
        dest = ENV_ROOT / "backup-during.zip"
        # The same loop of health checks runs twice: with no backup (the yardstick, on whatever
        # else the machine is doing) and then while the backup is written. A whole library's archive
        # takes longer than the driver's usual 30 s for a script.
        self.driver.set_script_timeout(600)
        self.addCleanup(self.driver.set_script_timeout, 30)
        timings = self.driver.execute_async_script("""
            const [dest, done] = [arguments[0], arguments[arguments.length - 1]];
            const post = (command, args) => fetch('/ipc/' + command,
                {method: 'POST', body: JSON.stringify(args)});
            const checks = async (going) => {
              const took = [];
              const started = performance.now();
              while (going(took)) {
                const t0 = performance.now();
                const r = await post('health_check', {});
                await r.text();
                took.push(performance.now() - t0);
                await new Promise((ok) => setTimeout(ok, 20));
              }
              return {took, ms: performance.now() - started};
            };
            (async () => {
              const idle = await checks((took) => took.length < 60);
              let finished = null;
              const started = performance.now();
              // Frames painted meanwhile: the longest gap shows whether the main loop stalled.
              let lastFrame = started;
              let frameGap = 0;
              const frame = (t) => {
                frameGap = Math.max(frameGap, t - lastFrame);
                lastFrame = t;
                if (finished === null) requestAnimationFrame(frame);
              };
              requestAnimationFrame(frame);
              post('export_backup', {dest}).then((r) => { finished = r.status; }, () => { finished = 0; });
              const during = await checks(() => finished === null);
              done({idle, during, finished, frameGap, exportMs: performance.now() - started});
            })();""", str(dest))
        idle, took = timings["idle"]["took"], timings["during"]["took"]
        export_ms = timings["exportMs"]
        # As many checks as the loop answers with no backup in the export's time.
        expected = len(idle) * export_ms / timings["idle"]["ms"]
        print(f"export of {mib} MiB: {export_ms:.0f} ms, {len(took)} health checks during it "
              f"({expected:.0f} in that time with no backup), slowest {max(took, default=0):.1f} ms "
              f"(with no backup {max(idle):.1f} ms), median {sorted(took)[len(took) // 2] if took else 0:.1f} ms "
              f"(with no backup {sorted(idle)[len(idle) // 2]:.1f} ms), longest frame gap "
              f"{timings['frameGap']:.0f} ms; load average {os.getloadavg()[0]:.1f}", file=sys.stderr)
        self.assertEqual(timings["finished"], 200, "the export failed")
        self.assertGreater(len(took), 0, "no health check ran during the export")
        # A command waiting for the lock while the archive is written waits most of the export.
        self.assertLess(max(took), export_ms / 4,
                        f"a health_check waited {max(took):.0f} ms of the export's {export_ms:.0f} ms")
        # Commands kept their pace: waits for the lock between files would slow them all.
        self.assertGreater(len(took), expected / 3,
                           f"{len(took)} health checks answered during the export, {expected:.0f} with no backup")
        dest.unlink()
        for i in range(files):
            (docs / f"{i:064x}.pdf").unlink()

    def test_08_a_second_launch_leaves_one_process_and_one_window(self):
        first = app_processes()
        self.assertEqual(len(first), 1, first)
        started = time.monotonic()
        second = subprocess.run([BINARY], capture_output=True, text=True, timeout=WAIT_S)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertLess(time.monotonic() - started, 5)
        self.assertEqual(app_processes(), first)
        self.assertEqual(len(self.driver.window_handles), 1)
        self.assertEqual(self.call("health_check")[0], 200)

    def test_08b_books_left_without_their_metadata_pass_get_it_after_a_restart(self):
        books_left = 4
        # Stored by the command alone, as an import cut off by closing the window leaves them:
        # file-name titles, no page count, no cover.
        books = ENV_ROOT / "books"
        books.mkdir(exist_ok=True)
        paths = []
        for i in range(books_left):
            path = books / f"draft_{i} - scan.pdf"
            path.write_bytes(build_pdf(f"Field Notes on Rivers, Part {i + 1}", "Iris Calder"))
            paths.append(str(path))
        status, _, imported = self.call("import_documents", {"paths": paths})
        self.assertEqual(status, 200, imported)
        ids = {o["document"]["id"] for o in imported}
        self.assertTrue(all(o["document"]["pageCount"] is None for o in imported), imported)

        self.driver.quit()
        type(self).driver = start_session()
        d = self.driver
        d.execute_script("location.hash = '#/library'")

        def completed():
            docs = [doc for doc in self.call("list_documents")[2] if doc["id"] in ids]
            done = all(doc["pageCount"] == 1 and doc["coverPath"] for doc in docs)
            return docs if done else None
        docs = wait_until(completed, "the pass for the books left without it", timeout=180)
        self.assertEqual(sorted(doc["title"] for doc in docs),
                         [f"Field Notes on Rivers, Part {i + 1}" for i in range(books_left)])
        shown_js = """
            return [...document.querySelectorAll('.library-card')]
              .filter((card) => card.getAttribute('aria-label').startsWith('Field Notes on Rivers'))
              .filter((card) => card.getBoundingClientRect().top < innerHeight && card.getBoundingClientRect().bottom > 0)
              .map((card) => [card.querySelector('.library-cover img')?.naturalWidth ?? 0,
                              card.querySelector('.library-card-size')?.textContent ?? null])"""
        for width, height in ((1280, 800), (900, 600)):
            d.set_window_rect(width=width, height=height)
            wait_until(lambda: d.execute_script("return innerWidth") == width or None, f"a {width} px window")
            d.execute_script("document.querySelector('.library-card')?.scrollIntoView()")
            # The cards in view show the books' own titles, their covers and page counts.
            wait_until(lambda: (lambda cards: cards and all(w == 360 and size == "1 p." for w, size in cards))(
                d.execute_script(shown_js)), f"covers and page counts at {width} px")
            self.screenshot(f"library_after_restart_{width}")

    def test_09_a_restart_restores_the_saved_size(self):
        d = self.driver
        d.set_window_rect(width=500, height=400)
        rect = d.get_window_rect()
        self.assertGreaterEqual((rect["width"], rect["height"]), (900, 600), "minimum size")
        self.assertGreaterEqual(rect["height"], 600)
        d.set_window_rect(x=40, y=30, width=1000, height=700)
        rect = d.get_window_rect()
        self.assertEqual(rect, {"x": 40, "y": 30, "width": 1000, "height": 700})

        d.quit()
        type(self).driver = None
        state_file = ENV_ROOT / "config" / "com.kestrovan.app" / "window-state.json"
        state = json.loads(state_file.read_text())
        self.assertEqual((state["main"]["width"], state["main"]["height"]), (1000, 700))
        self.assertTrue(state["main"]["visible"])
        # A state saved while hidden must still start a visible window.
        state["main"]["visible"] = False
        state_file.write_text(json.dumps(state))

        type(self).driver = start_session()
        self.assertEqual(self.driver.get_window_rect(),
                         {"x": 40, "y": 30, "width": 1000, "height": 700})
        WebDriverWait(self.driver, WAIT_S).until(
            lambda d: d.execute_script("return document.visibilityState") == "visible")

    def test_09b_the_window_fits_small_screens(self):
        # test_09 left a saved 1000 x 700 window at 40, 30: too large for a 900 x 600 screen. On the
        # laptop screen the window starts for the first time (no saved state).
        state_file = ENV_ROOT / "config" / "com.kestrovan.app" / "window-state.json"
        on_screen_js = """
            const [w, h] = [innerWidth, innerHeight];
            const inside = (e) => { if (!e) return false; const r = e.getBoundingClientRect();
              return r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= w && r.bottom <= h; };
            const importButton = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Import');
            return [inside(importButton), inside(document.querySelector('.rail a[aria-label="Settings"], .rail [aria-label="Settings"]'))];"""
        main_display = os.environ["DISPLAY"]
        self.addCleanup(lambda: setattr(type(self), "driver", start_session()))
        self.addCleanup(os.environ.__setitem__, "DISPLAY", main_display)
        for width, height, saved in ((900, 600, True), (1366, 768, False)):
            server = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            try:
                os.environ["DISPLAY"] = ":" + server.stdout.readline().decode().strip()
                if not saved:
                    state_file.unlink()
                if self.driver is not None:
                    self.driver.quit()
                    type(self).driver = None
                type(self).driver = start_session()
                d = self.driver
                rect = d.get_window_rect()
                self.assertGreaterEqual(min(rect["x"], rect["y"]), 0, rect)
                self.assertLessEqual(rect["x"] + rect["width"], width, rect)
                self.assertLessEqual(rect["y"] + rect["height"], height, rect)
                self.assertEqual((rect["width"], rect["height"]), (min(width, 1280), min(height, 800)), rect)
                d.execute_script("location.hash = '#/library'")
                wait_until(lambda: d.execute_script(on_screen_js) == [True, True] or None,
                           f"Import and Settings on a {width} x {height} screen")
                self.screenshot(f"window_on_{width}x{height}_screen")
            finally:
                if self.driver is not None:
                    self.driver.quit()
                    type(self).driver = None
                server.terminate()
                server.wait()

    def test_10_a_stopped_start_up_prints_its_reason_and_exits(self):
        root = Path(tempfile.mkdtemp(prefix="kestrovan-e2e-broken-", dir=ENV_ROOT))
        data = root / "data" / "com.kestrovan.app"
        data.mkdir(parents=True)
        (data / "kestrovan.db").write_bytes(b"this is not a database" * 100)
        (root / "runtime").mkdir(mode=0o700)
        env = dict(os.environ, XDG_DATA_HOME=str(root / "data"),
                   XDG_RUNTIME_DIR=str(root / "runtime"))
        done = subprocess.run([BINARY], env=env, capture_output=True, text=True, timeout=WAIT_S)
        self.assertNotEqual(done.returncode, 0)
        self.assertTrue(done.stderr.startswith("failed to open database: "), done.stderr)


def fresh_environment(prefix: str) -> Path:
    """A folder of fresh XDG data, config, runtime and cache folders, which the window started next uses."""
    root = Path(tempfile.mkdtemp(prefix=prefix))
    for name in ("data", "config", "runtime", "cache"):
        (root / name).mkdir(mode=0o700)
    os.environ.update({
        "XDG_DATA_HOME": str(root / "data"),
        "XDG_CONFIG_HOME": str(root / "config"),
        "XDG_RUNTIME_DIR": str(root / "runtime"),
        "XDG_CACHE_HOME": str(root / "cache"),
        "KESTROVAN_AUTOMATION": "1",
        "NO_AT_BRIDGE": "1",
    })
    return root


def main() -> int:
    global BINARY, ENV_ROOT, ARTIFACTS
    if len(sys.argv) != 2:
        print("usage: suite.py /path/to/kestrovan", file=sys.stderr)
        return 2
    BINARY = os.path.realpath(sys.argv[1])
    ARTIFACTS = Path(os.environ.get("KESTROVAN_ARTIFACTS", REPO / "build" / "e2e-artifacts"))
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    ENV_ROOT = fresh_environment("kestrovan-e2e-")
    try:
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(RealWindow)
        # KESTROVAN_RUN_ONLY=name-part[,name-part...] runs only the tests whose names hold one of them
        # (when mending one: test_06f_,test_06fc runs a test with the one whose window it reads on).
        only = [part for part in os.environ.get("KESTROVAN_RUN_ONLY", "").split(",") if part]
        if only:
            suite = unittest.TestSuite(t for t in suite if any(part in t.id() for part in only))
        result = unittest.TextTestRunner(verbosity=2, failfast=False).run(suite)
        return 0 if result.wasSuccessful() else 1
    finally:
        wait_until(lambda: not app_processes(), "the window to close")
        shutil.rmtree(ENV_ROOT, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
