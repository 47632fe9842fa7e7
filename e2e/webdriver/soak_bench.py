"""Memory soak benchmark in the real window (WebKitGTK under Xvfb): not a test, it prints figures.

    xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" /usr/bin/python3 soak_bench.py /path/to/kestrovan

The browser soak (e2e/browser/soak_bench.mjs) in the window the user has: books opened and closed in
turn (20, or 6 with KESTROVAN_BENCH_SHORT=1), each followed by a round of the other screens and its
notebook's views; 200 pages of source2e.pdf (15 short) paged through in the middle, then far jumps
typed into its page field and zoom steps, with a find in it right after its first opening (and the
web process's CPU after it) and another each time it is opened again, and its text found on the
Search screen; the first EPUB searched with its find. The web process's memory (WebKitWebProcess:
proportional and resident set from /proc) after the run is reported beside its level after the
first book was opened and closed, the yardstick of the same run (goal: at most 1.5 times that
level), as a `verdict:` line. WebKit has no collection on demand: each figure is read once the page
has been idle for a while. KESTROVAN_SOAK_TRACE=1 prints the level after each book.
"""

import json
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import suite
from suite import FETCH_JS, app_processes, fresh_environment, start_session, wait_until

HERE = Path(__file__).resolve().parent
SHORT = os.environ.get("KESTROVAN_BENCH_SHORT") == "1"
BOOKS = 6 if SHORT else 20
PAGES = 15 if SHORT else 200
TARGET = 1.5
IDLE_S = 4
# The first find in the long book opened again, beside a find right after its first opening.
FIND_QUERY = "NFSS"
FIND_TARGET = 1.5
FIND_ROUNDS = 1 if SHORT else 3
# The web process once a find has settled: at most this share of a core, read over CPU_SPAN_S
# from CPU_AFTER_S after the count showed.
CPU_TARGET = 0.05
CPU_AFTER_S = 5
CPU_SPAN_S = 3
# Far jumps typed into the page field of the long book, and zoom steps after them.
LONG_JUMPS = (800, 1200, 300) if SHORT else (400, 800, 1200, 620, 100, 1000, 300)
ZOOM_STEPS = ("Zoom in", "Zoom out") if SHORT else ("Zoom in", "Zoom in", "Zoom out", "Zoom out", "Zoom out", "Zoom in")
EPUB_QUERY = "Figure"
LONG_BOOK = Path("/usr/share/doc/texlive-doc/latex/base/source2e.pdf")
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


def rollup(pid: int) -> dict:
    """Pss and Rss of a process, in kB."""
    fields = {}
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        name, _, rest = line.partition(":")
        if name in ("Pss", "Rss"):
            fields[name] = int(rest.split()[0])
    return fields


class Soak:
    def __init__(self, driver):
        self.d = driver
        self.typing_dropped = False

    def call(self, command: str, args: dict = None):
        status, _, text = self.d.execute_async_script(
            FETCH_JS, f"/ipc/{command}", {"method": "POST", "body": json.dumps(args or {})})
        if status != 200:
            raise RuntimeError(f"{command}: {status} {text}")
        return json.loads(text)

    def go(self, route: str) -> None:
        self.d.execute_script("location.hash = arguments[0]", f"#{route}")

    def wait_for(self, selector: str, what: str, timeout: float = 60) -> None:
        wait_until(lambda: self.d.execute_script("return document.querySelector(arguments[0]) !== null", selector),
                   what, timeout)

    def memory(self) -> dict:
        time.sleep(IDLE_S)
        sizes = [rollup(pid) for pid in web_processes()]
        # The page's process is the largest; a spare one stays small.
        return max(sizes, key=lambda s: s.get("Pss", 0)) if sizes else {"Pss": 0, "Rss": 0}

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

    def web_process(self) -> int:
        """The page's web process: the one with the most memory."""
        return max(web_processes(), key=lambda pid: rollup(pid).get("Pss", 0))

    def cpu_share(self, seconds: float) -> float:
        """The page's web process's CPU over the next `seconds`, as a share of one core."""
        pid = self.web_process()
        t0, c0 = time.monotonic(), cpu_seconds(pid)
        time.sleep(seconds)
        return (cpu_seconds(pid) - c0) / (time.monotonic() - t0)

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
        wait_until(lambda: self.call("is_document_indexed", {"documentId": doc["id"]}), f"{doc['title']} indexed", 300)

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
        field.click()
        # What the field holds is replaced, whether or not the click selected it.
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(str(page), Keys.ENTER)
        self.wait_for(f".pdf-page[data-page=\"{page}\"] canvas", f"page {page} drawn after the jump", 60)

    def zoom(self, label: str) -> None:
        """Clicks Zoom in or Zoom out and waits until the pages in view are drawn at the new width."""
        d = self.d
        before = d.execute_script("return document.querySelector('.pdf-toolbar-percent').textContent")
        d.find_element(By.CSS_SELECTOR, f"button[aria-label='{label}']").click()
        wait_until(lambda: d.execute_script(ZOOM_DRAWN_JS, before), f"the pages drawn after {label}", 60)

    def read_deep(self) -> None:
        """What a reader does in a long book beyond paging: page-field jumps far in and back,
        zoom steps in and out, each waited for until drawn."""
        for page in LONG_JUMPS:
            self.jump_to(page)
        for label in ZOOM_STEPS:
            self.zoom(label)

    def search_everything(self, query: str) -> None:
        """The Search screen, the query typed, until its results show."""
        self.go("/search")
        field = self.d.find_element(By.CSS_SELECTOR, "input[type=search][aria-label='Search everything']")
        field.click()
        field.send_keys(query)
        self.wait_for(".search-group", f"search results for {query}", 60)

    def round_of_views(self, doc: dict, notebook: str) -> None:
        for view in ("map", "split", "reader"):
            self.go(f"/notebook/{notebook}?doc={doc['id']}&view={view}")
            self.wait_for(".workspace-header", f"the {view} view", 30)
            time.sleep(0.15)
        for route in ("/review", "/search", "/stats", "/library"):
            self.go(route)
            self.wait_for("h1", route, 30)

    def close_book(self) -> None:
        self.go("/library")
        self.wait_for(".library-card", "the Library")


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


def verdict(row: str, figure: str, goal: str, met: bool) -> None:
    """One target's line, in the form every benchmark prints (e2e/bench/verdict.mjs)."""
    print(f"verdict: {row}: {figure} (goal {goal}) {'met' if met else 'MISSED'}")


def print_find_rows(finds: dict, cpu: dict) -> None:
    """The find row (each reopened find over the median find after the first opening) and the web
    process's CPU after a find beside the same page idle before it, each met or MISSED."""
    first = sorted(f["s"] for f in finds["first"])
    yardstick = first[len(first) // 2]
    ratios = [f["s"] / yardstick for f in finds["again"]]
    same = all(f["count"] == finds["first"][0]["count"] and f["results"] == finds["first"][0]["results"]
               for f in finds["again"])
    seconds = lambda fs: ", ".join(f"{f['s']:.2f}" for f in fs)  # noqa: E731
    print(f"find \"{FIND_QUERY}\" in source2e ({finds['first'][0]['count']}): right after the first opening "
          f"{seconds(finds['first'])} s; first find after opening it again {seconds(finds['again'])} s")
    print(f"  ratio [{min(ratios):.2f}-{max(ratios):.2f}]x; results {'the same' if same else 'DIFFERENT'}")
    verdict("real-window first find in a PDF opened again, beside a find right after its first opening",
            f"{max(ratios):.2f}x", f"{FIND_TARGET}x", max(ratios) <= FIND_TARGET)
    share = lambda key: ", ".join(f"{c * 100:.1f}" for c in cpu[key])  # noqa: E731
    settled = max(cpu["after"] + cpu["after jump"])
    print(f"web process CPU {CPU_AFTER_S}-{CPU_AFTER_S + CPU_SPAN_S} s after a find: [{share('after')}] % of a core, "
          f"{CPU_AFTER_S}-{CPU_AFTER_S + CPU_SPAN_S} s after choosing a result [{share('after jump')}] %, "
          f"idle before the find [{share('idle')}] %")
    verdict(f"real-window web process CPU {CPU_AFTER_S} s after a find", f"{settled * 100:.1f} %",
            f"< {CPU_TARGET * 100:.0f} %", settled < CPU_TARGET)
    print(f"  while the chosen result flashes (0-{CPU_SPAN_S} s): [{share('flash')}] % of a core")
    if not same:
        raise RuntimeError("find in the book opened again gave other results than right after its first opening")


def run(folder: Path) -> None:
    if not LONG_BOOK.exists():
        raise RuntimeError(f"{LONG_BOOK} is missing")
    driver = start_session()
    # A find that reads every page through the engine takes tens of seconds in this window.
    driver.set_script_timeout(180)
    try:
        soak = Soak(driver)
        paths = []
        i = 0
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
        docs = [o["document"] for o in soak.call("import_documents", {"paths": paths})]
        # The Library finds the PDFs without page count and runs their pass; the soak starts after it.
        driver.refresh()
        soak.wait_for(".library-card", "the Library")
        wait_until(lambda: driver.execute_script("return document.querySelector('.library-drop-status') === null"),
                   "the metadata pass", 900)
        start = soak.memory()
        baseline = None
        # Stored files are named by their hash: the long book is found by its place in the import.
        longest = docs[paths.index(str(LONG_BOOK))]
        finds = {"first": [], "again": []}
        cpu = {"idle": [], "after": [], "flash": [], "after jump": []}
        epub_found = False
        t0 = time.monotonic()
        for index, doc in enumerate(docs):
            notebook = soak.open_book(doc)
            if doc is longest:
                # Right after the first opening the reader holds every page text it just sent.
                soak.until_indexed(doc)
                cpu["idle"].append(soak.cpu_share(CPU_SPAN_S))
                for _ in range(FIND_ROUNDS):
                    finds["first"].append(soak.find(FIND_QUERY))
                    soak.screenshot("soak_find")
                    time.sleep(CPU_AFTER_S)
                    cpu["after"].append(soak.cpu_share(CPU_SPAN_S))
                    # A result chosen: the page comes and its match flashes for 3 s.
                    driver.find_elements(By.CSS_SELECTOR, ".find-result")[-1].click()
                    cpu["flash"].append(soak.cpu_share(CPU_SPAN_S))
                    soak.screenshot("soak_find_jump")
                    time.sleep(CPU_AFTER_S - CPU_SPAN_S)
                    cpu["after jump"].append(soak.cpu_share(CPU_SPAN_S))
                    soak.close_sidebar()
                for _ in range(FIND_ROUNDS):
                    soak.close_book()
                    soak.open_book(doc)
                    finds["again"].append(soak.find(FIND_QUERY))
                    soak.close_sidebar()
                print_find_rows(finds, cpu)
                if soak.typing_dropped:
                    print("  (the window took no text from key events in the find field: the query was set as an input event)")
                sys.stdout.flush()
                soak.page_through(PAGES)
                soak.read_deep()
            elif doc["kind"] == "epub" and not epub_found:
                # An EPUB read and searched: its find typed like the PDF's.
                found = soak.find(EPUB_QUERY)
                epub_found = True
                print(f"find \"{EPUB_QUERY}\" in {doc['title']}: {found['count']} in {found['s']:.2f} s", flush=True)
            soak.round_of_views(doc, notebook)
            if doc is longest:
                # The book was indexed at its opening: the Search screen finds its text.
                soak.search_everything(FIND_QUERY)
            soak.close_book()
            if index == 0:
                baseline = soak.memory()
            if os.environ.get("KESTROVAN_SOAK_TRACE") == "1":
                now = soak.memory()
                print(f"  after book {index + 1} ({doc['kind']}): PSS {mb(now['Pss'])}", flush=True)
        end = soak.memory()
        seconds = time.monotonic() - t0
        ratio = end["Pss"] / baseline["Pss"]
        print(f"soak (real window): {len(docs)} books opened and closed, {PAGES} pages of source2e paged, "
              f"{len(LONG_JUMPS)} page-field jumps and {len(ZOOM_STEPS)} zoom steps in it, an EPUB and the Search screen searched, "
              f"{seconds:.0f} s")
        print(f"  web process PSS: start {mb(start['Pss'])}, after the first book {mb(baseline['Pss'])}, "
              f"after the run {mb(end['Pss'])}: {ratio:.2f}x (target <= {TARGET}x)")
        print(f"  web process RSS: start {mb(start['Rss'])}, after the first book {mb(baseline['Rss'])}, "
              f"after the run {mb(end['Rss'])}: {end['Rss'] / baseline['Rss']:.2f}x")
        verdict("real-window study-session web process PSS", f"{ratio:.2f}x", f"{TARGET}x", ratio <= TARGET)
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
