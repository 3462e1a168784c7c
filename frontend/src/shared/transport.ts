// The page's side of the page↔host protocol (docs/bridge.md): requests with ids, answers
// that resolve or reject with the back end's text unchanged, and events fanned out to the
// page's listeners. The command names, keys and answers, and the event names and payloads,
// come from commands.ts, which is written from the program's one declaration of them.
import type { CommandAnswers, CommandArgs, CommandName, EventName, EventPayloads } from './commands'
import type { HostEvent } from './types'

/** What the host defines before any page script runs. */
export interface HostObject {
  readonly label: string
  post(text: string): void
  setReceiver(receiver: (text: string) => void): void
}

declare global {
  interface Window {
    __tunedock?: HostObject
  }
}

export const NO_HOST = 'no host'

type Pending = { resolve: (value: unknown) => void; reject: (reason: string) => void }
type Handler = (event: HostEvent<never>) => void

let connected: HostObject | null | undefined
let nextId = 1
const pending = new Map<number, Pending>()
const handlers = new Map<string, Map<number, Handler>>()

function host(): HostObject | null {
  if (connected !== undefined) return connected
  const candidate = typeof window === 'undefined' ? undefined : window.__tunedock
  if (!candidate || typeof candidate.post !== 'function' || typeof candidate.setReceiver !== 'function') {
    connected = null
    return null
  }
  connected = candidate
  candidate.setReceiver(receive)
  return connected
}

function receive(text: string): void {
  let message: unknown
  try {
    message = JSON.parse(text)
  } catch {
    console.warn('bridge: a text from the host is not JSON')
    return
  }
  if (typeof message !== 'object' || message === null || Array.isArray(message)) {
    console.warn('bridge: a text from the host is not an object')
    return
  }
  const m = message as Record<string, unknown>
  if (typeof m.event === 'string') {
    deliverEvent(m.event, m.payload)
    return
  }
  const id = m.id
  const waiting = typeof id === 'number' ? pending.get(id) : undefined
  if (!waiting) {
    console.warn('bridge: an answer for no request')
    return
  }
  pending.delete(id as number)
  if ('err' in m) {
    waiting.reject(typeof m.err === 'string' ? m.err : JSON.stringify(m.err))
  } else if ('ok' in m) {
    waiting.resolve(m.ok)
  } else {
    waiting.reject('the host answered without a result')
  }
}

function deliverEvent(event: string, payload: unknown): void {
  const forEvent = handlers.get(event)
  if (!forEvent) return
  // A copy: a handler may stop listening while the event is being handed out.
  for (const handler of [...forEvent.values()]) {
    try {
      handler({ event, payload } as HostEvent<never>)
    } catch (e) {
      console.error(`bridge: a ${event} listener failed`, e)
    }
  }
}

/** The arguments of a call, which may be left out when it takes none. */
type ArgsOf<C extends CommandName> =
  Record<string, never> extends CommandArgs[C] ? [args?: CommandArgs[C]] : [args: CommandArgs[C]]

/** Calls a host command; rejects with the back end's or the host's text, unchanged. */
export function invoke<C extends CommandName>(cmd: C, ...given: ArgsOf<C>): Promise<CommandAnswers[C]> {
  const args = given[0] ?? {}
  const h = host()
  if (!h) return Promise.reject(NO_HOST)
  const id = nextId++
  return new Promise<CommandAnswers[C]>((resolve, reject) => {
    let text: string
    try {
      text = JSON.stringify({ id, cmd, args })
    } catch (e) {
      reject(e instanceof Error ? e.message : String(e))
      return
    }
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject })
    try {
      h.post(text)
    } catch (e) {
      pending.delete(id)
      reject(e instanceof Error ? e.message : String(e))
    }
  })
}

export type UnlistenFn = () => void

/**
 * Starts listening for an event; resolves, once the host has registered the listener, to the
 * function that stops it.
 */
export async function listen<E extends EventName>(
  event: E,
  handler: (event: HostEvent<EventPayloads[E]>) => void,
): Promise<UnlistenFn> {
  const listener: unknown = await invoke('event_listen', { event })
  if (typeof listener !== 'number' || !Number.isInteger(listener)) {
    throw 'the host answered event_listen without a listener number'
  }
  let forEvent = handlers.get(event)
  if (!forEvent) handlers.set(event, (forEvent = new Map()))
  forEvent.set(listener, handler as Handler)
  let stopped = false
  return () => {
    if (stopped) return
    stopped = true
    forEvent.delete(listener)
    invoke('event_unlisten', { event, listener }).catch((e) => console.warn(`bridge: stop listening to ${event}:`, e))
  }
}

/** The label of the window holding this page, or '' outside a host. */
export function currentLabel(): string {
  const label = typeof window === 'undefined' ? undefined : window.__tunedock?.label
  return typeof label === 'string' ? label : ''
}

/** Forgets the host and every pending call; for tests that install a new stand-in host. */
export function resetBridgeForTests(): void {
  connected = undefined
  nextId = 1
  pending.clear()
  handlers.clear()
}
