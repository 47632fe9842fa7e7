"""Memory soak benchmark in the real window (WebKitGTK under Xvfb): not a test, it prints figures.

    xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" /usr/bin/python3 soak_bench.py /path/to/kestrovan

The browser soak (e2e/browser/soak_bench.mjs) in the window the user has: books opened and closed in
turn (20, or 6 with KESTROVAN_BENCH_SHORT=1), each followed by a round of the other screens and its
notebook's views; 200 pages of source2e.pdf (15 short) paged through in the middle, then far jumps
typed into its page field, jumps from its contents and zoom steps, with a find in it right after its
first opening (and the web process's CPU after it) and another each time it is opened again, its
text found on the Search screen, cards added to and moved on its notebook's map of 20 cards, and a
few of them answered in review; the first EPUB searched with its find.

KESTROVAN_SOAK_SESSION=1 is a study session of about 30 minutes instead (KESTROVAN_SOAK_MINUTES):
seven books, the long one the 930-page notation reference of the Debian package lilypond-doc-pdf,
after which the same study round (the long book read deep and searched, the map edited, cards
answered, the Search screen, the EPUB searched) is repeated until the time is up.

The web process's memory (WebKitWebProcess: proportional and resident set from /proc) after the run
is reported beside its level after the first book was opened and closed, the yardstick of the same
run (goal: at most 1.5 times that level), as a `verdict:` line, and so is the part of it the C
allocator's heaps hold (the main one and the threads'). WebKit has no collection on demand:
each figure is read once the page has been idle for a while. Beside it, what the page still holds
(font faces, canvases, images, elements) and the process's memory by mapping; a font face of a PDF
left on the page once every book is closed is a verdict line of its own (goal: none), and so are
the font faces the long book's first reading made (goal: at most 64, the rest of its fonts drawn as
glyph outlines: a face keeps about 40 KB of the process for the page's life). The figure
without the library files is printed beside the PSS: their share of PSS moves with the other
processes that have the same pages resident.
In a study session the main heap of the C allocator after the last round is set beside its level
after the first (goal: at most 1.1 times): each round opens the same books again, and a font face
made anew for each opening keeps its memory there.
KESTROVAN_SOAK_TRACE=1 prints the level and the holdings after each book and each round, with the
page's script heap as the engine counts it and the anonymous memory by the size of its mappings.
With it, KESTROVAN_SOAK_SNAPSHOTS=<folder> leaves the web process's smaps and maps at each of those
levels in <folder>/book<n> and <folder>/round<n>; run under tools/maptrace (MAPTRACE_DIR set), each
also notes the length of its log then, so that `maptrace.py report` can set two levels side by side.
KESTROVAN_SOAK_FIND=1 runs the long book's first opening alone: its finds and their rows (the find
opened again and the web process's CPU after a find), with no other books and no memory rows.
The CPU after choosing a far find result is read once the pages around it are drawn (their drawing
time and CPU are printed beside it), and each reading names the threads that took most of it.
"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import suite
from suite import FETCH_JS, app_processes, fresh_environment, start_session, wait_until

HERE = Path(__file__).resolve().parent
SESSION = os.environ.get("KESTROVAN_SOAK_SESSION") == "1"
SHORT = not SESSION and os.environ.get("KESTROVAN_BENCH_SHORT") == "1"
SESSION_S = float(os.environ.get("KESTROVAN_SOAK_MINUTES", "30")) * 60
BOOKS = 7 if SESSION else 6 if SHORT else 20
PAGES = 15 if SHORT else 200
TRACE = os.environ.get("KESTROVAN_SOAK_TRACE") == "1"
FIND_ONLY = os.environ.get("KESTROVAN_SOAK_FIND") == "1"
# A folder where each traced level also leaves the web process's smaps and maps (and, under
# tools/maptrace, the length of its log then), for `maptrace.py report`.
SNAPSHOTS = os.environ.get("KESTROVAN_SOAK_SNAPSHOTS")
TARGET = 1.5
# Font faces one book may make (ui/books/sharedFontFaces.ts): each keeps about 40 KB of the web
# process for the page's life, and the notation reference brings hundreds of font files.
BOOK_FACES = 64
# The main heap of the C allocator after the last study round against its level after the first.
ROUND_TARGET = 1.1
IDLE_S = 4
# After that, the figure is read again each second until SETTLE_READS readings in a row have not
# fallen by more than SETTLE_SHARE (up to SETTLE_S): on a loaded machine the release a closed book
# asks for can come later than IDLE_S, and a level read before it would be a yardstick that lets
# any end level pass.
SETTLE_SHARE = 0.02
SETTLE_READS = 3
SETTLE_S = 30
FIND_TARGET = 1.5
FIND_ROUNDS = 1 if SHORT else 3
# The web process once a find has settled: at most this share of a core, read over CPU_SPAN_S
# from CPU_AFTER_S after the count showed.
CPU_TARGET = 0.05
CPU_AFTER_S = 5
CPU_SPAN_S = 3
ZOOM_STEPS = ("Zoom in", "Zoom out") if SHORT else ("Zoom in", "Zoom in", "Zoom out", "Zoom out", "Zoom out", "Zoom in")
# Entries of the long book's contents clicked, at these shares of the book.
OUTLINE_AT = (0.66, 0.3) if SHORT else (0.66, 0.3, 0.9, 0.5)
# The long book's notebook map: cards in all, of which MAP_ADDS are added on the map by hand, and
# cards dragged to a new place.
MAP_CARDS = 20
MAP_ADDS = 2
MAP_MOVES = 2 if SHORT else 4
REVIEW_ANSWERS = 3 if SHORT else 5
EPUB_QUERY = "Figure"
SOURCE2E = Path("/usr/share/doc/texlive-doc/latex/base/source2e.pdf")
NOTATION = next(iter(sorted(glob.glob("/usr/share/doc/lilypond*/**/notation.pdf", recursive=True))), None)
if SESSION:
    LONG_BOOK = Path(NOTATION) if NOTATION else Path("/usr/share/doc/lilypond/html/Documentation/notation.pdf")
    # 139 matches in the notation reference.
    FIND_QUERY = "glissando"
    LONG_JUMPS = (620, 900, 400, 100, 750, 300, 850)
else:
    LONG_BOOK = SOURCE2E
    # 143 matches in source2e.
    FIND_QUERY = "NFSS"
    LONG_JUMPS = (800, 1200, 300) if SHORT else (400, 800, 1200, 620, 100, 1000, 300)
# The same real books as the browser soak; those missing on this machine are skipped.
PDFS = [Path(p) for p in (
    "/usr/share/doc/texlive-doc/latex/hyperref/hyperref-doc.pdf",
    "/usr/share/doc/texlive-doc/latex/natbib/natbib.pdf",
    "/usr/share/doc/texlive-doc/latex/babel/babel.pdf",
    "/usr/share/doc/texlive-doc/latex/url/url.pdf",
    "/usr/share/doc/texlive-doc/latex/kvoptions/kvoptions.pdf",
    "/usr/share/doc/texlive-doc/latex/oberdiek/oberdiek.pdf",
    "/usr/share/doc/texlive-doc/bibtex/babelbib/babelbib.pdf",
    "/usr/share/doc/texlive-doc/latex/hyperref/slides.pdf",
    "/usr/share/doc/texlive-doc/latex/refcount/refcount.pdf",
    "/usr/share/doc/texlive-doc/latex/firstaid/latex2e-first-aid-for-external-files.pdf",
    "/usr/share/doc/texlive-doc/latex/hyperref/backref.pdf",
    "/usr/share/doc/texlive-doc/latex/auxhook/auxhook.pdf",
    "/usr/share/doc/texlive-doc/latex/stringenc/stringenc.pdf",
    "/usr/share/doc/texlive-doc/latex/atbegshi/atbegshi.pdf",
) if Path(p).exists()]

_EPUB_SCRIPT = """
const [builders, title] = process.argv.slice(1);
const { buildChapteredEpub } = await import(builders);
process.stdout.write(buildChapteredEpub({ title, chapters: 12, paragraphs: 20 }));
"""


def chaptered_epub(title: str) -> bytes:
    builders = HERE.parent / "browser" / "fixtures" / "epubBooks.mjs"
    return subprocess.run(["node", "--input-type=module", "-e", _EPUB_SCRIPT, builders.as_uri(), title],
                          check=True, capture_output=True).stdout


def mb(kb: int) -> str:
    return f"{kb / 1024:.1f} MB"


def web_processes() -> list:
    """The WebKitWebProcess children of this run's window."""
    apps = set(app_processes())
    pids = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            if ppid in apps and os.path.basename(os.readlink(entry / "exe")) == "WebKitWebProcess":
                pids.append(int(entry.name))
        except OSError:
            continue
    return pids


# Resolves window.__find with the milliseconds from the find field's last input to the count shown.
FIND_WATCH_JS = """
const input = document.querySelector("input[type=search][aria-label='Find in document']");
window.__find = new Promise((resolve) => {
  let typed = 0;
  input.addEventListener('input', () => (typed = performance.now()));
  const observer = new MutationObserver(() => {
    const count = document.querySelector('.find-count');
    if (!count || !/^\\d+ match(es)?$/.test(count.textContent ?? '')) return;
    observer.disconnect();
    resolve({ ms: performance.now() - typed, count: count.textContent,
              results: [...document.querySelectorAll('.find-result')].map((r) => r.textContent) });
  });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });
});
"""


# What the page itself holds that the engine keeps outside the script heap: font faces (a PDF's
# own ones are named g_d<document>_..., those shared by every PDF with the same font file
# pdf_font_<n>), canvases and their backing-store pixels, images, elements.
HOLDINGS_JS = """
const canvases = [...document.querySelectorAll('canvas')];
return {
  fonts: document.fonts.size,
  pdfFonts: [...document.fonts].filter((f) => /^"?g_d\\d+_/.test(f.family)).length,
  sharedFonts: [...document.fonts].filter((f) => /^"?pdf_font_\\d+/.test(f.family)).length,
  canvases: canvases.length,
  canvasMpx: canvases.reduce((sum, c) => sum + c.width * c.height, 0) / 1e6,
  images: document.images.length,
  elements: document.getElementsByTagName('*').length,
  styles: document.styleSheets.length,
  // The page's script heap as the engine counts it (the window's own function; null without it).
  jsHeap: typeof kestrovanHeapStatistics === 'function' ? JSON.parse(kestrovanHeapStatistics()) : null,
};
"""


SET_FIELD_JS = """
const [field, value] = arguments;
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, value);
field.dispatchEvent(new Event('input', { bubbles: true }));
"""


def cpu_seconds(pid: int) -> float:
    """User and system time of a process so far."""
    stat = Path(f"/proc/{pid}/stat").read_text()
    fields = stat[stat.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def thread_seconds(pid: int) -> dict:
    """User and system time so far of each of a process's threads, by thread id and name."""
    times = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            stat = (task / "stat").read_text()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        times[(task.name, name)] = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return times


def rollup(pid: int) -> dict:
    """Pss and Rss of a process, in kB."""
    fields = {}
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        name, _, rest = line.partition(":")
        if name in ("Pss", "Rss"):
            fields[name] = int(rest.split()[0])
    return fields


# The C allocator's heaps for threads other than the main one: anonymous mappings of at most
# 64 MiB that start on a 64 MiB boundary (the compositor's, the painting and GL threads').
THREAD_HEAP = 64 << 20


def mapping_kind(name: str, start: int = 0, size: int = 0) -> str:
    """What a mapping of the web process holds, by its name in smaps (and, unnamed, its place)."""
    if name == "[heap]":
        return "malloc heap"
    if name == "":
        return "thread malloc heaps" if start % THREAD_HEAP == 0 and 0 < size <= THREAD_HEAP else "anonymous"
    if name.startswith("/memfd:") or name.startswith("/dev/shm") or "SYSV" in name:
        return "shared memory"
    if name.startswith("/dev/"):
        return "devices"
    if name.startswith("["):
        return "other"
    return "files"


# Anonymous mappings by size, beside the kinds: blocks of the C allocator from 128 KiB up are
# mappings of their own (shell/malloc_limits.h), the engine's heaps take larger spans.
ANONYMOUS_SIZES = ((128 << 10, "anonymous < 128 KiB"), (1 << 20, "anonymous 128 KiB-1 MiB"),
                   (16 << 20, "anonymous 1-16 MiB"), (None, "anonymous > 16 MiB"))


def anonymous_size(size: int) -> str:
    return next(name for limit, name in ANONYMOUS_SIZES if limit is None or size < limit)


def pss_by_kind(pid: int, sizes: bool = False) -> dict:
    """The process's Pss in kB by what its mappings hold; with `sizes`, the anonymous mappings by
    their size instead."""
    kinds = {}
    kind = "other"
    for line in Path(f"/proc/{pid}/smaps").read_text().splitlines():
        head = line.split(None, 5)
        if "-" in head[0] and ":" not in head[0]:
            start, end = (int(bound, 16) for bound in head[0].split("-"))
            kind = mapping_kind(head[5].strip() if len(head) > 5 else "", start, end - start)
            if sizes and kind == "anonymous":
                kind = anonymous_size(end - start)
        elif head[0] == "Pss:":
            kinds[kind] = kinds.get(kind, 0) + int(head[1])
    return kinds


def kinds_text(kinds: dict, than: dict = None) -> str:
    return ", ".join(f"{name} {mb(kb)}" + (f" ({mb(kb - than.get(name, 0))} more)" if than is not None else "")
                     for name, kb in sorted(kinds.items(), key=lambda item: -item[1]) if kb >= 1024)


class Soak:
    def __init__(self, driver):
        self.d = driver
        self.typing_dropped = False
        self.page_field_retypes = 0

    def call(self, command: str, args: dict = None):
        status, _, text = self.d.execute_async_script(
            FETCH_JS, f"/ipc/{command}", {"method": "POST", "body": json.dumps(args or {})})
        if status != 200:
            raise RuntimeError(f"{command}: {status} {text}")
        return json.loads(text)

    def import_books(self, paths: list) -> list:
        """The books imported, once the Library has run the metadata pass of the PDFs without a
        page count; their documents."""
        docs = [o["document"] for o in self.call("import_documents", {"paths": paths})]
        self.d.refresh()
        self.wait_for(".library-card", "the Library")
        wait_until(lambda: self.d.execute_script("return document.querySelector('.library-drop-status') === null"),
                   "the metadata pass", 900)
        return docs

    def go(self, route: str) -> None:
        self.d.execute_script("location.hash = arguments[0]", f"#{route}")

    def wait_for(self, selector: str, what: str, timeout: float = 60) -> None:
        wait_until(lambda: self.d.execute_script("return document.querySelector(arguments[0]) !== null", selector),
                   what, timeout)

    def memory(self) -> dict:
        time.sleep(IDLE_S)
        level = self.largest_rollup()
        steady = 0
        deadline = time.monotonic() + SETTLE_S
        while steady < SETTLE_READS and time.monotonic() < deadline:
            time.sleep(1)
            now = self.largest_rollup()
            steady = steady + 1 if now["Pss"] >= level["Pss"] * (1 - SETTLE_SHARE) else 0
            level = now
        return level

    @staticmethod
    def largest_rollup() -> dict:
        sizes = [rollup(pid) for pid in web_processes()]
        # The page's process is the largest; a spare one stays small.
        return max(sizes, key=lambda s: s.get("Pss", 0)) if sizes else {"Pss": 0, "Rss": 0}

    def holdings(self) -> dict:
        held = self.d.execute_script(HOLDINGS_JS)
        pid = self.web_process()
        held["kinds"] = pss_by_kind(pid)
        if TRACE:
            sized = pss_by_kind(pid, sizes=True)
            held["anonymous"] = {name: sized.get(name, 0) for _, name in ANONYMOUS_SIZES}
        return held

    def snapshot(self, label: str) -> None:
        """With SNAPSHOTS, the web process's smaps and maps now, in a folder named `label`."""
        if not SNAPSHOTS:
            return
        pid = self.web_process()
        out = Path(SNAPSHOTS) / label
        out.mkdir(parents=True, exist_ok=True)
        log = Path(os.environ.get("MAPTRACE_DIR", "/nonexistent")) / f"{pid}.bin"
        if log.exists():
            (out / "log_length").write_text(str(log.stat().st_size))
        for name in ("smaps", "maps"):
            (out / name).write_text(Path(f"/proc/{pid}/{name}").read_text())
        (out / "pid").write_text(str(pid))

    def open_book(self, doc: dict) -> str:
        self.go(f"/document/{doc['id']}")
        if doc["kind"] == "pdf":
            self.wait_for(".pdf-page .textLayer span", f"{doc['title']}'s first page")
        else:
            self.wait_for(".epub-view", f"{doc['title']}'s view")
        self.wait_for(f".reader-pane[data-document-id=\"{doc['id']}\"]", f"{doc['title']}'s pane")
        url = self.d.execute_script("return location.hash")
        if not url.startswith("#/notebook/"):
            raise RuntimeError(f"{doc['title']} did not open in a notebook: {url}")
        return url.split("/")[2].split("?")[0]

    def shared_faces(self) -> int:
        """Font faces on the page that PDFs share (pdf_font_<n>)."""
        return self.d.execute_script("return [...document.fonts].filter((f) => /^\"?pdf_font_\\d+/.test(f.family)).length")

    def web_process(self) -> int:
        """The page's web process: the one with the most memory."""
        return max(web_processes(), key=lambda pid: rollup(pid).get("Pss", 0))

    def cpu_since(self):
        """A function giving the page's web process's CPU from now to its call, as a share of one core."""
        pid = self.web_process()
        t0, c0 = time.monotonic(), cpu_seconds(pid)
        return lambda: (cpu_seconds(pid) - c0) / max(time.monotonic() - t0, 1e-3)

    def cpu_share(self, seconds: float) -> float:
        """The page's web process's CPU over the next `seconds`, as a share of one core; the threads
        that took most of it are kept in `busy_threads` (name: share)."""
        pid = self.web_process()
        t0, c0, threads0 = time.monotonic(), cpu_seconds(pid), thread_seconds(pid)
        time.sleep(seconds)
        span = time.monotonic() - t0
        threads = thread_seconds(pid)
        used = sorted(((t - threads0.get(key, 0)) / span, key[1]) for key, t in threads.items())
        self.busy_threads = [(name, share) for share, name in reversed(used) if share >= 0.01][:4]
        return (cpu_seconds(pid) - c0) / span

    def find(self, query: str) -> dict:
        """Opens the find tab, types the query with key events and waits for the count: seconds from
        the last key to the count (the panel's pause included), read in the page, the count and the
        results' texts."""
        d = self.d
        field_shown = "return document.querySelector(\"input[type=search][aria-label='Find in document']\") !== null"
        d.find_element(By.CSS_SELECTOR, "button[aria-label='Find in document']").click()
        try:
            wait_until(lambda: d.execute_script(field_shown), "the find field", 10)
        except AssertionError:
            # A click while a just-opened book was still settling can be lost: once more.
            d.find_element(By.CSS_SELECTOR, "button[aria-label='Find in document']").click()
            self.wait_for("input[type=search][aria-label='Find in document']", "the find field", 30)
        d.execute_script(FIND_WATCH_JS)
        field = d.find_element(By.CSS_SELECTOR, "input[type=search][aria-label='Find in document']")
        field.send_keys(query)
        if field.get_property("value") != query:
            # The key events arrive but this window inserts no text into the reader's find field
            # (keydown and keypress, no input event); the query goes in as the page's own input
            # event would bring it, so the find is still measured.
            self.typing_dropped = True
            d.execute_script(SET_FIELD_JS, field, query)
        found = d.execute_async_script("window.__find.then(arguments[arguments.length - 1])")
        return {"s": found["ms"] / 1000, "count": found["count"], "results": found["results"]}

    def screenshot(self, name: str) -> None:
        folder = Path(os.environ.get("KESTROVAN_ARTIFACTS", "build/e2e-artifacts"))
        folder.mkdir(parents=True, exist_ok=True)
        self.d.save_screenshot(str(folder / f"{name}.png"))

    def close_sidebar(self) -> None:
        self.d.find_element(By.CSS_SELECTOR, "button[aria-label='Close reader sidebar']").click()

    def until_indexed(self, doc: dict) -> None:
        wait_until(lambda: self.call("is_document_indexed", {"documentId": doc["id"]}), f"{doc['title']} indexed", 900)

    def page_through(self, pages: int) -> None:
        """Reads on from page 1, a screenful at a time as a wheel or Page Down does, each page drawn
        before going on."""
        d = self.d
        # From the start, typed into the page field: the book may have been left near its end.
        self.jump_to(1)
        for n in range(2, pages + 2):
            drawn = f".pdf-page[data-page=\"{n}\"] canvas"
            # A page taller than the view takes more than one screenful.
            for _ in range(20):
                if d.execute_script("return document.querySelector(arguments[0]) !== null", drawn):
                    break
                # A page in view is left to draw; one below it is scrolled to.
                d.execute_script(SCROLL_TOWARDS_JS, n)
                time.sleep(0.1)
            self.wait_for(drawn, f"page {n} drawn", 30)

    def jump_to(self, page: int) -> None:
        """Types a page number into the page field and Enter, and waits for that page drawn."""
        field = self.d.find_element(By.CSS_SELECTOR, ".pdf-page-field input")
        for attempt in range(3):
            field.click()
            # What the field holds is replaced, whether or not the click selected it.
            field.send_keys(Keys.CONTROL, "a")
            field.send_keys(str(page))
            if field.get_property("value") == str(page):
                break
            # On a loaded machine the select-all is sometimes lost and the digits join the old
            # number; the field is typed into again rather than jumping elsewhere.
            self.page_field_retypes += 1
        field.send_keys(Keys.ENTER)
        self.wait_for(f".pdf-page[data-page=\"{page}\"] canvas", f"page {page} drawn after the jump", 60)

    def zoom(self, label: str) -> None:
        """Clicks Zoom in or Zoom out and waits until the pages in view are drawn at the new width."""
        d = self.d
        before = d.execute_script("return document.querySelector('.pdf-toolbar-percent').textContent")
        d.find_element(By.CSS_SELECTOR, f"button[aria-label='{label}']").click()
        wait_until(lambda: d.execute_script(ZOOM_DRAWN_JS, before), f"the pages drawn after {label}", 60)

    def open_sidebar_tab(self, tab: str) -> None:
        """Opens the reader's sidebar on one of its tabs, as its toolbar button and the tab's click do."""
        d = self.d
        if not d.execute_script("return document.querySelector('.reader-sidebar') !== null"):
            d.find_element(By.CSS_SELECTOR, "button[aria-label='Reader sidebar']").click()
            self.wait_for(".reader-sidebar", "the reader sidebar", 30)
        trigger = wait_until(lambda: d.execute_script(TAB_JS, tab), f"the {tab} tab", 30)
        if trigger.get_attribute("aria-selected") != "true":
            trigger.click()
        wait_until(lambda: trigger.get_attribute("aria-selected") == "true", f"the {tab} tab chosen", 30)

    def outline_jumps(self, pages: int) -> None:
        """Clicks entries of the long book's contents at OUTLINE_AT of the book, each waited for
        until its page is drawn."""
        self.open_sidebar_tab("Contents")
        self.wait_for(".outline-entry", "the book's contents", 30)
        for share in OUTLINE_AT:
            index, page = self.d.execute_script(OUTLINE_ENTRY_JS, share * pages)
            for attempt in range(3):
                entry = self.d.find_elements(By.CSS_SELECTOR, ".outline-entry")[index]
                self.d.execute_script("arguments[0].scrollIntoView({block: 'center'})", entry)
                # The list scrolls itself to the entry of the page shown: the click waits for it
                # to stand still.
                wait_until(lambda: self.d.execute_async_script(OUTLINE_STILL_JS, entry), "the contents to stand still", 10)
                entry.click()
                try:
                    self.wait_for(f".pdf-page[data-page=\"{page}\"] canvas", f"page {page} drawn after its contents entry", 30)
                    break
                except AssertionError:
                    # The list scrolled under the pointer after all and another entry was hit.
                    if attempt == 2:
                        raise
        self.close_sidebar()

    def fill_map(self, notebook: str, count: int) -> None:
        """Cards in the notebook up to `count`, as excerpts made in the reader bring them."""
        have = len(self.call("list_cards", {"notebookId": notebook}))
        for n in range(have, count):
            self.call("create_excerpt", {"notebookId": notebook, "displayTitle": f"Study card {n + 1}",
                                         "excerptText": f"A passage kept while reading, number {n + 1}.",
                                         "color": ("yellow", "green", "blue", "pink")[n % 4]})

    def map_edit(self, notebook: str, doc: dict, adds: int, moves: int, round_no: int) -> None:
        """The notebook's map: `adds` cards made with New card and their titles typed, then `moves`
        cards dragged to a new place, each waited for until the map shows it."""
        d = self.d
        self.go(f"/notebook/{notebook}?doc={doc['id']}&view=map")
        self.wait_for(".react-flow__node", "the map's cards", 60)
        for n in range(adds):
            title = f"Added on the map {round_no}.{n + 1}"
            before = len(self.call("list_cards", {"notebookId": notebook}))
            wait_until(lambda: d.execute_script(NEW_CARD_JS), "the New card button", 30)
            self.wait_for(".map-dialog textarea", "the new card's dialog", 30)
            field = d.find_element(By.CSS_SELECTOR, ".map-dialog textarea")
            field.send_keys(title)
            field.send_keys(Keys.ENTER)
            wait_until(lambda: len(self.call("list_cards", {"notebookId": notebook})) == before + 1, f"{title} stored", 30)
            wait_until(lambda: d.execute_script(NODE_BY_TITLE_JS, title), f"{title} on the map", 30)
            # Nothing stays selected: the next one is a card of its own, not a child.
            ActionChains(d).send_keys(Keys.ESCAPE).perform()
        for n in range(moves):
            # The map draws only the cards in view, and a move may shift the view: each card moved
            # is chosen among those in view once the map stands still, in turn.
            wait_until(self.map_still, "the map to stand still", 30)
            shown = d.execute_script(CARDS_IN_VIEW_JS)
            if not shown:
                raise RuntimeError("no card of the map is in view")
            title = shown[(round_no * moves + n) % len(shown)]
            node = wait_until(lambda: d.execute_script(NODE_BY_TITLE_JS, title), f"{title} on the map", 30)
            before = d.execute_script(NODE_BOX_JS, node)
            dx, dy = (90, 50) if n % 2 == 0 else (-80, 60)
            x, y = before["x"] + before["w"] // 2, before["y"] + 12
            moved = lambda: d.execute_script(NODE_BOX_BY_TITLE_JS, title) != before  # noqa: E731
            for attempt in range(3):
                press_along(d, [(x, y)] + [(x + dx * i // 10, y + dy * i // 10) for i in range(1, 11)])
                try:
                    wait_until(moved, f"{title} moved", 10)
                    break
                except AssertionError:
                    # A drag whose moves a loaded machine ran together is not seen: once more.
                    if attempt == 2:
                        raise

    def map_still(self) -> bool:
        """True when the map's camera and cards stood still over a quarter of a second."""
        before = self.d.execute_script(MAP_PLACES_JS)
        time.sleep(0.25)
        return self.d.execute_script(MAP_PLACES_JS) == before

    def review(self, answers: int) -> int:
        """The Review screen: a session started, `answers` cards shown and graded Good with the
        keys, each waited for until the next card or the session's end shows. Answers how many."""
        d = self.d
        self.go("/review")
        # A session left part way goes on where it was; otherwise one is started; with nothing
        # due there is nothing to answer.
        shown = wait_until(lambda: d.execute_script(START_REVIEW_JS), "Start all, a review card or nothing due", 30)
        if shown == "nothing due":
            return 0
        if shown.tag_name.lower() == "button":
            shown.click()
        self.wait_for(".review-card", "the first review card", 30)
        done = 0
        for _ in range(answers):
            if d.execute_script("return document.querySelector('.review-card') === null"):
                break
            ActionChains(d).send_keys(" ").perform()
            self.wait_for("[aria-label='Rate this card']", "the ratings", 30)
            revealed = d.execute_script("return document.querySelector('.review-card')?.textContent ?? null")
            ActionChains(d).send_keys("3").perform()
            wait_until(lambda: d.execute_script(
                "return document.querySelector('.review-card')?.textContent ?? 'finished'") != revealed or None,
                "the next review card", 30)
            done += 1
        return done

    def search_everything(self, query: str) -> None:
        """The Search screen, the query typed, until its results show."""
        self.go("/search")
        field = self.d.find_element(By.CSS_SELECTOR, "input[type=search][aria-label='Search everything']")
        field.click()
        # The screen may still hold the last search: it is replaced.
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(query)
        self.wait_for(".search-group", f"search results for {query}", 60)

    def round_of_views(self, doc: dict, notebook: str) -> None:
        for view in ("map", "split", "reader"):
            self.go(f"/notebook/{notebook}?doc={doc['id']}&view={view}")
            self.wait_for(".workspace-header", f"the {view} view", 30)
            time.sleep(0.15)
        for route in ("/review", "/search", "/stats", "/library"):
            self.go(route)
            # A review session left part way shows its card again.
            self.wait_for("h1, .review-card", route, 30)

    def close_book(self) -> None:
        self.go("/library")
        self.wait_for(".library-card", "the Library")


def press_along(d, points) -> None:
    """Presses at the first point of the viewport, moves through the others and releases: the map's
    canvas needs several moves to see a drag, and takes no element as an action's target."""
    actions = ActionChains(d, duration=40)
    pointer = actions.w3c_actions.pointer_action
    pointer.move_to_location(*points[0])
    pointer.pointer_down()
    for x, y in points[1:]:
        pointer.move_to_location(x, y)
    pointer.pointer_up()
    actions.perform()


# The sidebar's tab named arguments[0].
TAB_JS = """
return [...document.querySelectorAll('.reader-sidebar [role=tab]')].find((t) => t.textContent === arguments[0]) ?? null;
"""

# True when the contents entry arguments[0] stood still over two frames, inside the list's view.
OUTLINE_STILL_JS = """
const entry = arguments[0];
const done = arguments[arguments.length - 1];
const at = () => entry.getBoundingClientRect().top;
const first = at();
requestAnimationFrame(() => requestAnimationFrame(() => done(at() === first)));
"""

# The contents entry whose page is nearest page arguments[0]: [index, page].
OUTLINE_ENTRY_JS = """
const entries = [...document.querySelectorAll('.outline-entry')]
  .map((e, i) => [i, Number(e.querySelector('.outline-meta')?.textContent)])
  .filter(([, page]) => page > 0);
return entries.reduce((best, e) => (Math.abs(e[1] - arguments[0]) < Math.abs(best[1] - arguments[0]) ? e : best));
"""

NEW_CARD_JS = """
const button = document.querySelector("button[aria-label='New card'], button[aria-label='New child card']");
if (!button) return false;
button.click();
return true;
"""

# The map's card titled arguments[0] ("Study card 1", not "Study card 12").
NODE_BY_TITLE_JS = """
const title = new RegExp(arguments[0].replace(/[.*+?^${}()|[\\]\\\\]/g, '\\\\$&') + '(?!\\\\d)');
return [...document.querySelectorAll('.react-flow__node')].find((n) => title.test(n.textContent)) ?? null;
"""

# Where the map's camera and cards stand.
MAP_PLACES_JS = """
return [document.querySelector('.react-flow__viewport')?.style.transform,
        ...[...document.querySelectorAll('.react-flow__node')].map((n) => n.style.transform)].join();
"""

# The titles of the soak's cards wholly inside the map's view (the view follows the cards added).
CARDS_IN_VIEW_JS = """
const view = document.querySelector('.react-flow').getBoundingClientRect();
return [...document.querySelectorAll('.react-flow__node')]
  .filter((n) => {
    const r = n.getBoundingClientRect();
    return r.left >= view.left && r.right <= view.right - 120 && r.top >= view.top + 60 && r.bottom <= view.bottom - 80;
  })
  .map((n) => /Study card \\d+(?!\\d)|Added on the map \\d+\\.\\d+/.exec(n.textContent)?.[0])
  .filter(Boolean);
"""

NODE_BOX_BY_TITLE_JS = """
const title = new RegExp(arguments[0].replace(/[.*+?^${}()|[\\]\\\\]/g, '\\\\$&') + '(?!\\\\d)');
const node = [...document.querySelectorAll('.react-flow__node')].find((n) => title.test(n.textContent));
if (!node) return null;
const r = node.getBoundingClientRect();
return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width) };
"""

NODE_BOX_JS = """
const r = arguments[0].getBoundingClientRect();
return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width) };
"""

# The review card of a session going on, else the enabled Start all button.
START_REVIEW_JS = """
const start = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Start all');
if (document.querySelector('.review-card')) return document.querySelector('.review-card');
if (start && !start.disabled) return start;
const done = /Nothing due|Session done/.test(document.querySelector('main, body')?.textContent ?? '');
return (start && start.disabled) || done ? 'nothing due' : null;
"""


# A screenful down unless page arguments[0] is already in view (it may still be drawing).
SCROLL_TOWARDS_JS = """
const v = document.querySelector('.pdf-page').closest('.pdf-viewer');
const page = document.querySelector(`.pdf-page[data-page="${arguments[0]}"]`);
if (page) {
  const box = page.getBoundingClientRect();
  const view = v.getBoundingClientRect();
  if (box.top < view.bottom && box.bottom > view.top) return;
}
v.scrollBy(0, v.clientHeight * 0.9);
"""


# True once the zoom's percent changed and every drawn page's canvas is as wide as its page.
ZOOM_DRAWN_JS = """
const percent = document.querySelector('.pdf-toolbar-percent');
if (!percent || percent.textContent === arguments[0]) return false;
const pages = [...document.querySelectorAll('.pdf-page')].filter((p) => p.querySelector('canvas'));
return pages.length > 0 && pages.every((p) => p.querySelector('canvas').style.width === p.style.width);
"""


# True once every page element of the viewer has its picture and its whole text layer.
PAGES_DRAWN_JS = """
const pages = [...document.querySelectorAll('.pdf-viewer .pdf-page')];
return pages.length > 0 && pages.every((p) => p.querySelector('canvas') && p.querySelector('.textLayer > .endOfContent'));
"""


def verdict(row: str, figure: str, goal: str, met: bool) -> None:
    """One target's line, in the form every benchmark prints (e2e/bench/verdict.mjs)."""
    print(f"verdict: {row}: {figure} (goal {goal}) {'met' if met else 'MISSED'}")


def span_text() -> str:
    return f"{CPU_AFTER_S}-{CPU_AFTER_S + CPU_SPAN_S} s"


def print_find_rows(finds: dict, cpu: dict) -> None:
    """The find row (each reopened find over the median find after the first opening) and the web
    process's CPU after a find, each met or MISSED, beside the same page idle before it."""
    first = sorted(f["s"] for f in finds["first"])
    yardstick = first[len(first) // 2]
    ratios = [f["s"] / yardstick for f in finds["again"]]
    same = all(f["count"] == finds["first"][0]["count"] and f["results"] == finds["first"][0]["results"]
               for f in finds["again"])
    seconds = lambda fs: ", ".join(f"{f['s']:.2f}" for f in fs)  # noqa: E731
    print(f"find \"{FIND_QUERY}\" in {LONG_BOOK.name} ({finds['first'][0]['count']}): right after the first opening "
          f"{seconds(finds['first'])} s; first find after opening it again {seconds(finds['again'])} s")
    print(f"  ratio [{min(ratios):.2f}-{max(ratios):.2f}]x; results {'the same' if same else 'DIFFERENT'}")
    for f in finds["again"]:
        print_difference(finds["first"][0], f)
    # A find that is quick but finds other matches does not meet its goal.
    verdict("real-window first find in a PDF opened again, beside a find right after its first opening",
            f"{max(ratios):.2f}x" + ("" if same else " with other results"), f"{FIND_TARGET}x",
            same and max(ratios) <= FIND_TARGET)
    share = lambda key: ", ".join(f"{c * 100:.1f}" for c in cpu[key])  # noqa: E731
    span = span_text()
    print(f"web process CPU {span} after a find, the find field focused: [{share('after')}] % of a core; "
          f"idle before the find [{share('idle')}] %")
    verdict(f"real-window web process CPU {CPU_AFTER_S} s after a find", f"{max(cpu['after']) * 100:.1f} %",
            f"< {CPU_TARGET * 100:.0f} %", max(cpu["after"]) < CPU_TARGET)
    print(f"  while a chosen far result draws and flashes (0-{CPU_SPAN_S} s): [{share('flash')}] %, "
          f"{span} after choosing it, the pages around it drawn, [{share('after jump')}] %")
    verdict(f"real-window web process CPU {CPU_AFTER_S} s after choosing a find result, once the pages around it are drawn",
            f"{max(cpu['after jump']) * 100:.1f} %", f"< {CPU_TARGET * 100:.0f} %", max(cpu["after jump"]) < CPU_TARGET)


def print_difference(first: dict, again: dict) -> None:
    """Where a find after opening the book again differs from the find right after its first opening."""
    if again["count"] != first["count"]:
        print(f"  opened again: {again['count']} against {first['count']}")
    for i, (a, b) in enumerate(zip(first["results"], again["results"])):
        if a != b:
            print(f"  result {i + 1} after the first opening: {a!r}\n  opened again: {b!r}")
            return


def held_text(held: dict) -> str:
    return (f"{held['fonts']} font faces ({held['pdfFonts']} of PDFs, {held['sharedFonts']} shared), {held['canvases']} canvases "
            f"({held['canvasMpx']:.1f} Mpx), {held['images']} images, {held['elements']} elements, {held['styles']} style sheets"
            + (f"; script heap {js_heap_text(held['jsHeap'])}; {kinds_text(held['kinds'])}; "
               + ", ".join(f"{name} {mb(kb)}" for name, kb in held["anonymous"].items()) if TRACE else ""))


def js_heap_text(heap) -> str:
    """The page's script heap: the live size and the capacity it has taken, and the memory outside it
    that its objects hold (array buffers, strings, canvases' backing stores reported to it)."""
    if not heap:
        return "not reported"
    return (f"{mb(heap['heapSize'] // 1024)} of {mb(heap['heapCapacity'] // 1024)}, "
            f"{mb(heap.get('extraMemorySize', 0) // 1024)} outside it, {heap.get('objectCount', 0)} objects")


def page_count(driver) -> int:
    """The open PDF's pages, as its page field states them ("Page 3 of 930 — ...")."""
    label = driver.find_element(By.CSS_SELECTOR, ".pdf-page-field input").get_attribute("aria-label")
    return int(re.search(r"of (\d+)", label).group(1))


class Session:
    """What a person does in a study session, step by step, with the figures it keeps."""

    def __init__(self, soak: Soak, longest: dict, epub: dict):
        self.soak, self.longest, self.epub = soak, longest, epub
        self.notebook = None
        self.finds = {"first": [], "again": []}
        self.cpu = {"idle": [], "after": [], "flash": [], "after jump": []}
        # The threads busiest in each reading of cpu["after jump"].
        self.jump_threads = []
        # Seconds from choosing a result to the pages around it drawn, and the CPU share meanwhile.
        self.drawing = []
        self.steps = {"outline jumps": 0, "page-field jumps": 0, "zoom steps": 0, "finds": 0, "cards added": 0,
                      "cards moved": 0, "cards answered": 0, "searches": 0, "EPUB finds": 0}

    def find_and_choose(self, measured: bool) -> dict:
        """A find in the long book, then its last result chosen; with `measured`, the web process's
        CPU once each has settled."""
        soak, driver = self.soak, self.soak.d
        found = soak.find(FIND_QUERY)
        self.steps["finds"] += 1
        if measured:
            soak.screenshot("soak_find")
            time.sleep(CPU_AFTER_S)
            self.cpu["after"].append(soak.cpu_share(CPU_SPAN_S))
        # A result chosen: the page comes and its match flashes for 3 s.
        chosen = driver.find_elements(By.CSS_SELECTOR, ".find-result")[-1]
        page = int(re.search(r"\d+", chosen.find_element(By.CSS_SELECTOR, ".find-result-label").text).group())
        chosen.click()
        if measured:
            clicked = time.monotonic()
            self.cpu["flash"].append(soak.cpu_share(CPU_SPAN_S))
            soak.screenshot("soak_find_jump")
            # A jump far from the page in view draws the pages around the result, which in this
            # window takes seconds for a long book's dense pages: the reading starts once they are
            # drawn, CPU_AFTER_S after the click at the earliest, and the drawing is told apart.
            drawing = soak.cpu_since()
            wait_until(lambda: driver.execute_script(PAGES_DRAWN_JS), "the pages around the chosen result drawn", 120)
            drawn = time.monotonic() - clicked
            self.drawing.append((drawn, drawing()))
            time.sleep(max(0.0, CPU_AFTER_S - drawn))
            self.cpu["after jump"].append(soak.cpu_share(CPU_SPAN_S))
            self.jump_threads.append(soak.busy_threads)
        # Read once it is drawn, as a person does.
        soak.wait_for(f".pdf-page[data-page=\"{page}\"] canvas", f"page {page} drawn after choosing a result", 60)
        soak.close_sidebar()
        return found

    def first_opening(self) -> None:
        """The long book's first opening: indexed, found in, opened again and found in, paged
        through and read deep."""
        self.find_rounds()
        paging = time.monotonic()
        self.soak.page_through(PAGES)
        paging = time.monotonic() - paging
        print(f"{PAGES} pages of {LONG_BOOK.name} paged through in {paging:.1f} s ({paging / PAGES * 1000:.0f} ms a page)",
              flush=True)
        self.read_deep()

    def find_rounds(self) -> None:
        """The long book indexed, found in with its CPU read, opened again and found in; the rows."""
        soak = self.soak
        # Right after the first opening the reader holds every page text it just sent.
        soak.until_indexed(self.longest)
        self.cpu["idle"].append(soak.cpu_share(CPU_SPAN_S))
        for _ in range(FIND_ROUNDS):
            self.finds["first"].append(self.find_and_choose(measured=True))
        for _ in range(FIND_ROUNDS):
            soak.close_book()
            soak.open_book(self.longest)
            self.finds["again"].append(soak.find(FIND_QUERY))
            self.steps["finds"] += 1
            soak.close_sidebar()
        print_find_rows(self.finds, self.cpu)
        print("  pages around the chosen result drawn after [" + ", ".join(f"{s:.1f}" for s, _ in self.drawing)
              + "] s, the web process meanwhile [" + ", ".join(f"{c * 100:.0f}" for _, c in self.drawing) + "] % of a core")
        for i, busy in enumerate(self.jump_threads):
            print(f"  busiest threads {span_text()} after choosing, round {i + 1}: "
                  + (", ".join(f"{name} {share * 100:.0f} %" for name, share in busy) or "none"))
        if soak.typing_dropped:
            print("  (the window took no text from key events in the find field: the query was set as an input event)")
        sys.stdout.flush()

    def read_deep(self) -> None:
        """Far jumps typed into the page field, jumps from the contents, zoom steps."""
        soak = self.soak
        for page in LONG_JUMPS:
            soak.jump_to(page)
        self.steps["page-field jumps"] += len(LONG_JUMPS)
        soak.outline_jumps(page_count(soak.d))
        self.steps["outline jumps"] += len(OUTLINE_AT)
        for label in ZOOM_STEPS:
            soak.zoom(label)
        self.steps["zoom steps"] += len(ZOOM_STEPS)

    def notebook_work(self, round_no: int, adds: int, moves: int) -> None:
        """The long book's notebook: its map edited, then cards answered in review and its text
        found on the Search screen."""
        soak = self.soak
        soak.map_edit(self.notebook, self.longest, adds, moves, round_no)
        self.steps["cards added"] += adds
        self.steps["cards moved"] += moves
        self.steps["cards answered"] += soak.review(REVIEW_ANSWERS)
        # The book was indexed at its opening: the Search screen finds its text.
        soak.search_everything(FIND_QUERY)
        self.steps["searches"] += 1

    def epub_find(self) -> None:
        found = self.soak.find(EPUB_QUERY)
        self.steps["EPUB finds"] += 1
        if self.steps["EPUB finds"] == 1:
            print(f"find \"{EPUB_QUERY}\" in {self.epub['title']}: {found['count']} in {found['s']:.2f} s", flush=True)

    def study_round(self, round_no: int) -> None:
        """The session's round, once every book has been opened: the long book read deep and
        searched, its notebook's work, and the EPUB searched."""
        soak = self.soak
        soak.open_book(self.longest)
        self.read_deep()
        self.find_and_choose(measured=False)
        soak.close_book()
        self.notebook_work(round_no, 1, MAP_MOVES)
        if self.epub:
            soak.open_book(self.epub)
            self.epub_find()
            soak.close_book()


def find_only(soak: Soak) -> None:
    """The long book's finds alone, in a library that holds only it."""
    [longest] = soak.import_books([str(LONG_BOOK)])
    session = Session(soak, longest, None)
    soak.open_book(session.longest)
    session.find_rounds()


def run(folder: Path) -> None:
    if not LONG_BOOK.exists():
        raise RuntimeError(f"{LONG_BOOK} is missing" + (" (apt-get install lilypond-doc-pdf)" if SESSION else ""))
    driver = start_session()
    # A find that reads every page through the engine takes tens of seconds in this window.
    driver.set_script_timeout(180)
    trace = TRACE
    try:
        soak = Soak(driver)
        paths = []
        i = 0
        if FIND_ONLY:
            find_only(soak)
            return
        while len(paths) < BOOKS - 1:
            if i % 3 == 2 or not PDFS:
                target = folder / f"novel-{i}.epub"
                target.write_bytes(chaptered_epub(f"Orchard Letters {i}"))
            else:
                # Copies, each a book of its own (a different hash).
                target = folder / f"book-{i}.pdf"
                target.write_bytes(PDFS[i % len(PDFS)].read_bytes() + f"\n% copy {i}\n".encode())
            paths.append(str(target))
            i += 1
        paths.insert(len(paths) // 2, str(LONG_BOOK))
        docs = soak.import_books(paths)
        start = soak.memory()
        baseline = None
        # Stored files are named by their hash: the long book is found by its place in the import.
        longest = docs[paths.index(str(LONG_BOOK))]
        session = Session(soak, longest, next((doc for doc in docs if doc["kind"] == "epub"), None))
        t0 = time.monotonic()
        for index, doc in enumerate(docs):
            if doc is longest:
                faces_before = soak.shared_faces()
                # The cards its reader made before: its map holds them from its first showing.
                soak.fill_map(soak.call("resolve_document_notebook", {"documentId": doc["id"]})["id"],
                              MAP_CARDS - MAP_ADDS)
            notebook = soak.open_book(doc)
            if doc is longest:
                session.notebook = notebook
                session.first_opening()
            elif doc is session.epub:
                # An EPUB read and searched: its find typed like the PDF's.
                session.epub_find()
            soak.round_of_views(doc, notebook)
            soak.close_book()
            if doc is longest:
                long_faces = soak.shared_faces() - faces_before
                session.notebook_work(0, MAP_ADDS, MAP_MOVES)
            if index == 0:
                baseline = soak.memory()
                baseline_held = soak.holdings()
            if trace:
                print(f"  after book {index + 1} ({doc['kind']}): PSS {mb(soak.memory()['Pss'])}; {held_text(soak.holdings())}",
                      flush=True)
                soak.snapshot(f"book{index + 1}")
        rounds = 0
        first_round_held = None
        while SESSION and time.monotonic() - t0 < SESSION_S:
            rounds += 1
            session.study_round(rounds)
            if rounds == 1:
                # Read as every figure is, once the page has been idle.
                soak.memory()
                first_round_held = soak.holdings()
            if trace:
                print(f"  after round {rounds} ({(time.monotonic() - t0) / 60:.1f} min): PSS {mb(soak.memory()['Pss'])}; "
                      f"{held_text(soak.holdings())}", flush=True)
                soak.snapshot(f"round{rounds}")
        end = soak.memory()
        end_held = soak.holdings()
        seconds = time.monotonic() - t0
        ratio = end["Pss"] / baseline["Pss"]
        steps = ", ".join(f"{n} {name}" for name, n in session.steps.items())
        print(f"soak (real window): {len(docs)} books opened and closed, {PAGES} pages of {LONG_BOOK.name} paged"
              + (f", {rounds} study rounds" if SESSION else "") + f"; {steps}; {seconds:.0f} s")
        print(f"  web process PSS: start {mb(start['Pss'])}, after the first book {mb(baseline['Pss'])}, "
              f"after the run {mb(end['Pss'])}: {ratio:.2f}x (target <= {TARGET}x)")
        print(f"  web process RSS: start {mb(start['Rss'])}, after the first book {mb(baseline['Rss'])}, "
              f"after the run {mb(end['Rss'])}: {end['Rss'] / baseline['Rss']:.2f}x")
        print(f"  the page holds, after the first book: {held_text(baseline_held)}; after the run: {held_text(end_held)}")
        print(f"  web process PSS by mapping after the first book: {kinds_text(baseline_held['kinds'])}")
        print(f"    after the run: {kinds_text(end_held['kinds'], baseline_held['kinds'])}")
        # A library's pages count in PSS divided among every process that has them resident (the
        # window's other processes, other windows on the machine): that share moves with them.
        own = [sum(kb for kind, kb in held["kinds"].items() if kind != "files") for held in (baseline_held, end_held)]
        print(f"  web process PSS without library files: after the first book {mb(own[0])}, after the run {mb(own[1])}: "
              f"{own[1] / own[0]:.2f}x")
        if soak.page_field_retypes:
            print(f"  (the page field was typed into again {soak.page_field_retypes} times: the digits had joined the old number)")
        verdict("real-window study-session web process PSS", f"{ratio:.2f}x", f"{TARGET}x", ratio <= TARGET)
        # What the C allocator keeps resident: freed pixels and textures it holds on to show here.
        heaps = [held["kinds"].get("malloc heap", 0) + held["kinds"].get("thread malloc heaps", 0)
                 for held in (baseline_held, end_held)]
        verdict("real-window study-session web process C allocator heaps", f"{heaps[1] / heaps[0]:.2f}x "
                f"({mb(heaps[0])} -> {mb(heaps[1])})", f"{TARGET}x", heaps[1] <= TARGET * heaps[0])
        if first_round_held is not None and rounds > 1:
            # Each round opens the same books again: what their first round left is all they need,
            # so the main heap of the C allocator (where a font face's data stays) ends where the
            # first round left it.
            main = [held["kinds"].get("malloc heap", 0) for held in (first_round_held, end_held)]
            verdict(f"real-window study-session C allocator main heap over {rounds - 1} more rounds",
                    f"{main[1] / main[0]:.2f}x ({mb(main[0])} -> {mb(main[1])})", f"{ROUND_TARGET}x",
                    main[1] <= ROUND_TARGET * main[0])
        verdict(f"real-window font faces made by {LONG_BOOK.name}'s first reading", str(long_faces),
                f"<= {BOOK_FACES}", long_faces <= BOOK_FACES)
        # Every book is closed by now: a font face of a PDF is one a closed book left installed.
        verdict("real-window font faces of closed PDFs left on the page", str(end_held["pdfFonts"]), "0",
                end_held["pdfFonts"] == 0)
    except Exception:
        Soak(driver).screenshot("soak_failed")
        raise
    finally:
        driver.quit()


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: soak_bench.py /path/to/kestrovan", file=sys.stderr)
        return 2
    suite.BINARY = os.path.realpath(sys.argv[1])
    root = fresh_environment("kestrovan-soak-")
    suite.ENV_ROOT = root
    (root / "books").mkdir()
    try:
        run(root / "books")
        return 0
    finally:
        wait_until(lambda: not app_processes(), "the window to close")
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
