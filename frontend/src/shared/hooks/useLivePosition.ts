import { useEffect, useState } from 'react'
import type { NowPlayingSession } from '../types'

/** Where a session is now, moved on from its last answer while it plays; null without a position. */
export function livePosition(
  session: Pick<NowPlayingSession, 'playing' | 'positionMs' | 'durationMs' | 'rate'>,
  fetchedAt: number,
  now: number,
): number | null {
  if (session.positionMs === null) return null
  const elapsed = session.playing ? Math.max(0, now - fetchedAt) * (session.rate ?? 1) : 0
  const position = session.positionMs + elapsed
  return session.durationMs === null ? position : Math.min(position, session.durationMs)
}

/**
 * The live position, moved on four times a second while the session plays and `running` is
 * true. Not running, it keeps no timer and causes no render; it catches up when it runs again.
 */
export function useLivePosition(session: NowPlayingSession, fetchedAt: number, running = true): number | null {
  // The clock as of the last tick: a render reads no clock of its own, so rendering twice shows
  // the same place. An answer newer than the tick shows its own position until the next tick.
  const [now, setNow] = useState(() => Date.now())
  const ticking = running && session.playing
  useEffect(() => {
    if (!ticking) return
    const tick = () => setNow(Date.now())
    // Catching up at once after a pause, before its next tick would.
    const first = setTimeout(tick, 0)
    const timer = setInterval(tick, 250)
    return () => {
      clearTimeout(first)
      clearInterval(timer)
    }
  }, [ticking])
  return livePosition(session, fetchedAt, now)
}
