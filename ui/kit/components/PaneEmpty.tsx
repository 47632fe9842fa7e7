import { BookIcon } from './icons';
import './paneEmpty.css';

/** What a pane shows when it has nothing to show: a title and the reason. */
export function PaneEmpty({ title, text }: { title: string; text: string }) {
  return (
    <div className="pane-empty" role="status">
      <BookIcon width={28} height={28} aria-hidden="true" />
      <p className="pane-empty-title">{title}</p>
      <p className="pane-empty-text">{text}</p>
    </div>
  );
}
