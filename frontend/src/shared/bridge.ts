// The page's side of the page↔host protocol (docs/bridge.md): requests with ids, answers
// that resolve or reject with the back end's text unchanged, and events fanned out to the
// page's listeners. Every back-end command has one wrapper below that passes exactly the
// keys the command takes: the host refuses extra keys.
import type { AppStatus, AudioApp, Control, HostEvent, MediaTarget, NowPlayingSession, Settings } from './types'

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

/** Calls a host command; rejects with the back end's or the host's text, unchanged. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const h = host()
  if (!h) return Promise.reject(NO_HOST)
  const id = nextId++
  return new Promise<T>((resolve, reject) => {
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
export async function listen<P = unknown>(event: string, handler: (event: HostEvent<P>) => void): Promise<UnlistenFn> {
  const listener = await invoke<unknown>('event_listen', { event })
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

export const getSettings = () => invoke<Settings>('get_settings')
export const setSettings = (settings: Settings) => invoke<Settings>('set_settings', { settings })
export const getStatus = () => invoke<AppStatus>('get_status')
export const getSessions = () => invoke<MediaTarget[]>('get_sessions')
export const getNowPlaying = () => invoke<NowPlayingSession[]>('get_now_playing')
export const tunedock = (appId: string, control: Control) => invoke<null>('tunedock', { appId, control })
export const dismissMedia = (appId: string) => invoke<null>('dismiss_media', { appId })
export const getMediaArt = (artId: string) => invoke<string | null>('get_media_art', { artId })
export const requestAccessibility = () => invoke<null>('request_accessibility')
export const getAudioApps = () => invoke<AudioApp[]>('get_audio_apps')
export const setAppVolume = (id: string, volume: number) => invoke<null>('set_app_volume', { id, volume })
export const setAppMute = (id: string, muted: boolean) => invoke<null>('set_app_mute', { id, muted })
export const fitMixer = (height: number) => invoke<null>('fit_mixer', { height })
export const hideMixer = () => invoke<null>('hide_mixer')
export const openSettings = () => invoke<null>('open_settings')
export const setAutostartEnabled = (on: boolean) => invoke<null>('set_autostart_enabled', { on })
/** The start-with-Windows facility's is-enabled query. */
export const autostartIsEnabled = () => invoke<boolean>('autostart_is_enabled')

/** Forgets the host and every pending call; for tests that install a new stand-in host. */
export function resetBridgeForTests(): void {
  connected = undefined
  nextId = 1
  pending.clear()
  handlers.clear()
}
