// Answers and event payloads come from another process; a wrong shape must end as an error
// text on screen, never as a render that throws. These readers turn a JSON value into the
// record the components expect, or throw the text to show.
import type { AppRule, AppStatus, AudioApp, MediaAction, MediaTarget, NowPlayingSession, Settings } from './types'

type Json = Record<string, unknown>

const isObject = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v)
const text = (v: unknown): string => (typeof v === 'string' ? v : '')
const textOrNull = (v: unknown): string | null => (typeof v === 'string' ? v : null)
const flag = (v: unknown): boolean => v === true
const numberOrNull = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null)
const numberOr = (v: unknown, fallback: number): number => numberOrNull(v) ?? fallback
const fraction = (v: unknown): number => Math.min(1, Math.max(0, numberOr(v, 0)))

export function unexpectedAnswer(cmd: string): Error {
  return new Error(`unexpected answer to ${cmd}`)
}

function list<T>(cmd: string, value: unknown, item: (v: Json) => T | null): T[] {
  if (!Array.isArray(value)) throw unexpectedAnswer(cmd)
  const out: T[] = []
  for (const v of value) {
    const decoded = isObject(v) ? item(v) : null
    if (decoded) out.push(decoded)
  }
  return out
}

export function nowPlayingSession(v: Json): NowPlayingSession | null {
  if (typeof v.appId !== 'string') return null
  return {
    appId: v.appId,
    appName: text(v.appName),
    appIcon: textOrNull(v.appIcon),
    title: text(v.title),
    artist: text(v.artist),
    artId: textOrNull(v.artId),
    playing: flag(v.playing),
    canPlayPause: flag(v.canPlayPause),
    canNext: flag(v.canNext),
    canPrev: flag(v.canPrev),
    canSeek: flag(v.canSeek),
    positionMs: numberOrNull(v.positionMs),
    durationMs: numberOrNull(v.durationMs),
    rate: numberOrNull(v.rate),
    canSetRate: flag(v.canSetRate),
    backSeconds: numberOr(v.backSeconds, 0),
    forwardSeconds: numberOr(v.forwardSeconds, 0),
    keyTarget: flag(v.keyTarget),
  }
}

export function audioApp(v: Json): AudioApp | null {
  if (typeof v.id !== 'string') return null
  return {
    id: v.id,
    name: text(v.name),
    exe: text(v.exe),
    icon: textOrNull(v.icon),
    volume: fraction(v.volume),
    muted: flag(v.muted),
    peak: fraction(v.peak),
  }
}

export function mediaTarget(v: Json): MediaTarget | null {
  if (typeof v.appId !== 'string') return null
  return {
    appId: v.appId,
    title: text(v.title),
    playing: flag(v.playing),
    canSeek: flag(v.canSeek),
    canSkip: flag(v.canSkip),
    positionMs: numberOrNull(v.positionMs),
    durationMs: numberOrNull(v.durationMs),
    isCurrent: flag(v.isCurrent),
    episode: flag(v.episode),
  }
}

export const asNowPlayingList = (v: unknown) => list('get_now_playing', v, nowPlayingSession)
export const asAudioApps = (v: unknown) => list('get_audio_apps', v, audioApp)
export const asMediaTargets = (v: unknown) => list('get_sessions', v, mediaTarget)

// A settings object is saved back whole, so a rule that cannot be read fails the answer
// rather than being dropped and then lost on the next save.
function appRule(v: unknown): AppRule {
  if (!isObject(v) || typeof v.app !== 'string' || (v.mode !== 'seek' && v.mode !== 'track')) {
    throw unexpectedAnswer('get_settings')
  }
  return {
    app: v.app,
    mode: v.mode,
    backSeconds: numberOrNull(v.backSeconds),
    forwardSeconds: numberOrNull(v.forwardSeconds),
  }
}

export function asSettings(v: unknown): Settings {
  if (
    !isObject(v) ||
    typeof v.enabled !== 'boolean' ||
    !Array.isArray(v.rules) ||
    (v.volumeKeys !== 'system' && v.volumeKeys !== 'playingApp') ||
    [v.backSeconds, v.forwardSeconds, v.holdMs, v.volumeStep].some((n) => numberOrNull(n) === null)
  ) {
    throw unexpectedAnswer('get_settings')
  }
  return {
    enabled: v.enabled,
    backSeconds: v.backSeconds as number,
    forwardSeconds: v.forwardSeconds as number,
    holdMs: v.holdMs as number,
    rules: v.rules.map(appRule),
    volumeKeys: v.volumeKeys,
    volumeStep: v.volumeStep as number,
  }
}

export function asAppStatus(v: unknown): AppStatus {
  if (!isObject(v)) throw unexpectedAnswer('get_status')
  return {
    platform: text(v.platform),
    hookError: textOrNull(v.hookError),
    needsAccessibility: flag(v.needsAccessibility),
    appVolume: flag(v.appVolume),
    devBuild: flag(v.devBuild),
  }
}

/** An event payload that is not an action with a summary yields null: nothing to show. */
export function asMediaAction(v: unknown): MediaAction | null {
  if (!isObject(v) || typeof v.summary !== 'string') return null
  return { appId: textOrNull(v.appId), title: textOrNull(v.title), summary: v.summary }
}

export function asBoolean(cmd: string, v: unknown): boolean {
  if (typeof v !== 'boolean') throw unexpectedAnswer(cmd)
  return v
}

/** The image URL of a `get_media_art` answer; anything but a text counts as none. */
export const asImageUrl = (v: unknown): string | null => textOrNull(v)
