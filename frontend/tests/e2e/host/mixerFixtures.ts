// Back-end data for the mixer's own tests and its screenshot, built from the shared fixtures.
import type { AudioApp, NowPlayingSession } from '../../../src/shared/types'
import { app, art, session } from './fixtures'

/** The mixer as docs/screens/mixer.png shows it. */
export const screenshotSessions: NowPlayingSession[] = [
  // Playing, with artwork, at 1.5×.
  session({ rate: 1.5, canSetRate: true }),
  // Paused, no artwork, cannot seek, no title.
  session({
    appId: 'Podpilot.exe',
    appName: 'Podpilot',
    appIcon: null,
    title: '',
    artist: 'Deep Channel',
    artId: null,
    playing: false,
    canSeek: false,
    canNext: false,
    positionMs: 1_325_000,
    durationMs: 3_912_000,
    rate: 1,
    canSetRate: true,
    keyTarget: false,
  }),
]

/** A playing, a muted and the system sounds entry. */
export const screenshotApps: AudioApp[] = [
  app(),
  app({
    id: 'podpilot.exe',
    name: 'Podpilot',
    exe: 'C:\\Program Files\\Podpilot\\Podpilot.exe',
    icon: null,
    volume: 0.35,
    muted: true,
    peak: 0,
  }),
  app({ id: 'system', name: 'System sounds', exe: '', icon: null, volume: 1, peak: 0 }),
]

export const screenshotFixture = { sessions: screenshotSessions, apps: screenshotApps, art }

/** `count` sessions with distinct ids, half of them playing; artwork from a fixed pool. */
export function manySessions(count: number, round = 0): NowPlayingSession[] {
  const pool = Object.keys(art)
  return Array.from({ length: count }, (_, i) =>
    session({
      appId: `App${i}.exe`,
      appName: `App ${i}`,
      title: `Track ${round}-${i}`,
      artist: `Artist ${i % 7}`,
      artId: pool[i % pool.length],
      playing: (i + round) % 2 === 0,
      positionMs: (round * 1000 + i * 7000) % 200_000,
      durationMs: 200_000 + i * 1000,
      rate: i % 3 === 0 ? 1 + (round % 5) * 0.25 : 1,
      canSetRate: i % 3 === 0,
      keyTarget: i === round % count,
    }),
  )
}
