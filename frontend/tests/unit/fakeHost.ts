// A host for jsdom tests: every request waits until the test answers it, unless a responder
// for its command answers on its own (after a microtask, as the real host answers later).
import type { HostObject } from '../../src/shared/bridge'

export interface Request {
  id: number
  cmd: string
  args: Record<string, unknown>
}

type Reply = { ok: unknown } | { err: string } | 'defer'
type Responder = (args: Record<string, unknown>) => Reply

export interface FakeHost {
  requests: Request[]
  calls(cmd: string): Request[]
  /** Answers every later call of `cmd` by itself. */
  respond(cmd: string, responder: Responder): void
  resolve(request: Request, value: unknown): void
  reject(request: Request, text: string): void
  emit(event: string, payload?: unknown): void
  deliver(text: string): void
}

export function installHost(label = 'main'): FakeHost {
  const requests: Request[] = []
  const responders = new Map<string, Responder>()
  let nextListener = 1
  let receiver: ((text: string) => void) | null = null
  const deliver = (text: string) => receiver?.(text)
  const later = (text: string) => void Promise.resolve().then(() => deliver(text))

  responders.set('event_listen', () => ({ ok: nextListener++ }))
  responders.set('event_unlisten', () => ({ ok: null }))

  const host: HostObject = {
    label,
    post(text) {
      const request = JSON.parse(text) as Request
      requests.push(request)
      const reply = responders.get(request.cmd)?.(request.args)
      if (reply && reply !== 'defer') later(JSON.stringify({ id: request.id, ...reply }))
    },
    setReceiver(fn) {
      receiver = fn
    },
  }
  window.__tunedock = host

  return {
    requests,
    calls: (cmd) => requests.filter((r) => r.cmd === cmd),
    respond: (cmd, responder) => responders.set(cmd, responder),
    resolve: (r, value) => deliver(JSON.stringify({ id: r.id, ok: value })),
    reject: (r, text) => deliver(JSON.stringify({ id: r.id, err: text })),
    emit: (event, payload = null) => deliver(JSON.stringify({ event, payload })),
    deliver,
  }
}

/** Lets answered promises and the renders they cause run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await Promise.resolve()
}
