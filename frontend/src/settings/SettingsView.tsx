// Placeholder of the settings view: the heading and the shared audio application list. The
// settings view proper replaces it.
import { useEffect, useState } from 'react'
import { getStatus } from '../shared/bridge'
import { AudioAppList } from '../shared/components/AudioAppList'
import { asAppStatus } from '../shared/decode'
import { useAudioApps } from '../shared/hooks/useAudioApps'

export function SettingsView() {
  const [appVolume, setAppVolume] = useState(false)
  useEffect(() => {
    getStatus()
      .then(asAppStatus)
      .then((status) => setAppVolume(status.appVolume))
      .catch(() => {})
  }, [])
  const audio = useAudioApps(appVolume, 2000)

  return (
    <main className="mx-auto flex max-w-xl flex-col gap-5 p-5 text-sm">
      <h1 className="text-xl font-semibold">Velmora Media Controller</h1>
      {appVolume && (
        <section className="rounded-xl border border-neutral-200 bg-white p-4 dark:border-neutral-700 dark:bg-neutral-800/60">
          <h2 className="mb-3 font-semibold">App volume</h2>
          {audio.error && <p className="mb-2 text-red-600 dark:text-red-400">{audio.error}</p>}
          <AudioAppList apps={audio.apps} onChanged={audio.refresh} />
        </section>
      )}
    </main>
  )
}
