import { RuleTester } from 'eslint';
import tseslint from 'typescript-eslint';
import { describe, expect, it } from 'vitest';
import bridgeRules, { wrapperName } from './bridgeRules.js';

RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

const tester = new RuleTester({ languageOptions: { parser: tseslint.parser } });

describe('bridge lint rules', () => {
  it('camel-cases command names', () => {
    expect(wrapperName('attach_document_to_notebook')).toBe('attachDocumentToNotebook');
    expect(wrapperName('synthesize_speech')).toBe('synthesizeSpeech');
  });

  tester.run('hook-names', bridgeRules.rules['hook-names'], {
    valid: [
      { name: 'a query hook', code: 'export function useListCards(id: string) { return useQuery(listCardsQuery(id)); }' },
      { name: 'a mutation hook as an arrow', code: 'export const useDeleteCard = () => useMutation(deleteCardOptions(useQueryClient()));' },
      { name: 'a direct call', code: "export function listCards(id: string) { return invoke('list_cards', { id }); }" },
      { name: 'an options factory', code: 'export const listCardsQuery = (id: string) => queryOptions({ queryKey: [id] });' },
    ],
    invalid: [
      {
        name: 'a hook without the prefix',
        code: 'export function listCards(id: string) { return useQuery(listCardsQuery(id)); }',
        errors: [{ messageId: 'notNamedUse' }],
      },
      {
        name: 'a hook inside a callback counts',
        code: 'const imagesDir = () => { const read = () => useQuery(q); return read(); };',
        errors: [{ messageId: 'notNamedUse' }],
      },
      {
        name: 'a prefix without a hook',
        code: "export function useListDocumentChapters(id: string) { return invoke('list_document_chapters', { id }); }",
        errors: [{ messageId: 'notAHook' }],
      },
    ],
  });

  tester.run('command-wrappers', bridgeRules.rules['command-wrappers'], {
    valid: [
      { name: 'the wrapper', code: "export function deleteCard(id: string) { return invoke('delete_card', { id }); }" },
      { name: 'an arrow wrapper', code: "const listTagDecks = () => invoke('list_tag_decks');" },
    ],
    invalid: [
      {
        name: 'a query that calls the command itself',
        code: "export const listCardsQuery = (id: string) => queryOptions({ queryFn: () => invoke('list_cards', { id }) });",
        errors: [{ messageId: 'wrongPlace' }],
      },
      {
        name: 'a wrapper of another name',
        code: "export function removeCard(id: string) { return invoke('delete_card', { id }); }",
        errors: [{ messageId: 'wrongPlace' }],
      },
      { name: 'a command outside any function', code: "void invoke('list_cards');", errors: [{ messageId: 'wrongPlace' }] },
      { name: 'a computed command name', code: 'export function call(name: string) { return invoke(name); }', errors: [{ messageId: 'literal' }] },
    ],
  });
});
