import { getAudioApps } from '../bridge'
import { asAudioApps } from '../decode'
import type { AudioApp } from '../types'
import { usePolledList } from './usePolledList'

const fetchApps = () => getAudioApps().then(asAudioApps)
const appKey = (a: AudioApp) => a.id

export function useAudioApps(active: boolean, intervalMs: number) {
  const { items, error, refresh } = usePolledList(active, intervalMs, fetchApps, appKey)
  return { apps: items, error, refresh }
}
