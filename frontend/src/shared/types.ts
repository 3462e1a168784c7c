// The records that cross the bridge, under their JSON (camelCase) keys.

export type RuleMode = 'seek' | 'track'
export type VolumeKeyTarget = 'system' | 'playingApp'

export interface AppRule {
  app: string
  mode: RuleMode
  backSeconds: number | null
  forwardSeconds: number | null
}

export interface Settings {
  enabled: boolean
  backSeconds: number
  forwardSeconds: number
  holdMs: number
  rules: AppRule[]
  volumeKeys: VolumeKeyTarget
  volumeStep: number
}

export interface AppStatus {
  platform: string
  hookError: string | null
  needsAccessibility: boolean
  appVolume: boolean
  devBuild: boolean
}

export interface MediaTarget {
  appId: string
  title: string
  playing: boolean
  canSeek: boolean
  canSkip: boolean
  positionMs: number | null
  durationMs: number | null
  isCurrent: boolean
  episode: boolean
}

export interface NowPlayingSession {
  appId: string
  appName: string
  appIcon: string | null
  title: string
  artist: string
  artId: string | null
  playing: boolean
  canPlayPause: boolean
  canNext: boolean
  canPrev: boolean
  canSeek: boolean
  positionMs: number | null
  durationMs: number | null
  rate: number | null
  canSetRate: boolean
  backSeconds: number
  forwardSeconds: number
  keyTarget: boolean
}

export interface AudioApp {
  id: string
  name: string
  exe: string
  icon: string | null
  volume: number
  muted: boolean
  peak: number
}

export type Control =
  | { type: 'playPause' | 'next' | 'previous' | 'back' | 'forward' | 'focus' | 'select' }
  | { type: 'seekTo'; positionMs: number }
  | { type: 'setRate'; rate: number }

export interface MediaAction {
  appId: string | null
  title: string | null
  summary: string
}

/** What a listener is handed for each event. */
export interface HostEvent<P = unknown> {
  event: string
  payload: P
}
