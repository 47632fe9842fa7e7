// What the browser suites read in the section frames of an open EPUB.

/**
 * Runs in a section frame: where the words `text` are laid out, or null while they are not (a frame that is
 * still loading or hidden has the text but no boxes for it).
 */
export function textBox(t) {
  const walker = document.createTreeWalker(document.body ?? document, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const at = node.data.indexOf(t);
    if (at < 0) continue;
    const range = document.createRange();
    range.setStart(node, at);
    range.setEnd(node, at + t.length);
    const rects = [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0);
    if (rects.length === 0) return null;
    const [r, last] = [rects[0], rects[rects.length - 1]];
    return { x: r.left, y: r.top, w: r.width, h: r.height, endX: last.right, endY: last.top + last.height / 2 };
  }
  return null;
}

/**
 * Where the words `text` lie inside the book's view: the section frame, the words' box in it and the
 * frame's box on the page; null while they are not on screen (a section is laid out in columns side
 * by side: only those inside the view are shown).
 */
export async function onScreen(page, text) {
  const view = await page.locator('.epub-view').boundingBox();
  if (!view) return null;
  for (const frame of page.frames()) {
    if (!frame.url().startsWith('blob:')) continue;
    const box = await frame.evaluate(textBox, text).catch(() => null);
    const at = box && (await (await frame.frameElement()).boundingBox());
    const x = at && at.x + box.x;
    const y = at && at.y + box.y;
    if (at && x >= view.x && x + box.w <= view.x + view.width && y >= view.y && y + box.h <= view.y + view.height) return { frame, box, at };
  }
  return null;
}
