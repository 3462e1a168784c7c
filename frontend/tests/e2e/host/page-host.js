// The stand-in host, run in the page before any of its scripts (docs/bridge.md, "What the
// host injects"). It records every request, answers from a script the test can change, keeps
// deferred requests until the test settles them, and emits events to registered listeners.
// The configuration placeholder below is replaced with the test's own before injection.
;(() => {
  const config = __STANDIN_CONFIG__
  const answers = config.answers
  const calls = []
  const refused = []
  const deferred = []
  const listeners = new Map()
  let nextListener = 1
  let receiver = null
  const early = []

  const deliver = (text) => {
    if (receiver) receiver(text)
    else early.push(text)
  }
  const later = (text) => setTimeout(() => deliver(text), 0)

  // One scripted answer: {ok}, {err}, {defer: true}, or {byArg: {key, values, otherwise}}. A list
  // is used up one answer per call, its last entry staying for every call after.
  const answerFor = (cmd, args) => {
    let a = answers[cmd]
    if (Array.isArray(a)) a = a.length > 1 ? a.shift() : a[0]
    if (a && a.byArg) {
      const key = args[a.byArg.key]
      a = Object.prototype.hasOwnProperty.call(a.byArg.values, key) ? a.byArg.values[key] : a.byArg.otherwise
    }
    return a || { ok: null }
  }

  const refusal = (cmd, args) => {
    const keys = config.commands[cmd]
    if (!keys) return `Command ${cmd} not allowed`
    const extra = Object.keys(args).find((k) => !keys.includes(k))
    if (extra !== undefined)
      return `invalid args \`${extra}\` for command \`${cmd}\`: command ${cmd} has no key ${extra}`
    const missing = keys.find((k) => !(k in args))
    if (missing !== undefined) {
      return `invalid args \`${missing}\` for command \`${cmd}\`: command ${cmd} missing required key ${missing}`
    }
    return null
  }

  const post = (text) => {
    let m
    try {
      m = JSON.parse(String(text))
    } catch {
      refused.push(String(text))
      return
    }
    if (typeof m !== 'object' || m === null || Array.isArray(m) || typeof m.id !== 'number') {
      refused.push(String(text))
      return
    }
    const { id, cmd } = m
    const args = m.args === undefined ? {} : m.args
    const reply = (body) => later(JSON.stringify({ id, ...body }))
    if (typeof cmd !== 'string' || typeof args !== 'object' || args === null || Array.isArray(args)) {
      refused.push(String(text))
      reply({ err: 'malformed request' })
      return
    }
    calls.push({ id, cmd, args, at: performance.now() })
    if (cmd === 'event_listen') {
      const listener = nextListener++
      listeners.set(listener, args.event)
      reply({ ok: listener })
      return
    }
    if (cmd === 'event_unlisten') {
      listeners.delete(args.listener)
      reply({ ok: null })
      return
    }
    const refused_ = refusal(cmd, args)
    if (refused_) {
      reply({ err: refused_ })
      return
    }
    const a = answerFor(cmd, args)
    if (a.defer) deferred.push({ id, cmd, args })
    else if ('err' in a) reply({ err: a.err })
    else reply({ ok: a.ok === undefined ? null : a.ok })
  }

  const host = {
    label: config.label,
    post,
    setReceiver(fn) {
      receiver = fn
      for (const text of early.splice(0)) fn(text)
    },
    deliver,
  }
  Object.defineProperty(window, '__tunedock', { value: Object.freeze(host), writable: false, configurable: false })

  const listening = (event) => [...listeners.values()].filter((e) => e === event).length

  // The test's side; the page never touches it.
  Object.defineProperty(window, '__standin', {
    value: Object.freeze({
      calls: () => calls,
      refused: () => refused,
      setAnswer(cmd, answer) {
        answers[cmd] = answer
      },
      pending: (cmd) => deferred.filter((d) => cmd === undefined || d.cmd === cmd).map((d) => d.id),
      settle(cmd, body) {
        const i = deferred.findIndex((d) => d.cmd === cmd)
        if (i < 0) return false
        const [d] = deferred.splice(i, 1)
        deliver(JSON.stringify({ id: d.id, ...body }))
        return true
      },
      listening,
      emit(event, payload) {
        if (listening(event) === 0) return false
        deliver(JSON.stringify({ event, payload }))
        return true
      },
      deliverRaw: (text) => deliver(text),
    }),
  })
})()
