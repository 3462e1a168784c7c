// One wrapper per command the program runs, passing exactly the keys it takes (the host
// refuses others), in the order they are declared. Written by
// tools/commands/command_surface.cpp from their one declaration,
// tunedock/src/shell/page_commands.hpp. Do not edit: change the declaration and run
// `build/tools/command-surface --write .` (the unit tier fails while the two differ).
import type { Control, Settings } from './types'
import { invoke } from './transport'

export const getSettings = () => invoke('get_settings')
export const setSettings = (settings: Settings) => invoke('set_settings', { settings })
export const getStatus = () => invoke('get_status')
export const getSessions = () => invoke('get_sessions')
export const getNowPlaying = () => invoke('get_now_playing')
export const tunedock = (appId: string, control: Control) => invoke('tunedock', { appId, control })
export const dismissMedia = (appId: string) => invoke('dismiss_media', { appId })
export const getMediaArt = (artId: string) => invoke('get_media_art', { artId })
export const getAudioApps = () => invoke('get_audio_apps')
export const setAppVolume = (id: string, volume: number) => invoke('set_app_volume', { id, volume })
export const setAppMute = (id: string, muted: boolean) => invoke('set_app_mute', { id, muted })
export const fitMixer = (height: number) => invoke('fit_mixer', { height })
export const hideMixer = () => invoke('hide_mixer')
export const openSettings = () => invoke('open_settings')
export const requestAccessibility = () => invoke('request_accessibility')
export const setAutostartEnabled = (on: boolean) => invoke('set_autostart_enabled', { on })
export const autostartIsEnabled = () => invoke('autostart_is_enabled')
