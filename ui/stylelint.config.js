// Style-sheet check, run by `npm test`: every custom property a sheet reads is defined in the theme, in
// that sheet, or set inline by script. An undefined one makes its rule silently do nothing.
import { scriptSetProperties, themeFile } from './stylelint/customProperties.js';

const setByScript = Object.fromEntries([...scriptSetProperties()].map((name) => [name, {}]));

export default {
  plugins: ['stylelint-value-no-unknown-custom-properties'],
  ignoreFiles: ['dist/**', 'node_modules/**'],
  rules: {
    'csstools/value-no-unknown-custom-properties': [true, { importFrom: [themeFile, { customProperties: setByScript }] }],
  },
};
