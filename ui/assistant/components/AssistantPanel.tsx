import { useQuery, useQueryClient } from '@tanstack/react-query';
import { memo, type RefObject, useCallback, useEffect, useEffectEvent, useMemo, useRef, useState } from 'react';
import { Button } from '../../kit/components/Button';
import { toast } from '../../kit/components/Notices';
import { BookIcon, PlusIcon } from '../../kit/components/icons';
import { errorText } from '../../kit/model/errorText';
import {
  llmAsk,
  refreshConversation,
  summarizeChapter,
  useCreateChatThread,
  useDeleteChatThread,
  useListChatMessages,
  useListChatThreads,
  useLlmSettings,
} from '../../shell/bridge/assistant';
import { listDocumentChaptersQuery } from '../../shell/bridge/reading';
import type { Chapter, ChapterBinding, ChatMessage, ChatThread, Citation, LlmSettingsView } from '../../shell/bridge/types';
import { IndexStatusStrip } from '../../indexing/components/IndexStatusStrip';
import { activeBinding, chosenBinding, isConfigured } from '../model/conversation';
import { AssistantMessage } from './AssistantMessage';
import { ChapterMenu, SummaryLanguageMenu } from './ScopeMenus';
import { ChatModelPicker } from './ChatModelPicker';
import { QuestionBox } from './QuestionBox';
import { StreamingMessage } from './StreamingMessage';
import { ThreadList } from './ThreadList';
import { type LlmStream, useLlmStream, useStreamState } from './useLlmStream';
import './assistant.css';

// Summary requests already handled; kept across remounts so returning to the tab does not repeat one.
const handledSummaries = new Set<number>();
const noMessages: ChatMessage[] = [];
const noChapters: Chapter[] = [];

/** A chapter summary asked for from a reader; `at` tells one request from the next. */
export interface SummaryRequest extends ChapterBinding {
  at: number;
}

export interface AssistantPanelProps {
  notebookId: string;
  documentId: string | null;
  documentTitle: string | null;
  onCitationJump: (citation: Pick<Citation, 'documentId' | 'pageStart'>) => void;
  summaryRequest: SummaryRequest | null;
}

/** The Ask tab: conversations about the open document, streamed answers and chapter summaries. */
export function AssistantPanel(props: AssistantPanelProps) {
  const settings = useLlmSettings().data;
  // The stream lives as long as the tab: leaving the tab cancels a running request, while a
  // switch to another document, or to none, only resets it and the core's answer is ignored.
  const stream = useLlmStream();
  const { reset } = stream;
  const noDocument = props.documentId === null;
  useEffect(() => {
    if (noDocument) reset();
  }, [noDocument, reset]);
  if (!settings) return null;
  if (!isConfigured(settings)) {
    return <p className="assistant-empty">Set up a model under Settings → Assistant to ask questions about your sources.</p>;
  }
  if (props.documentId === null) {
    return (
      <p className="assistant-empty">
        Open a source to ask about it. Each conversation belongs to the book it was started from.
      </p>
    );
  }
  return <Conversation {...props} documentId={props.documentId} settings={settings} stream={stream} />;
}

interface ConversationProps extends AssistantPanelProps {
  documentId: string;
  settings: LlmSettingsView;
  stream: LlmStream;
}

function Conversation({ notebookId, documentId, documentTitle, onCitationJump, summaryRequest, settings, stream }: ConversationProps) {
  const qc = useQueryClient();
  const status = useStreamState(stream.store, (s) => s.status);
  const [activeId, setActiveId] = useState<string | null>(null);
  const [newMode, setNewMode] = useState(false);
  const [pending, setPending] = useState<string | null>(null);
  const [chosen, setChosen] = useState<Chapter | null>(null);
  const [language, setLanguage] = useState<string | null>(null);
  const [shownDocument, setShownDocument] = useState(documentId);
  const runs = useRef(0);
  // Set while a conversation is being created, so a second question cannot create another.
  const starting = useRef(false);

  const threadsQuery = useListChatThreads(notebookId);
  const threads = (threadsQuery.data ?? []).filter((t) => t.documentId === documentId);
  const active = threads.find((t) => t.id === activeId) ?? null;
  const stored = useListChatMessages(active?.id ?? null).data ?? noMessages;
  const messages = useMemo(() => withoutPending(stored, pending), [stored, pending]);
  const chapters = useQuery(listDocumentChaptersQuery(documentId)).data ?? noChapters;
  const binding = activeBinding(active) ?? chosenBinding(chosen);
  const scopeIds = useMemo(() => [documentId], [documentId]);
  const { reset } = stream;

  if (shownDocument !== documentId) {
    setShownDocument(documentId);
    setActiveId(null);
    setNewMode(false);
    setChosen(null);
    setPending(null);
  }
  useEffect(() => {
    reset();
  }, [documentId, reset]);

  const firstThread = threads[0]?.id ?? null;
  useEffect(() => {
    if (active !== null || newMode || firstThread === null) return;
    setActiveId(firstThread);
    reset();
  }, [active, newMode, firstThread, reset]);

  const createThread = useCreateChatThread();
  const deleteThread = useDeleteChatThread(notebookId);
  const startThread = async (chapter: ChapterBinding | null): Promise<ChatThread | null> => {
    starting.current = true;
    try {
      const thread = await createThread.mutateAsync({ notebookId, documentId, ...(chapter ? { chapter } : {}) });
      setNewMode(false);
      setActiveId(thread.id);
      return thread;
    } catch (e) {
      toast.error(`Could not start a conversation: ${errorText(e)}`);
      return null;
    } finally {
      starting.current = false;
    }
  };

  /**
   * Runs one request in a conversation, then shows what the core stored. A failure stays in view
   * with the text received before it; answers whether it failed, or was stopped with nothing
   * stored, while still the current run.
   */
  const converse = async (thread: ChatThread, label: string, call: (requestId: string) => Promise<ChatMessage | null>) => {
    const run = ++runs.current;
    setPending(label);
    let stopped = false;
    const answer = await stream.run(
      async (requestId) => {
        const stored = await call(requestId);
        stopped = stored === null;
        return stored;
      },
      (m) => m?.content,
    );
    await refreshConversation(qc, notebookId, thread.id);
    if (run !== runs.current) return false;
    setPending(null);
    if (answer !== null || stopped) reset();
    return answer === null;
  };

  const busy = () => starting.current || stream.store.getState().status === 'streaming';

  const ask = async (question: string): Promise<boolean> => {
    if (question === '' || busy()) return false;
    const thread = active ?? (await startThread(chosenBinding(chosen)));
    if (thread === null) return false;
    void converse(thread, question, (requestId) => llmAsk({ requestId, threadId: thread.id, question }));
    return true;
  };

  const summarise = async (chapter: ChapterBinding) => {
    if (busy()) return;
    const kept = active !== null && active.chapter === chapter.title ? active : null;
    const thread = kept ?? (await startThread(chapter));
    if (thread === null) return;
    const failed = await converse(thread, `Summarise “${chapter.title}”`, (requestId) =>
      summarizeChapter({
        requestId,
        threadId: thread.id,
        documentId,
        chapter: chapter.title,
        unitStart: chapter.unitStart,
        unitEnd: chapter.unitEnd,
        ...(language !== null ? { language } : {}),
      }),
    );
    // A summary that failed or was stopped before its first word leaves no empty conversation
    // behind; a failure's error stays.
    if (failed && kept === null && stream.store.getState().text === '') {
      // Off the conversation first, so that no other one is chosen in its place (and the error reset).
      setNewMode(true);
      setActiveId(null);
      try {
        await deleteThread.mutateAsync(thread.id);
      } catch {
        // The conversation stays; the summary's error is what the reader needs to see.
        setActiveId(thread.id);
        setNewMode(false);
      }
    }
  };

  // A request from the reader waits until the conversation to add it to has been chosen.
  const settled = threadsQuery.isSuccess && (active !== null || newMode || threads.length === 0);
  const onSummaryRequest = useEffectEvent(() => {
    if (!summaryRequest || !settled || handledSummaries.has(summaryRequest.at)) return;
    handledSummaries.add(summaryRequest.at);
    void summarise(summaryRequest);
  });
  useEffect(() => {
    onSummaryRequest();
  }, [summaryRequest, settled]);

  const open = (thread: ChatThread) => {
    setNewMode(false);
    setActiveId(thread.id);
    reset();
  };

  const remove = async (thread: ChatThread) => {
    const next = threads.find((t) => t.id !== thread.id)?.id ?? null;
    const wasActive = thread.id === active?.id;
    try {
      await deleteThread.mutateAsync(thread.id);
    } catch (e) {
      toast.error(`Could not delete: ${errorText(e)}`);
      return;
    }
    if (wasActive) {
      setActiveId(next);
      reset();
    }
  };

  const startNew = () => {
    runs.current++;
    setNewMode(true);
    setActiveId(null);
    setChosen(null);
    setPending(null);
    reset();
  };

  // Stored answers do not re-render while an answer streams.
  const jump = useRef(onCitationJump);
  useEffect(() => {
    jump.current = onCitationJump;
  });
  const onJump = useCallback((c: Citation) => jump.current(c), []);
  const end = useRef<HTMLDivElement>(null);

  return (
    <div className="assistant-panel">
      <div className="assistant-bar">
        <ThreadList threads={threads} active={active} onOpen={open} onDelete={(t) => void remove(t)} />
        <Button variant="ghost" size="icon-sm" aria-label="New conversation" title="New conversation" onClick={startNew}>
          <PlusIcon aria-hidden="true" />
        </Button>
      </div>
      <div className="assistant-bar assistant-scope-bar">
        <BookIcon aria-hidden="true" className="assistant-book-icon" />
        <span className="assistant-ellipsis assistant-document">{documentTitle ?? 'This source'}</span>
        {chapters.length > 0 && (
          <ChapterMenu chapters={chapters} active={active} chosen={chosen} onChoose={setChosen} />
        )}
        <span className="assistant-spacer" />
        <ChatModelPicker settings={settings} />
      </div>
      {binding && (
        <div className="assistant-bar">
          <Button
            variant="outline"
            size="sm"
            title="Reads the whole chapter in order, not a search across it"
            disabled={status === 'streaming'}
            onClick={() => void summarise(binding)}
          >
            Summarise this chapter
          </Button>
          <SummaryLanguageMenu override={language} settings={settings} onChoose={setLanguage} />
        </div>
      )}
      <IndexStatusStrip documentIds={scopeIds} />
      <div className="assistant-messages" aria-live="polite">
        <MessageList messages={messages} strict={settings.strict} onJump={onJump} idle={status === 'idle'} end={end} />
        {pending !== null && <div className="assistant-message assistant-question">{pending}</div>}
        <StreamingMessage store={stream.store} />
        <div ref={end} />
      </div>
      <QuestionBox streaming={status === 'streaming'} onAsk={ask} onStop={stream.stop} />
    </div>
  );
}

/** The core stores a question before answering it; while it runs, the pending bubble shows it instead. */
function withoutPending(messages: ChatMessage[], pending: string | null): ChatMessage[] {
  const last = messages.at(-1);
  return pending !== null && last?.role === 'user' && last.content === pending ? messages.slice(0, -1) : messages;
}

interface MessageListProps {
  messages: readonly ChatMessage[];
  strict: boolean;
  idle: boolean;
  onJump: (c: Citation) => void;
  /** The end of the whole conversation, below the answer being written or its error. */
  end: RefObject<HTMLDivElement | null>;
}

const MessageList = memo(function MessageList({ messages, strict, idle, onJump, end }: MessageListProps) {
  useEffect(() => {
    end.current?.scrollIntoView({ block: 'end' });
  }, [messages, end]);
  if (messages.length === 0 && idle) {
    return (
      <p className="assistant-muted assistant-intro">
        Ask about what you are reading. Answers come from this book alone and cite the pages they came from.
      </p>
    );
  }
  return (
    <>
      {messages.map((m) =>
        m.role === 'assistant' ? (
          <AssistantMessage key={m.id} message={m} strict={strict} onJump={onJump} />
        ) : (
          <div key={m.id} className="assistant-message assistant-question" data-message-id={m.id}>
            {m.content}
          </div>
        ),
      )}
    </>
  );
});

