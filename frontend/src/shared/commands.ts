// The calls a page may make and the events it hears, written by
// tools/commands/command_surface.cpp from their one declaration,
// tunedock/src/shell/page_commands.hpp. Do not edit: change the declaration and run
// `build/tools/command-surface --write .` (the unit tier fails while the two differ).
import type { AppStatus, AudioApp, Control, MediaAction, MediaTarget, NowPlayingSession, Settings } from './types'

/** The arguments object of each call: exactly these keys (the host refuses others). */
export interface CommandArgs {
  get_settings: Record<string, never>
  set_settings: { settings: Settings }
  get_status: Record<string, never>
  get_sessions: Record<string, never>
  get_now_playing: Record<string, never>
  tunedock: { appId: string; control: Control }
  dismiss_media: { appId: string }
  get_media_art: { artId: string }
  get_audio_apps: Record<string, never>
  set_app_volume: { id: string; volume: number }
  set_app_mute: { id: string; muted: boolean }
  fit_mixer: { height: number }
  hide_mixer: Record<string, never>
  open_settings: Record<string, never>
  request_accessibility: Record<string, never>
  set_autostart_enabled: { on: boolean }
  autostart_is_enabled: Record<string, never>
  event_listen: { event: string }
  event_unlisten: { event: string; listener: number }
}

/** What each call answers. */
export interface CommandAnswers {
  get_settings: Settings
  set_settings: Settings
  get_status: AppStatus
  get_sessions: MediaTarget[]
  get_now_playing: NowPlayingSession[]
  tunedock: null
  dismiss_media: null
  get_media_art: string | null
  get_audio_apps: AudioApp[]
  set_app_volume: null
  set_app_mute: null
  fit_mixer: null
  hide_mixer: null
  open_settings: null
  request_accessibility: null
  set_autostart_enabled: null
  autostart_is_enabled: boolean
  event_listen: number
  event_unlisten: null
}

export type CommandName = keyof CommandArgs

/** Who runs a call: the program, at once or once it has waited, or the page host. */
export type Runs = 'atOnce' | 'waits' | 'hostListen' | 'hostUnlisten'

/** Each call's argument keys and who runs it. */
export const COMMANDS: Record<CommandName, { keys: readonly string[]; runs: Runs }> = {
  get_settings: { keys: [], runs: 'atOnce' },
  set_settings: { keys: ['settings'], runs: 'atOnce' },
  get_status: { keys: [], runs: 'atOnce' },
  get_sessions: { keys: [], runs: 'waits' },
  get_now_playing: { keys: [], runs: 'waits' },
  tunedock: { keys: ['appId', 'control'], runs: 'waits' },
  dismiss_media: { keys: ['appId'], runs: 'atOnce' },
  get_media_art: { keys: ['artId'], runs: 'waits' },
  get_audio_apps: { keys: [], runs: 'waits' },
  set_app_volume: { keys: ['id', 'volume'], runs: 'waits' },
  set_app_mute: { keys: ['id', 'muted'], runs: 'waits' },
  fit_mixer: { keys: ['height'], runs: 'atOnce' },
  hide_mixer: { keys: [], runs: 'atOnce' },
  open_settings: { keys: [], runs: 'atOnce' },
  request_accessibility: { keys: [], runs: 'atOnce' },
  set_autostart_enabled: { keys: ['on'], runs: 'atOnce' },
  autostart_is_enabled: { keys: [], runs: 'atOnce' },
  event_listen: { keys: ['event'], runs: 'hostListen' },
  event_unlisten: { keys: ['event', 'listener'], runs: 'hostUnlisten' },
}

/** The payload of each event the program sends to a page. */
export interface EventPayloads {
  'mixer-shown': null
  'settings-changed': null
  'media-action': MediaAction
  'status-changed': null
}

export type EventName = keyof EventPayloads
