import { formatPosition } from '../shared/helpers'
import type { MediaTarget } from '../shared/types'
import { Badge } from './Badge'
import { keepTrackSkipRule, offersKeepTrackSkip, rowKeys, tapLabel } from './logic'
import { Section } from './Section'
import type { EditProps } from './useSettingsEditor'

/** Every session the system reports, with what a tap does to it under the rules as edited. */
export function PlayingNow({ sessions, settings, editor }: EditProps & { sessions: MediaTarget[] }) {
  const keys = rowKeys(sessions.map((s) => s.appId))
  return (
    <Section title="Playing now">
      {sessions.length === 0 ? (
        <p className="text-ink-muted">Nothing is reporting media to the system right now.</p>
      ) : (
        <ul className="divide-y divide-neutral-200 dark:divide-neutral-700">
          {sessions.map((s, i) => (
            <li key={keys[i]} className="flex items-center gap-3 py-2 first:pt-0 last:pb-0">
              <div className="min-w-0 flex-1">
                <div dir="auto" className="truncate font-medium">
                  {s.title || 'Untitled'}
                </div>
                <div className="mt-0.5 flex flex-wrap items-center gap-x-2 gap-y-1 text-xs text-ink-muted">
                  <span className="font-mono">{s.appId}</span>
                  {s.playing && <Badge>playing</Badge>}
                  {!s.canSeek && <Badge tone="warn">can&apos;t seek</Badge>}
                  {s.positionMs !== null && s.durationMs !== null && (
                    <span className="tabular-nums">{`${formatPosition(s.positionMs)} / ${formatPosition(s.durationMs)}`}</span>
                  )}
                </div>
              </div>
              <div className="flex shrink-0 flex-col items-end gap-0.5 text-xs">
                <span>{`tap = ${tapLabel(s, settings)}`}</span>
                {offersKeepTrackSkip(s, settings) && (
                  <button
                    type="button"
                    className="text-action hover:underline"
                    onClick={() => {
                      const rule = keepTrackSkipRule(s)
                      editor.addRule(rule.app, rule.mode)
                    }}
                  >
                    Keep track skip
                  </button>
                )}
              </div>
            </li>
          ))}
        </ul>
      )}
    </Section>
  )
}
