// Stands in for the front end until it is built: shows which window it is in and the
// program's status, and reports its height to the mixer like the real page does.
const host = window.__tunedock
const root = document.getElementById('root')
const label = host ? host.label : ''
let next = 1
const pending = new Map()

function invoke(cmd, args = {}) {
  if (!host) return Promise.reject('no host')
  const id = next++
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject })
    host.post(JSON.stringify({ id, cmd, args }))
  })
}

if (host) {
  host.setReceiver((text) => {
    const m = JSON.parse(text)
    const p = pending.get(m.id)
    if (!p) return
    pending.delete(m.id)
    if ('err' in m) p.reject(m.err)
    else p.resolve(m.ok)
  })
}

root.innerHTML = `
  <main class="card">
    <h1>Velmora Media Controller</h1>
    <p class="what">${label === 'mixer' ? 'Mixer' : 'Settings'} — the front end is not built into this program.</p>
    <p class="status" id="status">asking the program…</p>
  </main>`

invoke('get_status')
  .then((s) => {
    document.getElementById('status').textContent = s.hookError
      ? `Media keys not intercepted: ${s.hookError}`
      : 'Media keys intercepted.'
  })
  .catch((e) => {
    document.getElementById('status').textContent = `No answer: ${e}`
  })

if (label === 'mixer') {
  const report = () => invoke('fit_mixer', { height: Math.ceil(root.getBoundingClientRect().height) }).catch(() => {})
  new ResizeObserver(report).observe(root)
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') invoke('hide_mixer').catch(() => {})
  })
}
