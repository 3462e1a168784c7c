import type { AppRule, Settings } from './types'

/**
 * The first rule whose trimmed, non-empty `app` is contained in the id, both compared in
 * lower case. The engine applies the same test, so the settings view predicts what a key does.
 */
export function matchRule(settings: Pick<Settings, 'rules'>, id: string): AppRule | undefined {
  const lowerId = id.toLowerCase()
  return settings.rules.find((rule) => {
    const app = rule.app.trim().toLowerCase()
    return app !== '' && lowerId.includes(app)
  })
}

/** "msedge!tab42" → "msedge"; any id without a "!tab" + digits ending comes back as it is. */
export function stripTabSuffix(id: string): string {
  return id.replace(/!tab[0-9]+$/, '')
}

/** m:ss below an hour, h:mm:ss from an hour on. */
export function formatPosition(ms: number): string {
  const s = Number.isFinite(ms) && ms > 0 ? Math.floor(ms / 1000) : 0
  const h = Math.floor(s / 3600)
  const m = Math.floor(s / 60) % 60
  const ss = String(s % 60).padStart(2, '0')
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`
}

/**
 * Images come from other applications and web pages; only data: and web addresses are shown,
 * so a javascript: or file: address never reaches an element.
 */
export function safeImageUrl(url: string | null | undefined): string | null {
  if (typeof url !== 'string') return null
  return /^(data:|https?:)/i.test(url) ? url : null
}

/** The text a rejection carries, unchanged: the bridge rejects with the back end's own text. */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason
  if (reason instanceof Error) return reason.message
  try {
    return JSON.stringify(reason) ?? String(reason)
  } catch {
    return String(reason)
  }
}
