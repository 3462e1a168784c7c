/**
 * Every command the host answers, with the argument keys it takes (docs/bridge.md). Like the
 * program's dispatcher, the stand-in refuses a call with a missing or an extra key.
 */
export const COMMAND_KEYS: Readonly<Record<string, readonly string[]>> = {
  get_settings: [],
  set_settings: ['settings'],
  get_status: [],
  get_sessions: [],
  get_now_playing: [],
  tunedock: ['appId', 'control'],
  dismiss_media: ['appId'],
  get_media_art: ['artId'],
  request_accessibility: [],
  get_audio_apps: [],
  set_app_volume: ['id', 'volume'],
  set_app_mute: ['id', 'muted'],
  fit_mixer: ['height'],
  hide_mixer: [],
  open_settings: [],
  set_autostart_enabled: ['on'],
  autostart_is_enabled: [],
}
