// Lint rules that keep the bridge's naming rule true (see shell/bridge/mutation.ts).

const HOOK_NAME = /^use[A-Z]/;

/** camelCase of a snake_case command name: `create_excerpt` -> `createExcerpt`. */
export const wrapperName = (command) => command.replace(/_([a-z0-9])/g, (_, c) => c.toUpperCase());

/** The top-level functions of a module, exported or not, with their names. */
function topLevelFunctions(program) {
  const found = [];
  for (const statement of program.body) {
    const node = statement.type === 'ExportNamedDeclaration' && statement.declaration ? statement.declaration : statement;
    if (node.type === 'FunctionDeclaration' && node.id) found.push({ name: node.id.name, fn: node, at: node.id });
    if (node.type === 'VariableDeclaration') {
      for (const d of node.declarations) {
        const init = d.init;
        if (d.id.type === 'Identifier' && init && (init.type === 'ArrowFunctionExpression' || init.type === 'FunctionExpression')) {
          found.push({ name: d.id.name, fn: init, at: d.id });
        }
      }
    }
  }
  return found;
}

/** Every call expression below `node`. */
function callsIn(node, keys, out = []) {
  if (!node || typeof node.type !== 'string') return out;
  if (node.type === 'CallExpression') out.push(node);
  for (const key of keys[node.type] ?? []) {
    const child = node[key];
    if (Array.isArray(child)) child.forEach((c) => callsIn(c, keys, out));
    else callsIn(child, keys, out);
  }
  return out;
}

const calleeName = (call) =>
  call.callee.type === 'Identifier'
    ? call.callee.name
    : call.callee.type === 'MemberExpression' && call.callee.property.type === 'Identifier'
      ? call.callee.property.name
      : null;

/** A function is named `useX` if and only if it calls a hook. */
const hookNames = {
  meta: {
    type: 'problem',
    docs: { description: 'Bridge functions that call a hook are named useX, and only those.' },
    messages: {
      notNamedUse: '`{{name}}` calls the hook `{{hook}}`, so it is a hook: name it use{{suggested}}.',
      notAHook: '`{{name}}` is named like a hook but calls none: drop the `use` prefix.',
    },
    schema: [],
  },
  create(context) {
    const keys = context.sourceCode.visitorKeys;
    return {
      Program(program) {
        for (const { name, fn, at } of topLevelFunctions(program)) {
          const hook = callsIn(fn.body, keys)
            .map(calleeName)
            .find((n) => n !== null && HOOK_NAME.test(n));
          const suggested = name.charAt(0).toUpperCase() + name.slice(1);
          if (hook && !HOOK_NAME.test(name)) context.report({ node: at, messageId: 'notNamedUse', data: { name, hook, suggested } });
          if (!hook && HOOK_NAME.test(name)) context.report({ node: at, messageId: 'notAHook', data: { name } });
        }
      },
    };
  },
};

/** `invoke('do_thing', ...)` is called only in the top-level function `doThing`. */
const commandWrappers = {
  meta: {
    type: 'problem',
    docs: { description: 'Each command is called only from its one wrapper, named as the command in camelCase.' },
    messages: {
      literal: 'Call `invoke` with the command name as a string literal.',
      wrongPlace: '`{{command}}` is called here; call it only from its wrapper `{{wrapper}}`.',
    },
    schema: [],
  },
  create(context) {
    const keys = context.sourceCode.visitorKeys;
    return {
      Program(program) {
        const owners = new Map();
        for (const { name, fn } of topLevelFunctions(program)) {
          for (const call of callsIn(fn.body, keys)) owners.set(call, name);
        }
        for (const call of callsIn(program, keys)) {
          if (call.callee.type !== 'Identifier' || call.callee.name !== 'invoke') continue;
          const [first] = call.arguments;
          if (!first || first.type !== 'Literal' || typeof first.value !== 'string') {
            context.report({ node: call, messageId: 'literal' });
            continue;
          }
          const wrapper = wrapperName(first.value);
          if (owners.get(call) !== wrapper) {
            context.report({ node: first, messageId: 'wrongPlace', data: { command: first.value, wrapper } });
          }
        }
      },
    };
  },
};

export default { rules: { 'hook-names': hookNames, 'command-wrappers': commandWrappers } };
