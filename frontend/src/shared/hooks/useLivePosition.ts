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

export function useLivePosition(session: NowPlayingSession, fetchedAt: number): number | null {
  // The clock as of the last tick: a render reads no clock of its own, so rendering twice shows
  // the same place. An answer newer than the tick shows its own position until the next tick.
  const [now, setNow] = useState(() => Date.now())
  useEffect(() => {
    if (!session.playing) return
    const timer = setInterval(() => setNow(Date.now()), 250)
    return () => clearInterval(timer)
  }, [session.playing])
  return livePosition(session, fetchedAt, now)
}
