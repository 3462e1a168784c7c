import { AudioAppList } from '../shared/components/AudioAppList'
import { DisclosureIcon } from '../shared/components/icons'
import type { AudioApp } from '../shared/types'

export interface VolumeSectionProps {
  open: boolean
  onToggle: () => void
  apps: AudioApp[]
  /** The last failure to show above the list, if any. */
  error: string | null
  onChanged: () => void
  onError: (text: string) => void
}

/** The applications' volumes, under a heading that opens and closes them. */
export function VolumeSection({ open, onToggle, apps, error, onChanged, onError }: VolumeSectionProps) {
  return (
    <section className="flex flex-col gap-2">
      <h2 className="mt-1">
        <button
          type="button"
          className="flex w-full items-center gap-1.5 rounded-md py-0.5 text-left text-[13px] font-semibold focus-visible:outline-2 focus-visible:outline-action"
          aria-expanded={open}
          onClick={onToggle}
        >
          <DisclosureIcon open={open} />
          Volume
        </button>
      </h2>
      {open && (
        <>
          {error !== null && <p className="text-xs text-red-600">{error}</p>}
          <div className="glass-card p-3">
            <AudioAppList apps={apps} onChanged={onChanged} onError={onError} />
          </div>
        </>
      )}
    </section>
  )
}
