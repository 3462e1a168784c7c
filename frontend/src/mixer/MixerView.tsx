// Placeholder of the mixer popup: lists what plays and the audio applications with the shared
// parts, so the page and its glass theme can be seen. The mixer view proper replaces it.
import { useState } from 'react'
import { AudioAppList } from '../shared/components/AudioAppList'
import { PlayingBars } from '../shared/components/PlayingBars'
import { useAudioApps } from '../shared/hooks/useAudioApps'
import { useHostEvent } from '../shared/hooks/useHostEvent'
import { useNowPlaying } from '../shared/hooks/useNowPlaying'

export function MixerView() {
  const [shown, setShown] = useState(false)
  const sessions = useNowPlaying(shown, 1000)
  const audio = useAudioApps(shown, 1000)
  useHostEvent('mixer-shown', () => {
    setShown(true)
    audio.refresh(true)
    sessions.refresh(true)
  })

  return (
    <main className="flex flex-col gap-2 p-3 text-sm text-ink select-none">
      <h1 className="font-semibold">Now playing</h1>
      {sessions.error && <p className="text-red-600">{sessions.error}</p>}
      {sessions.sessions.length === 0 ? (
        <p className="text-ink-muted">Nothing is playing. Apps show up here once they play media.</p>
      ) : (
        <ul className="flex flex-col gap-2">
          {sessions.sessions.map((s) => (
            <li key={s.appId} className="glass-card flex items-center gap-2 px-3 py-2">
              {s.playing && <PlayingBars />}
              <span className="min-w-0 truncate font-medium" title={s.title}>
                {s.title || 'Untitled'}
              </span>
              <span className="ml-auto max-w-1/3 shrink-0 truncate text-xs text-ink-muted">{s.appName}</span>
            </li>
          ))}
        </ul>
      )}
      <h2 className="mt-1 font-semibold">Volume</h2>
      {audio.error && <p className="text-red-600">{audio.error}</p>}
      <div className="glass-card p-3">
        <AudioAppList apps={audio.apps} onChanged={audio.refresh} />
      </div>
    </main>
  )
}
