// @vitest-environment node
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { bench, describe } from 'vitest';
import { findInPages, pageResult } from '../reader/model/find';

// Find over the page texts of a long typeset book (1,221 pages of about 2,600 characters with the
// curly quotes, dashes, ligatures and accents such books are set with), against a plain search over
// the same texts: each page lower-cased whole and searched with indexOf, its hits cut as results.
// KESTROVAN_BENCH_SHORT=1 gives the few-second run of the test command.
const short = process.env.KESTROVAN_BENCH_SHORT === '1';
const options = short ? { time: 1000, warmupTime: 300, warmupIterations: 3 } : { time: 5000, warmupTime: 1000, warmupIterations: 10 };
const TARGET = 1.5;
const PAGES = 1221;
const QUERY = 'NFSS';

const sentences = [
  'The “font selection scheme” chooses a shape from the family, series and encoding in force.',
  'Each command is defined with \\def — or, where its arguments are checked, with \\newcommand.',
  'A ﬁle of ﬂoating material is read once; the café example shows accents kept as typed.',
  'Its size is set to 10pt–12pt, and the baseline skip follows the size’s own value.',
  'When NFSS was introduced the old commands kept working through a compatibility layer.',
  'Ordinary text runs on for lines of plain words, so most of a page is like this one here.',
];

/** Page texts as the core's page index holds them: their words joined by single blanks. */
function bookPages(): string[] {
  const pages: string[] = [];
  for (let p = 0; p < PAGES; p++) {
    // The query's word on one page in nine, as a term of a manual is.
    const parts: string[] = [`${p + 1}`, p % 9 === 0 ? `See ${QUERY} for the details.` : 'See the scheme for the details.'];
    for (let i = 0; parts.join(' ').length < 2600; i++) parts.push(sentences[(p * 7 + i) % sentences.length]!.replace(QUERY, 'the scheme'));
    pages.push(parts.join(' '));
  }
  return pages;
}

const pages = bookPages();
const pageText = (page: number) => Promise.resolve(pages[page - 1] ?? '');

/** The yardstick: each page lower-cased whole and searched for the lower-cased query. */
async function plainSearch(): Promise<number> {
  const needle = QUERY.toLowerCase();
  let count = 0;
  for (let page = 1; page <= PAGES; page++) {
    const text = await pageText(page);
    const hay = text.toLowerCase();
    for (let at = hay.indexOf(needle); at !== -1; at = hay.indexOf(needle, at + needle.length)) {
      pageResult(page, text, { start: at, end: at + needle.length });
      count += 1;
    }
  }
  return count;
}

type Kind = 'plain' | 'find';
const searches: Record<Kind, () => Promise<number>> = {
  plain: plainSearch,
  find: async () => (await findInPages(PAGES, pageText, QUERY)).length,
};
const counts: Record<Kind, number> = { plain: 0, find: 0 };
async function timed(kind: Kind) {
  const start = performance.now();
  counts[kind] = await searches[kind]();
  return performance.now() - start;
}
// The verdict's samples: both searches one after the other, the first of the two taken in turn, so
// a busy spell on a shared machine falls on both sides of a pair rather than on one side's run.
const pairs: Record<Kind, number>[] = [];
async function pair() {
  const order: Kind[] = pairs.length % 2 ? ['find', 'plain'] : ['plain', 'find'];
  const took = { plain: 0, find: 0 };
  for (const kind of order) took[kind] = await timed(kind);
  pairs.push(took);
}
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;

describe(`find "${QUERY}" over ${PAGES} page texts of a typeset book (target: ${TARGET}x a plain search)`, () => {
  bench('plain lower-cased search (yardstick)', async () => void (await timed('plain')), options);

  bench('find in pages', async () => void (await timed('find')), options);

  bench('both in turn (the verdict)', pair, {
    ...options,
    setup: (_task, mode) => void (mode === 'run' && (pairs.length = 0)),
    teardown: (_task, mode) => void (mode === 'run' && report()),
  });
});

function report() {
  const plain = median(pairs.map((p) => p.plain));
  const find = median(pairs.map((p) => p.find));
  const ratio = median(pairs.map((p) => p.find / p.plain));
  const sameCount = counts.find === counts.plain;
  const met = sameCount && ratio <= TARGET;
  console.log(
    `find in pages: median ${find.toFixed(1)} ms for ${counts.find} matches; plain search ${plain.toFixed(1)} ms for ${counts.plain}; ` +
      `median of ${pairs.length} pairs taken in turn ${ratio.toFixed(2)}x (target ${TARGET}x ${met ? 'met' : 'MISSED'})`,
  );
  console.log(`verdict: find over a book's page texts: ${ratio.toFixed(2)}x${sameCount ? '' : ' with another count'} (goal ${TARGET}x) ${met ? 'met' : 'MISSED'}`);
  const dir = process.env.KESTROVAN_ARTIFACTS;
  if (dir) {
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'find_bench.json'), JSON.stringify({ pages: PAGES, query: QUERY, plainMedianMs: plain, findMedianMs: find, ratio, counts, target: TARGET, met }, null, 2));
  }
}
