import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { MixerView } from './mixer/MixerView'
import { SettingsView } from './settings/SettingsView'
import { PageErrorBoundary } from './shared/components/PageErrorBoundary'

export type WindowKind = 'mixer' | 'main'

/** The mixer only in the window labelled exactly "mixer"; the settings page everywhere else. */
export function windowKind(label: string): WindowKind {
  return label === 'mixer' ? 'mixer' : 'main'
}

/**
 * The markers on the root element that switch the style sheet's themes. The platform is read
 * from the web engine's user agent: the program's own web views run on Windows (and on this
 * build's simulated desktop), so it is "other" there.
 */
export function markRoot(root: HTMLElement, kind: WindowKind, userAgent: string): void {
  root.classList.toggle('glass', kind === 'mixer')
  root.setAttribute('data-window', kind)
  root.setAttribute('data-platform', userAgent.includes('Mac OS X') ? 'macos' : 'other')
}

export function startPage(label: string, doc: Document = document, userAgent = navigator.userAgent): void {
  const kind = windowKind(label)
  markRoot(doc.documentElement, kind, userAgent)
  const container = doc.getElementById('root')
  if (!container) throw new Error('the page has no #root element')
  createRoot(container).render(
    <StrictMode>
      <PageErrorBoundary>{kind === 'mixer' ? <MixerView /> : <SettingsView />}</PageErrorBoundary>
    </StrictMode>,
  )
}
