"""Small books for the real-window tests, made by the browser suite's own builders
(e2e/browser/fixtures/books.mjs), so both suites import the same bytes."""

import base64
import json
import subprocess
import tempfile
from pathlib import Path

BUILDERS = Path(__file__).resolve().parents[1] / "browser" / "fixtures" / "books.mjs"
_SCRIPT = """
const [builders, kind, options] = process.argv.slice(1);
const books = await import(builders);
const bytes = kind === 'pdf' ? books.buildPdf(JSON.parse(options)) : books.buildEpub(JSON.parse(options));
process.stdout.write(bytes);
"""


def _build(kind: str, title: str, author: str) -> bytes:
    options = json.dumps({"title": title, "author": author})
    return subprocess.run(
        ["node", "--input-type=module", "-e", _SCRIPT, BUILDERS.as_uri(), kind, options],
        check=True, capture_output=True).stdout


def build_pdf(title: str, author: str) -> bytes:
    """A one-page PDF that looks like a book cover, with its title and author."""
    return _build("pdf", title, author)


def build_epub(title: str, author: str) -> bytes:
    """A one-chapter EPUB with its title, author and a PNG cover."""
    return _build("epub", title, author)


EPUB_BUILDERS = Path(__file__).resolve().parents[1] / "browser" / "fixtures" / "epubBooks.mjs"
_EPUB_SCRIPT = """
const [builders, kind] = process.argv.slice(1);
const books = await import(builders);
const build = { hostile: books.buildHostileEpub, fragments: books.buildFragmentEpub }[kind] ?? books.buildChapteredEpub;
process.stdout.write(build());
"""


def _build_epub_book(kind: str) -> bytes:
    return subprocess.run(
        ["node", "--input-type=module", "-e", _EPUB_SCRIPT, EPUB_BUILDERS.as_uri(), kind],
        check=True, capture_output=True).stdout


def build_chaptered_epub() -> bytes:
    """The reader suite's book of six chapters with figures and a cover."""
    return _build_epub_book("chaptered")


def build_hostile_epub() -> bytes:
    """The reader suite's book that tries every way out of its frames."""
    return _build_epub_book("hostile")


def build_fragment_epub() -> bytes:
    """The reader suite's book whose manifest items point into shared files (`part1.xhtml#h2`, ...)."""
    return _build_epub_book("fragments")


LAYOUT_BUILDERS = Path(__file__).resolve().parents[1] / "browser" / "fixtures" / "epubLayouts.mjs"
_LAYOUT_SCRIPT = """
const { layoutBooks } = await import(process.argv[1]);
process.stdout.write(JSON.stringify(layoutBooks().map(({ bytes, ...book }) => ({ ...book, bytes: bytes.toString('base64') }))));
"""


def layout_books() -> list:
    """The reader suite's books in publishers' layouts (fixed, right to left, scrolled, language-map
    creators): name, bytes, title, authors and the words on their last page."""
    out = subprocess.run(["node", "--input-type=module", "-e", _LAYOUT_SCRIPT, LAYOUT_BUILDERS.as_uri()],
                         check=True, capture_output=True).stdout
    return [{**book, "bytes": base64.b64decode(book["bytes"])} for book in json.loads(out)]


SHAPE_BUILDERS = Path(__file__).resolve().parents[1] / "browser" / "fixtures" / "epubShapes.mjs"
_SHAPES_SCRIPT = """
const [builders, folder, ...names] = process.argv.slice(1);
const books = await import(builders);
const { writeFileSync } = await import('node:fs');
for (const name of names) writeFileSync(`${folder}/${name}.epub`, books[name]());
"""


def build_shape_epubs(names: list) -> dict:
    """The browser suite's books in publishers' shapes (epubShapes.mjs), by builder name
    (`buildFallbackEpub`, ...): each builder's bytes, written by node into a folder of their own."""
    with tempfile.TemporaryDirectory(prefix="kestrovan-wd-shapes-") as folder:
        subprocess.run(["node", "--input-type=module", "-e", _SHAPES_SCRIPT, SHAPE_BUILDERS.as_uri(), folder, *names],
                       check=True, capture_output=True)
        return {name: (Path(folder) / f"{name}.epub").read_bytes() for name in names}


# The packaging guide as Debian ships it (package ubuntu-packaging-guide-epub): a real book.
PACKAGING_GUIDE = Path("/usr/share/doc/ubuntu-packaging-guide-epub/ubuntu-packaging-guide.epub")
