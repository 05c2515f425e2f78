// Reads the bridge contract (resources/bridge_contract.json) and writes,
// from it, the native tables (C++ header) and the page's typed module
// (TypeScript): node generate_bridge_contract.mjs <contract> <header> <module>
// Files are rewritten only when their text changes.
import { readFileSync, writeFileSync, existsSync } from 'node:fs';

const [contractPath, headerPath, modulePath] = process.argv.slice(2);
const contract = JSON.parse(readFileSync(contractPath, 'utf8'));

const fail = (text) => {
  console.error(`bridge contract: ${text}`);
  process.exit(1);
};

// Argument types: the page's TypeScript type and the native decoder.
const argTypes = {
  string: { ts: 'string', native: 'ArgType::string' },
  integer: { ts: 'number', native: 'ArgType::integer' },
  unknown: { ts: 'unknown', native: 'ArgType::any' },
  'CodexCatalogModelInput[]': { ts: 'CodexCatalogModelInput[]', native: 'ArgType::model_inputs' },
};
const runsKinds = ['main', 'worker', 'serial', 'task'];

const windows = contract.windows;
const calls = (section) =>
  contract[section].map((call) => {
    const runs = call.runs ?? 'main';
    if (!runsKinds.includes(runs)) fail(`${call.name} runs "${runs}"`);
    if (!Array.isArray(call.windows) || call.windows.length === 0) fail(`${call.name} names no windows`);
    for (const window of call.windows) {
      if (!windows.includes(window)) fail(`${call.name} names unknown window ${window}`);
    }
    if (typeof call.reply !== 'string') fail(`${call.name} has no reply type`);
    const args = Object.entries(call.args).map(([key, type]) => {
      if (!argTypes[type]) fail(`${call.name}: argument ${key} has unknown type ${type}`);
      return { key, type };
    });
    return { name: call.name, runs, windows: call.windows, reply: call.reply, args };
  });
const commands = calls('commands');
const services = calls('services');
const events = contract.events;

const identifier = (name) => name.replace(/[^A-Za-z0-9]/g, '_');
const cppString = (text) => JSON.stringify(text);

// ---- native tables
const argArrays = [...commands, ...services]
  .filter((call) => call.args.length > 0)
  .map(
    (call) =>
      `inline constexpr Arg ${identifier(call.name)}_args[] = {${call.args
        .map((arg) => `{${cppString(arg.key)}, ${argTypes[arg.type].native}}`)
        .join(', ')}};`,
  );
const callRow = (call) => {
  const mask = call.windows.map((window) => `1u << ${windows.indexOf(window)}`).join(' | ');
  const args = call.args.length > 0 ? `${identifier(call.name)}_args` : 'std::span<const Arg>{}';
  return `    Call{${cppString(call.name)}, Runs::${call.runs}, ${mask}, ${args}},`;
};
const header = `// Generated from resources/bridge_contract.json by cmake/generate_bridge_contract.mjs; do not edit.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "dispatch/bridge_contract_types.hpp"

namespace lumora::bridge_contract {

inline constexpr auto windows = std::to_array<std::string_view>({${windows.map(cppString).join(', ')}});

${argArrays.join('\n')}

inline constexpr auto commands = std::to_array<Call>({
${commands.map(callRow).join('\n')}
});

inline constexpr auto services = std::to_array<Call>({
${services.map(callRow).join('\n')}
});

// Commands and services, for what treats every call alike.
inline constexpr std::array<std::span<const Call>, 2> call_tables{std::span<const Call>(commands),
                                                                  std::span<const Call>(services)};

// The entry of the command or service of that name (matched exactly);
// nullptr for any other name.
constexpr const Call* find_call(std::string_view name) {
    for (std::span<const Call> table : call_tables) {
        for (const Call& call : table) {
            if (call.name == name) return &call;
        }
    }
    return nullptr;
}

// Whether the contract has a call of that name; for static_assert (a
// sanitized build cannot compare find_call's pointer at compile time).
constexpr bool has_call(std::string_view name) {
    for (std::span<const Call> table : call_tables) {
        for (const Call& call : table) {
            if (call.name == name) return true;
        }
    }
    return false;
}

enum class Event {
${events.map((event) => `    ${identifier(event.name)},`).join('\n')}
};

inline constexpr auto events = std::to_array<std::string_view>({
${events.map((event) => `    ${cppString(event.name)},`).join('\n')}
});

constexpr std::string_view name_of(Event event) { return events[static_cast<std::size_t>(event)]; }

}  // namespace lumora::bridge_contract
`;

// ---- the page's module
const tsTypes = [
  ...commands.flatMap((call) => [call.reply, ...call.args.map((arg) => argTypes[arg.type].ts)]),
  ...services.flatMap((call) => [call.reply, ...call.args.map((arg) => argTypes[arg.type].ts)]),
  ...events.map((event) => event.payload),
];
// Names of our own records (capitalised words) come from ./types.
const imports = [...new Set(tsTypes.flatMap((type) => type.match(/\b[A-Z]\w*/g) ?? []))].sort();
const tsArgs = (call) =>
  call.args.length === 0
    ? 'Record<string, never>'
    : `{ ${call.args.map((arg) => `${arg.key}: ${argTypes[arg.type].ts};`).join(' ')} }`;
const tsCall = (call) => `  ${JSON.stringify(call.name)}: { args: ${tsArgs(call)}; reply: ${call.reply} };`;
const module = `// Generated from resources/bridge_contract.json by cmake/generate_bridge_contract.mjs; do not edit.
${imports.length > 0 ? `import type { ${imports.join(', ')} } from "./types";\n` : ''}
export interface Commands {
${commands.map(tsCall).join('\n')}
}

export interface Services {
${services.map(tsCall).join('\n')}
}

export interface Events {
${events.map((event) => `  ${JSON.stringify(event.name)}: ${event.payload};`).join('\n')}
}

export type Calls = Commands & Services;
export type CommandName = keyof Commands;
export type ServiceName = keyof Services;
export type CallName = keyof Calls;
export type EventName = keyof Events;
export type ArgsOf<K extends CallName> = Calls[K]["args"];
export type ReplyOf<K extends CallName> = Calls[K]["reply"];
// A call without arguments may leave them out; any other must pass them.
export type InvokeArgs<K extends CallName> =
  ArgsOf<K> extends Record<string, never> ? [args?: ArgsOf<K>] : [args: ArgsOf<K>];

// What the bridge offers the page, typed by the contract: a call takes
// exactly its arguments (none may be left out when it has any) and answers
// its reply; a listener gets its event's payload.
export interface TypedBridge {
  windowLabel: string;
  invoke<K extends CallName>(name: K, ...args: InvokeArgs<K>): Promise<ReplyOf<K>>;
  listen<E extends EventName>(event: E, handler: (payload: Events[E]) => void): Promise<() => void>;
}
`;

const writeIfChanged = (path, text) => {
  if (!existsSync(path) || readFileSync(path, 'utf8') !== text) writeFileSync(path, text);
};
writeIfChanged(headerPath, header);
writeIfChanged(modulePath, module);
