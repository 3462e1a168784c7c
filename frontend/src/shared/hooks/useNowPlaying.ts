import { getNowPlaying } from '../bridge'
import { asNowPlayingList } from '../decode'
import type { NowPlayingSession } from '../types'
import { usePolledList } from './usePolledList'

const fetchSessions = () => getNowPlaying().then(asNowPlayingList)
const sessionKey = (s: NowPlayingSession) => s.appId

export function useNowPlaying(active: boolean, intervalMs: number) {
  const { items, fetchedAt, error, refresh } = usePolledList(active, intervalMs, fetchSessions, sessionKey)
  return { sessions: items, fetchedAt, error, refresh }
}
