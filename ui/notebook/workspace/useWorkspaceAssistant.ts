// The workspace's side of the assistant: the Ask tab's toggle and the chapter summaries a reader asks for.
import { useState } from 'react';
import type { SummaryRequest } from '../../assistant/components/AssistantPanel';
import type { ChapterBinding } from '../../shell/bridge/types';
import { assistantVisible, type PaneView, type StudyTab, toggleAsk } from '../model/layout';

export function useWorkspaceAssistant(
  chosenView: PaneView,
  effective: PaneView,
  tab: StudyTab,
  chooseView: (view: PaneView) => void,
  chooseTab: (tab: StudyTab) => void,
) {
  const [summaryRequest, setSummaryRequest] = useState<SummaryRequest | null>(null);
  const askVisible = assistantVisible(effective, tab);
  const onAsk = () => {
    const next = toggleAsk(chosenView, effective, tab);
    if (next.view !== chosenView) chooseView(next.view);
    chooseTab(next.tab);
  };
  /** Opens the Ask tab (beside the reader when it was alone) and asks for the chapter's summary. */
  const onSummariseChapter = (binding: ChapterBinding) => {
    if (chosenView === 'reader') chooseView('split');
    chooseTab('ask');
    setSummaryRequest({ ...binding, at: Date.now() });
  };
  return { summaryRequest, askVisible, onAsk, onSummariseChapter };
}
