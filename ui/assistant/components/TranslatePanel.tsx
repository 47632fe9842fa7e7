import { useEffect, useEffectEvent, useRef, useState } from 'react';
import { Button } from '../../kit/components/Button';
import { CheckIcon, CopyIcon, LanguagesIcon } from '../../kit/components/icons';
import { Spinner } from '../../kit/components/Spinner';
import { errorText } from '../../kit/model/errorText';
import { normalizeExcerptText } from '../../kit/model/excerptText';
import { readChoice, writeChoice } from '../../library/model/preferences';
import type { SelectionPanelProps } from '../../reader/components/selectionPanels';
import { useLlmSettings } from '../../shell/bridge/assistant';
import { translateText } from '../../shell/bridge/direct';
import type { Translation } from '../../shell/bridge/types';
import { TRANSLATE_PANEL_SIZE } from '../model/floatingPanel';
import {
  TARGET_LANGUAGE_KEY,
  type TranslationCode,
  initialTarget,
  isTooLong,
  languageLabel,
  noticeKey,
  noticeText,
  tooLongMessage,
  translateTitle,
  translationDestinations,
  translationLanguages,
  translationNote,
} from '../model/translation';
import { ChoiceMenu } from './ChoiceMenu';
import { FloatingFrame, PanelBack, PanelExpandButton } from './PanelControls';
import { useFloatingPanel } from './useFloatingPanel';
import './panels.css';

const WHAT = 'translation panel';
const targetChoices = translationLanguages.map((l) => ({ value: l.code, label: l.label }));

type Request = { status: 'idle' } | { status: 'loading' } | { status: 'success'; result: Translation } | { status: 'error'; message: string };

const storedTarget = () => initialTarget(readChoice(TARGET_LANGUAGE_KEY, translationLanguages.map((l) => l.code), '') || null, navigator.language);

/** Translates the selected passage with the engine the settings choose. */
export function TranslatePanel({ text, offset, onOffsetChange, content, onBack, onExcerpt }: SelectionPanelProps) {
  const settings = useLlmSettings();
  const destinations = settings.data ? translationDestinations(settings.data) : [];
  const panel = useFloatingPanel({ content, offset, setOffset: onOffsetChange, initialSize: TRANSLATE_PANEL_SIZE, resetKey: text });
  const [target, setTarget] = useState<TranslationCode>(storedTarget);
  const [acceptedNow, setAcceptedNow] = useState<readonly string[]>([]);
  const [request, setRequest] = useState<Request>({ status: 'idle' });
  const [copied, setCopied] = useState(false);
  const [copyFailed, setCopyFailed] = useState(false);
  const counter = useRef(0);
  const lastPair = useRef<string | null>(null);

  // Every place the text may go has been accepted.
  const keys = destinations.map(noticeKey);
  const accepted = settings.isSuccess && keys.every((key) => acceptedNow.includes(key) || readChoice(key, ['1'], '') === '1');
  const normalized = normalizeExcerptText(text);
  const tooLong = isTooLong(normalized);

  const translate = (code: TranslationCode) => {
    const id = ++counter.current;
    setCopied(false);
    setCopyFailed(false);
    setRequest({ status: 'loading' });
    translateText(normalized, code).then(
      (result) => id === counter.current && setRequest({ status: 'success', result }),
      (e: unknown) => id === counter.current && setRequest({ status: 'error', message: errorText(e) }),
    );
  };
  const startIfNew = useEffectEvent(() => {
    const pair = `${target}\u0000${normalized}`;
    if (!accepted || tooLong || pair === lastPair.current) return;
    lastPair.current = pair;
    translate(target);
  });
  useEffect(() => {
    startIfNew();
  }, [accepted, tooLong, target, normalized]);

  const choose = (code: string) => {
    const known = translationLanguages.find((l) => l.code === code);
    if (!known) return;
    writeChoice(TARGET_LANGUAGE_KEY, known.code);
    setTarget(known.code);
  };
  const copy = (value: string) => {
    navigator.clipboard.writeText(value).then(
      () => setCopied(true),
      () => setCopyFailed(true),
    );
  };

  const result = request.status === 'success' ? request.result : null;
  const header = (
    <>
      <PanelBack panel={panel} what={WHAT} icon={<LanguagesIcon />} onBack={onBack} />
      <span className="floating-title">{translateTitle(result)}</span>
      <ChoiceMenu
        size="xs"
        className="floating-target"
        aria-label="Target language"
        keepSelection
        shown={languageLabel(target) ?? target}
        value={target}
        choices={targetChoices}
        onChoose={choose}
      />
      <span className="floating-spacer" />
      <PanelExpandButton panel={panel} what={WHAT} />
    </>
  );

  let body;
  if (!settings.isSuccess) {
    body = <Spinner aria-label="Translating" />;
  } else if (!accepted) {
    body = (
      <div className="floating-notice">
        <p>{noticeText(destinations)}</p>
        <Button
          size="sm"
          onClick={() => {
            for (const key of keys) writeChoice(key, '1');
            setAcceptedNow(keys);
          }}
        >
          Translate now
        </Button>
      </div>
    );
  } else if (tooLong) {
    body = <p className="floating-error">{tooLongMessage()}</p>;
  } else if (request.status === 'error') {
    body = (
      <>
        <p className="floating-error" role="alert">
          {request.message}
        </p>
        <div className="floating-actions">
          <Button size="sm" variant="outline" onClick={() => translate(target)}>
            Try again
          </Button>
        </div>
      </>
    );
  } else if (result === null) {
    body = (
      <p className="floating-waiting">
        <Spinner aria-label="Translating" />
      </p>
    );
  } else {
    body = (
      <>
        <div className="floating-scroll">
          <p className="floating-answer">{result.translatedText}</p>
        </div>
        {result.engine !== 'google' && (
          <p className="floating-note" title={result.engine}>
            Translated by {result.engine}
          </p>
        )}
        {copyFailed && <p className="floating-error">Could not copy to clipboard</p>}
        <div className="floating-actions">
          <Button size="sm" variant="outline" onClick={() => copy(result.translatedText)}>
            {copied ? <CheckIcon /> : <CopyIcon />}
            {copied ? 'Copied' : 'Copy'}
          </Button>
          <Button size="sm" onClick={() => onExcerpt(translationNote(result, target))}>
            Excerpt + translation
          </Button>
        </div>
      </>
    );
  }

  return (
    <FloatingFrame panel={panel} what={WHAT} header={header}>
      {body}
    </FloatingFrame>
  );
}
