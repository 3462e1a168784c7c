import { COMMANDS } from '../../../src/shared/commands'

/**
 * Every command the program answers, with the argument keys it takes (docs/bridge.md), from the
 * program's own declaration. Like the program's dispatcher, the stand-in refuses a call with a
 * missing or an extra key. It answers event_listen and event_unlisten as the page host does.
 */
export const COMMAND_KEYS: Readonly<Record<string, readonly string[]>> = Object.fromEntries(
  Object.entries(COMMANDS)
    .filter(([, c]) => c.runs === 'atOnce' || c.runs === 'waits')
    .map(([name, c]) => [name, c.keys]),
)
