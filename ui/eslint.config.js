// Lint set-up, run by `npm test` before the unit tests.
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';
import bridgeRules from './eslint/bridgeRules.js';

const sources = ['**/*.{ts,tsx}'];

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**'] },
  {
    files: sources,
    extends: [tseslint.configs.recommended],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  {
    // Only the bridge invalidates queries: each mutation declares what it touches. Tests may, to
    // stand in for a change made elsewhere.
    files: sources,
    ignores: ['shell/bridge/**', '**/*.test.ts', '**/*.test.tsx'],
    rules: {
      'no-restricted-syntax': [
        'error',
        {
          selector: 'CallExpression[callee.property.name=/^(invalidateQueries|refetchQueries|resetQueries)$/]',
          message: 'Declare the queries a change touches in its bridge mutation (shell/bridge/mutation.ts).',
        },
      ],
      // A card changed through its bare command leaves every view of the notebook's cards stale.
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: ['**/shell/bridge/cards'],
              importNames: [
                'createExcerpt', 'updateCard', 'deleteCard', 'restoreCard', 'reparentCard', 'setCardCollapsed',
                'createCardGroup', 'setCardGroupActive', 'setCardPlacements', 'setCardPosition', 'setFrameSize',
                'tidyNotebookMap', 'addCardLink', 'removeCardLink', 'tagCard', 'untagCard', 'createCanvasView',
                'updateCanvasView', 'deleteCanvasView',
              ],
              message: "Change cards through the bridge's mutation hooks (useUpdateCard, ...), which refresh the notebook's cards.",
            },
          ],
        },
      ],
    },
  },
  {
    files: ['shell/bridge/**/*.ts'],
    ignores: ['shell/bridge/**/*.test.ts'],
    plugins: { kestrovan: bridgeRules },
    rules: {
      'kestrovan/hook-names': 'error',
      'kestrovan/command-wrappers': 'error',
    },
  },
);
