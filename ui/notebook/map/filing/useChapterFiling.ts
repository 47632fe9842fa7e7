import { useQueryClient } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { toast } from '../../../kit/components/Notices';
import { errorText } from '../../../kit/model/errorText';
import { sourceIndexStates } from '../../../shell/bridge/assistant';
import { listCardsQuery, useCreateCardGroup, useSetCardGroupActive, useSetCardPlacements } from '../../../shell/bridge/cards';
import { listDocumentsQuery } from '../../../shell/bridge/documents';
import { listDocumentChaptersQuery } from '../../../shell/bridge/reading';
import type { Card, Chapter } from '../../../shell/bridge/types';
import type { GeometryNode } from '../model/geometry';
import type { HistoryEntry } from '../model/history';
import type { Density } from '../model/layout';
import { bookIds, type FilingPlan, filingPlan, planHasCandidates } from './model/analysis';
import {
  type FilingCommands,
  filingCounts,
  filingHistoryEntry,
  filingNotice,
  filingSteps,
  runFiling,
} from './model/application';
import { filingMenuLabel } from './model/texts';
import type { ChapterFilingDialogProps } from './ChapterFilingDialog';

export interface ChapterFilingOptions {
  notebookId: string;
  /** The cards the canvas shows in its scope (tag filter and focus applied); the candidates come from these. */
  scopeCards: readonly Card[];
  density: Density;
  /** The canvas's nodes at the moment of filing: new groups go right of them, new members below a group's own. */
  getNodes: () => readonly GeometryNode[];
  /** The canvas history's `recordApplied`. */
  recordApplied: (entry: HistoryEntry) => Promise<boolean> | boolean;
  /** Called after a filing changed the map, so the canvas fits all nodes on the next frame. */
  onFiled?: () => void;
}

export interface ChapterFiling {
  /** The analysis is running: the menu item is disabled and shows `menuLabel`. */
  analysing: boolean;
  menuLabel: string;
  /** The menu action; keep the menu open while `analysing`. */
  start: () => Promise<void>;
  dialogProps: ChapterFilingDialogProps;
}

/**
 * Filing loose excerpt cards by chapter: `start` reads the books' chapters and opens the plan in the
 * dialog (or shows why there is nothing to do); the dialog's button files the cards and records one
 * history entry covering every command that was answered, also when a later one failed.
 */
export function useChapterFiling(options: ChapterFilingOptions): ChapterFiling {
  const { notebookId } = options;
  const qc = useQueryClient();
  const [analysing, setAnalysing] = useState(false);
  const [applying, setApplying] = useState(false);
  const [opened, setOpened] = useState<{ plan: FilingPlan; allCards: readonly Card[] } | null>(null);
  const latest = useRef(options);
  latest.current = options;

  const setActive = useSetCardGroupActive(notebookId);
  const place = useSetCardPlacements(notebookId);
  const create = useCreateCardGroup(notebookId);
  const commands: FilingCommands = {
    setCardGroupActive: (change) => setActive.mutateAsync(change),
    setCardPlacements: (members) => place.mutateAsync(members),
    createCardGroup: (group) => create.mutateAsync(group),
  };

  const start = async () => {
    if (analysing) return;
    setAnalysing(true);
    try {
      const allCards = await qc.ensureQueryData(listCardsQuery(notebookId));
      const books = bookIds(allCards);
      if (books.length === 0) {
        toast.info('No excerpts from a book are available to file by chapter');
        return;
      }
      const [chapterLists, indexStates, documents] = await Promise.all([
        Promise.all(books.map((id) => qc.fetchQuery(listDocumentChaptersQuery(id)))),
        sourceIndexStates(books),
        qc.ensureQueryData(listDocumentsQuery()),
      ]);
      const plan = filingPlan({
        allCards,
        scopeCards: latest.current.scopeCards,
        chapters: new Map<string, Chapter[]>(books.map((id, i) => [id, chapterLists[i]!])),
        indexStates,
        documentTitles: new Map(documents.map((d) => [d.id, d.title])),
      });
      if (!planHasCandidates(plan)) {
        toast.info('No unfiled excerpts or duplicate chapter groups here');
        return;
      }
      setOpened({ plan, allCards });
    } catch (error) {
      toast.error(`Could not read chapters: ${errorText(error)}`);
    } finally {
      setAnalysing(false);
    }
  };

  const apply = async () => {
    if (!opened || applying) return;
    const { getNodes, density, recordApplied, onFiled } = latest.current;
    setApplying(true);
    const steps = filingSteps(opened.plan, { allCards: opened.allCards, nodes: getNodes(), density });
    const run = await runFiling(steps, commands);
    setApplying(false);
    if (run.applied.length > 0) {
      const recorded = await recordApplied(filingHistoryEntry(run.applied, commands));
      if (!recorded) toast.error('Could not add chapter filing to canvas history');
      setOpened(null);
      onFiled?.();
    }
    if (run.error !== null) {
      toast.error(`Could not file cards by chapter: ${errorText(run.error)}`);
      return;
    }
    setOpened(null);
    toast.success(filingNotice(filingCounts(run.applied)));
  };

  return {
    analysing,
    menuLabel: filingMenuLabel(analysing),
    start,
    dialogProps: {
      plan: opened?.plan ?? null,
      applying,
      onApply: () => void apply(),
      onOpenChange: (open) => {
        if (!open && !applying) setOpened(null);
      },
    },
  };
}
