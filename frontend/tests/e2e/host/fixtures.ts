// One set of back-end data for every front-end test: the page's views, the stand-in host and
// the unit tests all start from these and change only what a case is about.
import type {
  AppStatus,
  AudioApp,
  MediaAction,
  MediaTarget,
  NowPlayingSession,
  Settings,
} from '../../../src/shared/types'

const svg = (body: string) =>
  `data:image/svg+xml,${encodeURIComponent(`<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48">${body}</svg>`)}`
const gradient = (a: string, b: string) =>
  svg(
    `<defs><linearGradient id="g" x2="1" y2="1"><stop offset="0" stop-color="${a}"/><stop offset="1" stop-color="${b}"/></linearGradient></defs><rect width="48" height="48" fill="url(#g)"/>`,
  )
const appIcon = (color: string) => svg(`<rect x="4" y="4" width="40" height="40" rx="10" fill="${color}"/>`)

/** A text that runs script if it ever reaches the page as markup. */
export const HOSTILE_TEXT = '<img src=x onerror="window.__pwned=1">'

export const settings: Settings = {
  enabled: true,
  backSeconds: 15,
  forwardSeconds: 30,
  holdMs: 600,
  rules: [{ app: 'Spotify', mode: 'track', backSeconds: null, forwardSeconds: null }],
  volumeKeys: 'system',
  volumeStep: 5,
}

export const status: AppStatus = {
  platform: 'windows',
  hookError: null,
  needsAccessibility: false,
  appVolume: true,
  devBuild: false,
}

export const session = (over: Partial<NowPlayingSession> = {}): NowPlayingSession => ({
  appId: 'Cadence.exe',
  appName: 'Cadence',
  appIcon: appIcon('#e0533d'),
  title: 'Harbour Lights',
  artist: 'The Tidewater Band',
  artId: 'art-cadence',
  playing: true,
  canPlayPause: true,
  canNext: true,
  canPrev: true,
  canSeek: true,
  positionMs: 83_000,
  durationMs: 241_000,
  rate: 1,
  canSetRate: false,
  backSeconds: 15,
  forwardSeconds: 30,
  keyTarget: true,
  ...over,
})

export const sessions: NowPlayingSession[] = [
  session(),
  session({
    appId: 'Podpilot.exe',
    appName: 'Podpilot',
    appIcon: appIcon('#7a4fd6'),
    title: 'Episode 112: Slack Water',
    artist: 'Deep Channel',
    artId: 'art-podpilot',
    playing: false,
    canNext: false,
    canPrev: false,
    positionMs: 1_325_000,
    durationMs: 3_912_000,
    rate: 1.25,
    canSetRate: true,
    keyTarget: false,
  }),
  session({
    appId: 'msedge!tab42',
    appName: 'Microsoft Edge',
    appIcon: null,
    title: 'Lo-fi radio – beats to study to',
    artist: '',
    artId: 'url:https://img.example/lofi.jpg',
    playing: true,
    canNext: false,
    canPrev: false,
    positionMs: null,
    durationMs: null,
    rate: null,
    keyTarget: false,
  }),
]

/** Answers of `get_media_art` by `artId`; an id missing here answers null. */
export const art: Record<string, string> = {
  'art-cadence': gradient('#f6a04d', '#c2185b'),
  'art-podpilot': gradient('#4dd0e1', '#283593'),
  'url:https://img.example/lofi.jpg': gradient('#a5d6a7', '#00695c'),
}

export const app = (over: Partial<AudioApp> = {}): AudioApp => ({
  id: 'cadence.exe',
  name: 'Cadence',
  exe: 'C:\\Program Files\\Cadence\\Cadence.exe',
  icon: appIcon('#e0533d'),
  volume: 0.8,
  muted: false,
  peak: 0.42,
  ...over,
})

export const apps: AudioApp[] = [
  app(),
  app({ id: 'msedge.exe', name: 'Microsoft Edge', exe: 'msedge.exe', icon: null, volume: 0.5, muted: true, peak: 0 }),
  app({ id: 'system', name: 'System sounds', exe: '', icon: null, volume: 1, peak: 0 }),
]

export const targets: MediaTarget[] = [
  {
    appId: 'Cadence.exe',
    title: 'Harbour Lights',
    playing: true,
    canSeek: true,
    canSkip: true,
    positionMs: 83_000,
    durationMs: 241_000,
    isCurrent: true,
    episode: false,
  },
  {
    appId: 'Podpilot.exe',
    title: 'Episode 112: Slack Water',
    playing: false,
    canSeek: true,
    canSkip: false,
    positionMs: 1_325_000,
    durationMs: 3_912_000,
    isCurrent: false,
    episode: true,
  },
]

export const mediaAction: MediaAction = { appId: 'Cadence.exe', title: 'Harbour Lights', summary: '+30 s → 1:53' }

export interface Fixture {
  settings: Settings
  status: AppStatus
  sessions: NowPlayingSession[]
  apps: AudioApp[]
  targets: MediaTarget[]
  art: Record<string, string>
  autostart: boolean
}

export const fixture: Fixture = { settings, status, sessions, apps, targets, art, autostart: false }
