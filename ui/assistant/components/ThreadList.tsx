import { useState } from 'react';
import { Button } from '../../kit/components/Button';
import { ChevronDownIcon, TrashIcon } from '../../kit/components/icons';
import { Popover, PopoverContent, PopoverTrigger } from '../../kit/components/Popover';
import type { ChatThread } from '../../shell/bridge/types';
import { conversationDayLabel } from '../model/dayLabel';

interface Props {
  threads: readonly ChatThread[];
  active: ChatThread | null;
  onOpen: (thread: ChatThread) => void;
  onDelete: (thread: ChatThread) => void;
}

/** The conversations about the open document, most recent first. */
export function ThreadList({ threads, active, onOpen, onDelete }: Props) {
  const [open, setOpen] = useState(false);
  const now = Date.now();
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <Button variant="ghost" size="sm" className="assistant-thread-button" title="Past conversations">
          <span className="assistant-ellipsis">{active ? active.title : 'New conversation'}</span>
          <ChevronDownIcon aria-hidden="true" />
        </Button>
      </PopoverTrigger>
      <PopoverContent align="start" className="assistant-thread-list">
        {threads.length === 0 ? (
          <p className="assistant-muted">Nothing asked in this notebook yet</p>
        ) : (
          <ul aria-label="Past conversations">
            {threads.map((thread) => (
              <li key={thread.id} className="assistant-thread-row">
                <button
                  type="button"
                  className="assistant-thread-open"
                  aria-current={thread.id === active?.id ? 'true' : undefined}
                  onClick={() => {
                    onOpen(thread);
                    setOpen(false);
                  }}
                >
                  <span className="assistant-ellipsis assistant-thread-title">{thread.title}</span>
                  <span className="assistant-muted">{conversationDayLabel(thread.modifiedAt, now)}</span>
                </button>
                <button
                  type="button"
                  className="assistant-thread-delete"
                  aria-label={`Delete “${thread.title}”`}
                  title={`Delete “${thread.title}”`}
                  onClick={() => onDelete(thread)}
                >
                  <TrashIcon aria-hidden="true" />
                </button>
              </li>
            ))}
          </ul>
        )}
      </PopoverContent>
    </Popover>
  );
}
