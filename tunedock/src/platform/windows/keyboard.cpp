#include "platform/windows/keyboard.hpp"

#include <vector>

#include "platform/windows/win_util.hpp"

namespace tunedock::platform::win {

namespace {

// The system calls the hook procedure without a context argument: the one handler of the
// process lives here, set before the hook is installed.
std::atomic<KeyEventHandler*> g_handler{nullptr};

LRESULT CALLBACK key_hook_proc(int code, WPARAM wparam, LPARAM lparam) {
  KeyEventHandler* handler = g_handler.load(std::memory_order_acquire);
  if (code == HC_ACTION && handler) {
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    const KeyEvent ev{static_cast<std::uint32_t>(k->vkCode),
                      wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN,
                      static_cast<std::uintptr_t>(k->dwExtraInfo)};
    if (handler->on_key_event(ev) == HookVerdict::Swallow) return 1;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

velmora::Status WinKeyboard::install_hook(KeyEventHandler& handler) {
  HMODULE module = GetModuleHandleW(nullptr);
  if (!module) return velmora::Error{last_error().text()};
  KeyEventHandler* none = nullptr;
  if (!g_handler.compare_exchange_strong(none, &handler))
    return velmora::Error{"a keyboard hook is already installed"};
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, key_hook_proc, module, 0);
  if (!hook || hook == INVALID_HANDLE_VALUE) {
    auto err = last_error();
    g_handler.store(nullptr);
    return velmora::Error{err.text()};
  }
  // The system removes the hook with its thread; nothing unhooks it before. The thread's
  // message queue exists from here on, so a stop can always post its quit message.
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  hook_thread_.store(GetCurrentThreadId());
  if (stopped_.load()) PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0);
  return {};
}

void WinKeyboard::pump_messages() {
  // A stop that came before the pump began has already queued its quit message here.
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void WinKeyboard::stop() {
  if (stopped_.exchange(true)) return;
  if (const DWORD t = hook_thread_.load()) PostThreadMessageW(t, WM_QUIT, 0, 0);
}

bool WinKeyboard::is_key_down(std::uint32_t vk) const noexcept {
  return (GetAsyncKeyState(static_cast<int>(vk)) & 0x8000) != 0;
}

void WinKeyboard::send_input(std::span<const KeyInput> inputs) {
  std::vector<INPUT> in(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    in[i].type = INPUT_KEYBOARD;
    in[i].ki.wVk = static_cast<WORD>(inputs[i].vk);
    in[i].ki.wScan = 0;
    in[i].ki.dwFlags = KEYEVENTF_EXTENDEDKEY | (inputs[i].up ? KEYEVENTF_KEYUP : 0);
    in[i].ki.time = 0;
    in[i].ki.dwExtraInfo = static_cast<ULONG_PTR>(inputs[i].extra_info);
  }
  // Failures are not reported: a key that cannot be passed on is lost either way.
  (void)SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

}  // namespace tunedock::platform::win
