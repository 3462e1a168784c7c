import { useEffect, useState } from 'react'
import { getStatus } from '../shared/bridge'
import { asAppStatus } from '../shared/decode'
import { useAudioApps } from '../shared/hooks/useAudioApps'
import { useNowPlaying } from '../shared/hooks/useNowPlaying'
import { useVolumeOpen } from '../shared/hooks/useVolumeOpen'

export const POLL_MS = 1000

/**
 * The mixer's lists: the media sessions, polled while `live`, and the applications' volumes,
 * polled while live with the Volume section open, where the program has per-app volume at all.
 * Both are fetched once at the start, shown or not, so the hidden window takes its size.
 */
export function useMixerLists(live: boolean) {
  const [appVolume, setAppVolume] = useState(false)
  const [volumeOpen, flipVolumeOpen] = useVolumeOpen()
  const sessions = useNowPlaying(live, POLL_MS)
  const audio = useAudioApps(live && appVolume && volumeOpen, POLL_MS)
  const { refresh: refreshSessions } = sessions
  const { refresh: refreshAudio } = audio

  useEffect(() => {
    refreshSessions(true)
    refreshAudio(true)
  }, [refreshSessions, refreshAudio])

  useEffect(() => {
    getStatus()
      .then(asAppStatus)
      .then((status) => setAppVolume(status.appVolume))
      // Without a status the mixer leaves out the volume section, as for a program without
      // per-app volume; the sessions do not depend on it, and the popup has no place for why.
      .catch(() => {})
  }, [])

  // An opening section shows the volumes as they are now, not as they were when it closed.
  const toggleVolume = () => {
    if (!volumeOpen) audio.refresh(true)
    flipVolumeOpen()
  }

  return { sessions, audio, appVolume, volumeOpen, toggleVolume }
}
