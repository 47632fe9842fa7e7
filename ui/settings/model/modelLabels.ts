// Labels of the model lists an endpoint answers.
import type { ModelInfo } from '../../shell/bridge/types';

export type ModelKind = 'chat' | 'embedding';

/** The models of a kind, with those of unknown kind, in list order. */
export function modelsOfKind(models: readonly ModelInfo[], kind: ModelKind): ModelInfo[] {
  return models.filter((model) => model.kind === kind || model.kind === 'unknown');
}

/** The suggested id, unless the field holds text or a loaded list does not offer it. */
export function suggestedModel(
  suggested: string,
  kind: ModelKind,
  models: readonly ModelInfo[] | null,
  typed: string,
): string | null {
  if (!suggested || typed.trim() !== '') return null;
  if (models && !modelsOfKind(models, kind).some((model) => model.id === suggested)) return null;
  return suggested;
}

/** The id's parts as words, then the id itself. */
export function modelSearchText(model: ModelInfo): string {
  return `${model.id.replace(/[/:-]/g, ' ')} ${model.id}`;
}

export function modelListSummary(models: readonly ModelInfo[]): string {
  if (models.every((model) => model.kind === 'unknown')) {
    return `${models.length} ${models.length === 1 ? 'model' : 'models'} found`;
  }
  return `${modelsOfKind(models, 'chat').length} chat · ${modelsOfKind(models, 'embedding').length} embedding`;
}

/** Rounded to two decimals, without trailing zeros. */
export function twoDecimals(value: number): string {
  return String(Math.round(value * 100) / 100);
}

export function formatDollars(amount: number): string {
  if (amount === 0) return '$0';
  if (amount < 0.01) return '<$0.01';
  return `$${twoDecimals(amount)}`;
}

export function contextLabel(context: number | null): string | null {
  if (context === null || !(context > 0)) return null;
  if (context >= 1_000_000) return `${twoDecimals(context / 1_000_000)}M context`;
  if (context >= 1_000) return `${Math.round(context / 1_000)}K context`;
  return `${context} context`;
}

export function priceLabel(model: ModelInfo): string | null {
  const { inputPrice, outputPrice } = model;
  if (inputPrice === null) return null;
  const noOutput = outputPrice === null || outputPrice === 0;
  if (inputPrice === 0 && noOutput) return 'free';
  if (noOutput) return `${formatDollars(inputPrice)}/M`;
  return `${formatDollars(inputPrice)}/${formatDollars(outputPrice)} per M`;
}

export function modelDetail(model: ModelInfo): string | null {
  const parts = [contextLabel(model.context), priceLabel(model)].filter((part) => part !== null);
  return parts.length > 0 ? parts.join(' · ') : null;
}
